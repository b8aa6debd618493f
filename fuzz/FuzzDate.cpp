// Typed date and date-time text: parsed or refused, and what parses formats back.

#include "common/DateUtils.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  (void)ps::IsBlankDateText(text);
  if (const auto date = ps::ParseDateBR(text)) {
    if (!date->isValid()) std::abort();
    (void)ps::FormatDateBR(ps::DateToOle(*date));
  }
  if (const auto value = ps::ParseDateTimeBR(text)) {
    (void)ps::FormatDateTimeBR(*value);
    (void)ps::OleToDateTime(*value);
  }
  return 0;
}
