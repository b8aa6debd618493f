// Field values of the current (or painted) row, and their display and edit texts.

#include "data/DataSetImpl.h"
#include "data/FieldValue.h"

#include "common/DateUtils.h"
#include "common/Exceptions.h"
#include "common/MaskUtils.h"
#include "common/NumUtils.h"

#include <cmath>
#include <limits>

namespace ps {

using namespace dataset;

// DisplayLabel is declared before name_ in the class, so it is initialised first and copies name
// before name is moved from. Swapping those declarations would copy a moved-from string.
TField::TField(TClientDataSet& dataSet, QString name, TFieldType type, int size)
    : DisplayLabel(name), dataSet_(&dataSet), name_(std::move(name)), type_(type), size_(size) {}

int TField::Index() const {
  return index_;
}

QVariant TField::Value() const {
  // index_ starts at -1, so a field that has no column yet reads as empty instead of indexing the
  // row.
  if (index_ < 0) return {};
  return dataSet_->d_->ValueAt(index_);
}

bool TField::IsNull() const {
  return !Value().isValid();
}

// True in dsBrowse as well, where SetValue still raises until the dataset is in edit or insert.
bool TField::CanModify() const {
  return !ReadOnly && dataSet_->Active();
}

// The Clear, SetAs* and default SetText paths all end here. State, ReadOnly and conversion are
// checked before anything is stored, so a refused value leaves the buffer, the kept text and the
// modified flag alone.
void TField::SetValue(const QVariant& value) {
  auto* d = dataSet_->d_.get();
  d->CheckEditing();
  if (ReadOnly)
    throw EDatabaseError(QStringLiteral("Campo '%1' não pode ser modificado.").arg(DisplayLabel));
  QVariant stored;
  switch (ToStored(type_, size_, value, stored, true)) {
    case Convert::Null:
      stored = QVariant();
      break;
    case Convert::Ok:
      break;
    case Convert::Fail:
      RaiseInvalidValue(type_, value.toString());
  }
  // DefaultText prefers kept text to the value, so text left here would hide the new value. A
  // handler that wants both must call KeepTypedText after SetValue.
  hasKeptText_ = false;
  keptText_.clear();
  d->buffer[index_] = stored;
  // Set without comparing old and new: writing the same value again also counts as a change.
  d->modified = true;
  // Comes last so that links reading the field back get the new value.
  d->Notify(TClientDataSet::Impl::Ev::Record, this);
}

void TField::Clear() {
  SetValue(QVariant());
}

QString TField::AsString() const {
  const QVariant v = Value();
  if (!v.isValid()) return {};
  switch (type_) {
    case TFieldType::ftString:
      return v.toString();
    case TFieldType::ftDateTime:
      return FormatDateTimeBR(v.toDouble());
    case TFieldType::ftFloat:
      return FloatToRaw(v.toDouble());
    case TFieldType::ftInteger:
      return QString::number(v.toInt());
  }
  return {};
}

void TField::SetAsString(const QString& value) {
  SetValue(value);
}

namespace {

// A number field's value, or a text field's text read as `as` (a float or a date); 0 when
// empty.
double ReadDouble(const QVariant& v, TFieldType type, TFieldType as) {
  if (!v.isValid()) return 0;
  // Only text is parsed; AsFloat of a date field is its day count, and AsDateTime of a float field
  // is the number itself.
  if (type != TFieldType::ftString) return v.toDouble();
  const QString s = v.toString();
  const auto r = as == TFieldType::ftDateTime ? ParseDateTimeBR(s) : ParseNumberText(s);
  if (!r) RaiseInvalidValue(as, s);
  return *r;
}

}  // namespace

double TField::AsFloat() const {
  return ReadDouble(Value(), type_, TFieldType::ftFloat);
}

void TField::SetAsFloat(double value) {
  SetValue(value);
}

int TField::AsInteger() const {
  const QVariant v = Value();
  if (!v.isValid()) return 0;
  if (type_ == TFieldType::ftInteger) return v.toInt();
  double f = AsFloat();
  // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
  f = std::round(f);
  // Tested after rounding: 2147483647.4 is accepted, 2147483647.5 becomes 2147483648 and raises.
  if (f < std::numeric_limits<int>::min() || f > std::numeric_limits<int>::max())
    throw EDatabaseError(
        QStringLiteral("Valor do campo '%1' fora da faixa de inteiros.").arg(DisplayLabel));
  return static_cast<int>(f);
}

void TField::SetAsInteger(int value) {
  SetValue(value);
}

double TField::AsDateTime() const {
  return ReadDouble(Value(), type_, TFieldType::ftDateTime);
}

void TField::SetAsDateTime(double value) {
  SetValue(value);
}

QString TField::DefaultText(bool display) const {
  if (hasKeptText_) {
    const auto* d = dataSet_->d_.get();
    // Kept text belongs to the cursor row only. While a grid paints another row, displayRow
    // differs from cur and that row shows its own value.
    if (d->displayRow < 0 || d->displayRow == d->cur) return keptText_;
  }
  const QVariant v = Value();
  if (!v.isValid()) return {};
  switch (type_) {
    case TFieldType::ftString:
      if (display && !EditMask.isEmpty()) return FormatMaskText(EditMask, v.toString());
      return v.toString();
    case TFieldType::ftFloat:
      if (display && !DisplayFormat.isEmpty()) return FormatFloatBR(DisplayFormat, v.toDouble());
      return FloatToStrBR(v.toDouble());
    case TFieldType::ftInteger:
      if (display && !DisplayFormat.isEmpty()) return FormatFloatBR(DisplayFormat, v.toInt());
      return QString::number(v.toInt());
    case TFieldType::ftDateTime:
      if (display && !DisplayFormat.isEmpty()) return FormatDateTimeAs(v.toDouble(), DisplayFormat);
      return FormatDateTimeBR(v.toDouble());
  }
  return {};
}

QString TField::DisplayText() const {
  return GetText(true);
}

QString TField::Text() const {
  return GetText(false);
}

// An OnGetText handler should read Value() or AsString(); calling Text() or DisplayText() on the
// same field would re-enter it endlessly.
QString TField::GetText(bool display) const {
  QString text = DefaultText(display);
  if (OnGetText) {
    TFieldGetTextEvent h = OnGetText;  // the handler may reassign the event
    h(const_cast<TField&>(*this), text, display);
  }
  return text;
}

void TField::SetText(const QString& text) {
  if (OnSetText) {
    // Run from a copy, as in GetText, so a handler that reassigns OnSetText does not destroy the
    // function being executed.
    TFieldSetTextEvent h = OnSetText;
    h(*this, text);
    return;
  }
  if (type_ == TFieldType::ftString) {
    const QString v = EditMask.isEmpty() ? text : MaskTextToValue(EditMask, text);
    SetValue(v.isEmpty() ? QVariant() : QVariant(v));
    return;
  }
  // Tested before parsing, so emptying an editor stores null instead of raising.
  if (text.trimmed().isEmpty() || (type_ == TFieldType::ftDateTime && IsBlankDateText(text))) {
    SetValue(QVariant());
    return;
  }
  switch (type_) {
    case TFieldType::ftString:
      break;
    case TFieldType::ftDateTime:
      if (auto d = ParseDateTimeBR(text)) return SetValue(*d);
      break;
    case TFieldType::ftFloat:
      if (auto v = ParseFloatBR(text)) return SetValue(*v);
      break;
    case TFieldType::ftInteger: {
      auto v = ParseIntBR(text);
      // The range is checked before narrowing; 3000000000 ends in the same error as unreadable
      // text.
      if (v && *v >= std::numeric_limits<int>::min() && *v <= std::numeric_limits<int>::max())
        return SetValue(static_cast<int>(*v));
      break;
    }
  }
  // Nothing has been written at this point, so the field keeps its previous value.
  RaiseInvalidValue(type_, text);
}

void TField::FocusControl() {
  dataSet_->d_->Notify(TClientDataSet::Impl::Ev::Focus, this);
}

// Changes only the shown text; the stored value and the modified flag stay as they are.
void TField::KeepTypedText(const QString& text) {
  keptText_ = text;
  hasKeptText_ = true;
  dataSet_->d_->Notify(TClientDataSet::Impl::Ev::Record, this);
}

}  // namespace ps
