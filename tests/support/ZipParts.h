#pragma once
// Zip archives built part by part with libzip, for the spreadsheet files no spreadsheet
// program writes: a part that lies, one that inflates to far more than it weighs, XML a
// writer would never produce. Link PkgConfig::LIBZIP.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <zip.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace pstest {

using TZipPart = std::pair<QString, QByteArray>;

// The archive's bytes, each part deflated; {} (and a failed test) when libzip refuses.
inline QByteArray ZipBytes(const std::vector<TZipPart>& parts) {
  QTemporaryDir dir;
  const QByteArray path = dir.filePath(QStringLiteral("parts.zip")).toLocal8Bit();
  int error = 0;
  zip_t* z = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(z, nullptr) << "zip_open " << error;
  if (!z) return {};
  for (const auto& [name, bytes] : parts) {
    zip_source_t* s = zip_source_buffer(z, bytes.constData(), zip_uint64_t(bytes.size()), 0);
    const zip_int64_t index =
        s ? zip_file_add(z, name.toUtf8().constData(), s, ZIP_FL_ENC_UTF_8) : -1;
    EXPECT_GE(index, 0) << zip_strerror(z);
    if (index < 0) {
      zip_source_free(s);
      zip_discard(z);
      return {};
    }
    zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_DEFLATE, 9);
  }
  EXPECT_EQ(zip_close(z), 0);
  QFile file(QString::fromLocal8Bit(path));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The parts of a workbook of one sheet: sheetXml is the whole worksheet part, strings the
// shared strings part (none when empty), workbookPr an attribute list for <workbookPr>.
inline std::vector<TZipPart> WorkbookParts(const QByteArray& sheetXml,
                                           const QByteArray& strings = {},
                                           const QByteArray& sheetName = "Plan1",
                                           const QByteArray& workbookPr = {}) {
  const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
  const QByteArray rns =
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
  const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  std::vector<TZipPart> parts{
      {QStringLiteral("[Content_Types].xml"),
       "<?xml version=\"1.0\"?><Types "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
      {QStringLiteral("_rels/.rels"),
       "<?xml version=\"1.0\"?><Relationships "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"" +
           rel + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {QStringLiteral("xl/workbook.xml"),
       "<?xml version=\"1.0\"?><workbook " + ns + " " + rns + "><workbookPr " + workbookPr +
           "/><sheets><sheet name=\"" + sheetName +
           "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {QStringLiteral("xl/_rels/workbook.xml.rels"),
       "<?xml version=\"1.0\"?><Relationships "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"" +
           rel + "worksheet\" Target=\"worksheets/sheet1.xml\"/>" +
           (strings.isEmpty() ? QByteArray()
                              : "<Relationship Id=\"rId2\" Type=\"" + rel +
                                    "sharedStrings\" Target=\"sharedStrings.xml\"/>") +
           "</Relationships>"},
      {QStringLiteral("xl/worksheets/sheet1.xml"), sheetXml},
  };
  if (!strings.isEmpty()) parts.push_back({QStringLiteral("xl/sharedStrings.xml"), strings});
  return parts;
}

// A worksheet part around rows ("<row r=\"1\">...</row>..."), then after (mergeCells).
inline QByteArray SheetXml(const QByteArray& rows, const QByteArray& after = {}) {
  return "<?xml version=\"1.0\"?><worksheet "
         "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
         rows + "</sheetData>" + after + "</worksheet>";
}

}  // namespace pstest
