// Dataset helpers of the common services.

#include "data/DataUtils.h"

#include "common/DateUtils.h"

namespace ps {

void DateSetText(TField& field, const QString& text) {
  // Fields of other types skip date parsing: blank text clears them, and the rest goes untrimmed
  // to SetValue.
  if (field.DataType() != TFieldType::ftDateTime) {
    if (text.trimmed().isEmpty())
      field.Clear();
    else
      field.SetValue(text);
    return;
  }
  if (text.trimmed().isEmpty() || IsBlankDateText(text)) {
    field.Clear();
    return;
  }
  if (auto d = ParseDateTimeBR(text)) {
    field.SetAsDateTime(*d);
    return;
  }
  // A stored value instead of a null keeps unreadable text distinct from an empty date.
  field.SetAsDateTime(kUnreadableDate);
  field.KeepTypedText(text);
}

}  // namespace ps
