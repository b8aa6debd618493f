#include "data/DataSetImpl.h"

#include "common/DateUtils.h"
#include "common/MaskUtils.h"
#include "common/NumUtils.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace ps {

TField::TField(TClientDataSet& dataSet, QString name, TFieldType type, int size)
    : DisplayLabel(name), dataSet_(&dataSet), name_(std::move(name)), type_(type), size_(size) {}

int TField::Index() const {
  return index_;
}

QVariant TField::Value() const {
  if (index_ < 0) return {};
  return dataSet_->d_->ValueAt(index_);
}

bool TField::IsNull() const {
  return !Value().isValid();
}

bool TField::CanModify() const {
  return !ReadOnly && dataSet_->Active();
}

void TField::SetValue(const QVariant& value) {
  auto* d = dataSet_->d_.get();
  if (!d->Editing())
    throw EDatabaseError(
        d->Prefix() + QStringLiteral("Conjunto de dados não está em modo de edição ou inserção."));
  if (ReadOnly)
    throw EDatabaseError(QStringLiteral("Campo '%1' não pode ser modificado.").arg(DisplayLabel));
  QVariant stored;
  switch (ToStored(type_, size_, value, stored, true)) {
    case Convert::Null:
      stored = QVariant();
      break;
    case Convert::Ok:
      break;
    case Convert::Fail: {
      QString shown = value.toString();
      if (type_ == TFieldType::ftDateTime)
        throw EDatabaseError(QStringLiteral("'%1' não é uma data válida.").arg(shown));
      if (type_ == TFieldType::ftInteger)
        throw EDatabaseError(QStringLiteral("'%1' não é um valor inteiro válido.").arg(shown));
      throw EDatabaseError(QStringLiteral("'%1' não é um valor numérico válido.").arg(shown));
    }
  }
  hasKeptText_ = false;
  keptText_.clear();
  d->buffer[index_] = stored;
  d->modified = true;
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

double TField::AsFloat() const {
  const QVariant v = Value();
  if (!v.isValid()) return 0;
  if (type_ == TFieldType::ftString) {
    QString s = v.toString();
    if (auto r = ParseFloatRaw(s)) return *r;
    if (auto b = ParseFloatBR(s)) return *b;
    throw EDatabaseError(QStringLiteral("'%1' não é um valor numérico válido.").arg(s));
  }
  return v.toDouble();
}

void TField::SetAsFloat(double value) {
  SetValue(value);
}

int TField::AsInteger() const {
  const QVariant v = Value();
  if (!v.isValid()) return 0;
  if (type_ == TFieldType::ftInteger) return v.toInt();
  double f = AsFloat();
  f = std::round(f);
  if (f < std::numeric_limits<int>::min() || f > std::numeric_limits<int>::max())
    throw EDatabaseError(
        QStringLiteral("Valor do campo '%1' fora da faixa de inteiros.").arg(DisplayLabel));
  return static_cast<int>(f);
}

void TField::SetAsInteger(int value) {
  SetValue(value);
}

double TField::AsDateTime() const {
  const QVariant v = Value();
  if (!v.isValid()) return 0;
  if (type_ == TFieldType::ftString) {
    QString s = v.toString();
    if (auto d = ParseDateTimeBR(s)) return *d;
    throw EDatabaseError(QStringLiteral("'%1' não é uma data válida.").arg(s));
  }
  return v.toDouble();
}

void TField::SetAsDateTime(double value) {
  SetValue(value);
}

QString TField::DefaultText(bool display) const {
  if (hasKeptText_) {
    const auto* d = dataSet_->d_.get();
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
      if (display && !DisplayFormat.isEmpty()) {
        QDateTime dt = OleToDateTime(v.toDouble());
        if (!dt.isValid()) return {};
        return QLocale(QLocale::Portuguese, QLocale::Brazil)
            .toString(dt, DelphiToQtDateFormat(DisplayFormat));
      }
      return FormatDateTimeBR(v.toDouble());
  }
  return {};
}

QString TField::DisplayText() const {
  QString text = DefaultText(true);
  if (OnGetText) {
    TFieldGetTextEvent h = OnGetText;
    h(const_cast<TField&>(*this), text, true);
  }
  return text;
}

QString TField::Text() const {
  QString text = DefaultText(false);
  if (OnGetText) {
    TFieldGetTextEvent h = OnGetText;
    h(const_cast<TField&>(*this), text, false);
  }
  return text;
}

void TField::SetText(const QString& text) {
  if (OnSetText) {
    TFieldSetTextEvent h = OnSetText;
    h(*this, text);
    return;
  }
  switch (type_) {
    case TFieldType::ftString: {
      QString v = EditMask.isEmpty() ? text : MaskTextToValue(EditMask, text);
      SetValue(v.isEmpty() ? QVariant() : QVariant(v));
      return;
    }
    case TFieldType::ftDateTime: {
      if (text.trimmed().isEmpty() || IsBlankDateText(text)) {
        SetValue(QVariant());
        return;
      }
      auto d = ParseDateTimeBR(text);
      if (!d) throw EDatabaseError(QStringLiteral("'%1' não é uma data válida.").arg(text));
      SetValue(*d);
      return;
    }
    case TFieldType::ftFloat: {
      if (text.trimmed().isEmpty()) {
        SetValue(QVariant());
        return;
      }
      auto v = ParseFloatBR(text);
      if (!v)
        throw EDatabaseError(QStringLiteral("'%1' não é um valor numérico válido.").arg(text));
      SetValue(*v);
      return;
    }
    case TFieldType::ftInteger: {
      if (text.trimmed().isEmpty()) {
        SetValue(QVariant());
        return;
      }
      auto v = ParseIntBR(text);
      if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
        throw EDatabaseError(QStringLiteral("'%1' não é um valor inteiro válido.").arg(text));
      SetValue(static_cast<int>(*v));
      return;
    }
  }
}

void TField::FocusControl() {
  dataSet_->d_->Notify(TClientDataSet::Impl::Ev::Focus, this);
}

void TField::KeepTypedText(const QString& text) {
  keptText_ = text;
  hasKeptText_ = true;
  dataSet_->d_->Notify(TClientDataSet::Impl::Ev::Record, this);
}
}  // namespace ps
