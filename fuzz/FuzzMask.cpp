// An edit mask (first line) and a text (the rest) through every mask function; they are
// documented never to throw.

#include "common/MaskUtils.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  const qsizetype nl = input.indexOf(QLatin1Char('\n'));
  const QString mask = nl < 0 ? input : input.left(nl);
  const QString text = nl < 0 ? QString() : input.mid(nl + 1);
  (void)ps::ParseEditMask(mask).SlotCount();
  const QString shown = ps::FormatMaskText(mask, text);
  (void)ps::MaskTextToValue(mask, shown);
  (void)ps::MaskTextToValue(mask, text);
  (void)ps::MaskTextIsBlank(mask, text);
  (void)ps::ToQtInputMask(mask);
  (void)ps::PictPess(text.left(3));
  return 0;
}
