// XLSX files from outside: read within small limits or refused with a message. The first
// byte chooses what the rest is: a whole archive (odd zips), or the worksheet or shared
// strings part of an otherwise sound workbook (so the XML reading is reached every time).

#include "common/Exceptions.h"
#include "import/ReadSheet.h"

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Sound by itself: A1 is a shared string, index 0, which kStrings resolves to Data; B1 is the
// number 1.5; the merge A2:B3 lies below the only row.
const char kSheet[] =
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
    "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>1.5</v></c></row></sheetData>"
    "<mergeCells><mergeCell ref=\"A2:B3\"/></mergeCells></worksheet>";
// The second string is split into two runs, Va and lor, which together read Valor.
const char kStrings[] =
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>Data</t></si>"
    "<si><r><t>Va</t></r><r><t>lor</t></r></si></sst>";

// A workbook of one sheet with these two parts, stored without compression.
QByteArray Workbook(const QByteArray& sheet, const QByteArray& strings) {
  // Ends in a slash because each relationship type is this prefix plus a name; the workbook's r
  // namespace is the same text without the slash, hence chopped(1).
  const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  const std::vector<std::pair<const char*, QByteArray>> parts{
      {"_rels/.rels", "<Relationships><Relationship Id=\"r1\" Type=\"" + rel +
                          "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml", "<workbook xmlns:r=\"" + rel.chopped(1) +
                              "\"><sheets><sheet name=\"Plan1\" r:id=\"r1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships><Relationship Id=\"r1\" Type=\"" + rel +
           "worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"r2\" Type=\"" + rel +
           "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml", sheet},
      {"xl/sharedStrings.xml", strings},
  };
  zip_error_t error;
  zip_error_init(&error);
  // An empty buffer source makes libzip build the archive in memory.
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* z = zip_open_from_source(out, ZIP_TRUNCATE, &error);
  if (!z) std::abort();
  // zip_close drops the archive's hold on the source; this extra reference keeps out readable
  // afterwards and is given back by zip_source_free.
  zip_source_keep(out);
  for (const auto& [name, bytes] : parts) {
    // The last 0 leaves the bytes owned by parts: libzip reads them in zip_close, so parts must
    // live until then.
    zip_source_t* s = zip_source_buffer(z, bytes.constData(), zip_uint64_t(bytes.size()), 0);
    const zip_int64_t index = zip_file_add(z, name, s, 0);
    if (index < 0) std::abort();
    zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_STORE, 0);
  }
  if (zip_close(z) != 0) std::abort();
  QByteArray archive;
  zip_stat_t st;
  if (zip_source_stat(out, &st) == 0 && zip_source_open(out) == 0) {
    archive.resize(qsizetype(st.size));
    zip_source_read(out, archive.data(), st.size);
    zip_source_close(out);
  }
  zip_source_free(out);
  return archive;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  using namespace ps::importing;
  TReadLimits limits;
  limits.maxRows = 50;
  limits.maxCells = 200;
  limits.maxColumns = 12;
  limits.maxTextLength = 64;
  // 1 MiB unpacked and, below, 20 entries; Workbook writes 5 entries, so its own archives stay
  // within the second limit.
  limits.maxUncompressedBytes = 1 << 20;
  limits.maxZipEntries = 20;
  const QByteArray rest(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
  QByteArray bytes;
  // A first byte of 4 gives 4 % 3 = 1: the rest becomes the worksheet beside sound shared strings.
  switch (data[0] % 3) {
    case 0:
      bytes = rest;
      break;
    case 1:
      bytes = Workbook(rest, kStrings);
      break;
    default:
      bytes = Workbook(kSheet, rest);
      break;
  }
  try {
    // Plan1 is the sheet name Workbook writes, so the built workbooks have the sheet asked for.
    const TReadSheet sheet = ReadXlsx(bytes, {QStringLiteral("Plan1")}, limits);
    if (int(sheet.rows.size()) > limits.maxRows) std::abort();
    for (const TReadRow& row : sheet.rows)
      if (row.number < 1 || int(row.cells.size()) > limits.maxColumns) std::abort();
  } catch (const ps::EPsError& e) {
    if (e.message().isEmpty()) std::abort();
  }
  return 0;
}
