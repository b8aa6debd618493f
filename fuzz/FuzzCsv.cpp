// CSV files from outside: read within small limits or refused with a message, never more
// rows, cells or columns than the limits allow.

#include "common/Exceptions.h"
#include "import/ReadSheet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte chooses the form, so an empty input has nothing to run.
  if (size == 0) return 0;
  using namespace ps::importing;
  const TCsvForm forms[] = {TCsvForm::Auto, TCsvForm::SemicolonComma, TCsvForm::CommaDot};
  TReadLimits limits;
  limits.maxRows = 50;
  limits.maxCells = 200;
  limits.maxColumns = 12;
  limits.maxTextLength = 64;
  // Byte 0 is left out of the file's text: a first byte of 7 gives 7 % 3 = 1, SemicolonComma, and
  // the rest is the CSV.
  const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
  try {
    const TReadSheet sheet = ReadCsv(bytes, forms[data[0] % 3], limits);
    if (int(sheet.rows.size()) > limits.maxRows) std::abort();
    qint64 cells = 0;
    int last = 0;
    for (const TReadRow& row : sheet.rows) {
      // Row numbers must start at 1 or above and strictly rise, since last begins at 0; a repeated
      // or lower number aborts.
      if (row.number <= last || int(row.cells.size()) > limits.maxColumns) std::abort();
      last = row.number;
      for (const TReadCell& c : row.cells) {
        if (c.text.size() > limits.maxTextLength) std::abort();
        // Empty cells are not counted towards maxCells.
        cells += c.kind != TCellKind::Empty;
      }
    }
    if (cells > limits.maxCells) std::abort();
  } catch (const ps::EPsError& e) {
    if (e.message().isEmpty()) std::abort();
  }
  return 0;
}
