#include "data/FieldValue.h"

#include "common/DateUtils.h"
#include "common/NumUtils.h"

#include <QDate>
#include <QDateTime>

#include <cmath>
#include <limits>

namespace ps {

QString FieldTypeName(TFieldType type) {
  switch (type) {
    case TFieldType::ftString:
      return QStringLiteral("string");
    case TFieldType::ftDateTime:
      return QStringLiteral("datetime");
    case TFieldType::ftFloat:
      return QStringLiteral("float");
    case TFieldType::ftInteger:
      return QStringLiteral("integer");
  }
  return QStringLiteral("unknown");
}

bool FieldTypeFromName(const QString& name, TFieldType& type) {
  for (TFieldType t :
       {TFieldType::ftString, TFieldType::ftDateTime, TFieldType::ftFloat, TFieldType::ftInteger}) {
    if (name.compare(FieldTypeName(t), Qt::CaseInsensitive) == 0) {
      type = t;
      return true;
    }
  }
  return false;
}

namespace dataset {

const QVariant& NullVariant() {
  static const QVariant null;
  return null;
}

bool IsNumericType(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
      return true;
    default:
      return false;
  }
}

bool IsTextType(const QVariant& v) {
  return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray ||
         v.typeId() == QMetaType::QChar;
}

Convert ToNumber(const QVariant& in, double& v) {
  if (IsTextType(in)) {
    const QString t = in.toString();
    if (t.trimmed().isEmpty()) return Convert::Null;
    if (auto r = ParseFloatRaw(t))
      v = *r;
    else if (auto b = ParseFloatBR(t))
      v = *b;
    else
      return Convert::Fail;
  } else if (IsNumericType(in)) {
    v = in.toDouble();
  } else {
    return Convert::Fail;
  }
  return std::isfinite(v) ? Convert::Ok : Convert::Fail;
}

Convert ToStored(TFieldType type, int size, const QVariant& in, QVariant& out, bool truncate) {
  if (!in.isValid() || in.isNull()) return Convert::Null;
  switch (type) {
    case TFieldType::ftString: {
      QString s;
      if (in.typeId() == QMetaType::Double || in.typeId() == QMetaType::Float)
        s = FloatToRaw(in.toDouble());
      else if (in.typeId() == QMetaType::QDate)
        s = in.toDate().toString(QStringLiteral("dd/MM/yyyy"));
      else
        s = in.toString();
      if (s.isEmpty()) return Convert::Null;
      if (truncate && size > 0 && s.size() > size) s.truncate(size);
      out = s;
      return Convert::Ok;
    }
    case TFieldType::ftDateTime: {
      double v = 0;
      if (in.typeId() == QMetaType::QDate) {
        v = DateToOle(in.toDate());
      } else if (in.typeId() == QMetaType::QDateTime) {
        v = DateTimeToOle(in.toDateTime());
      } else if (IsTextType(in)) {
        QString t = in.toString();
        if (t.trimmed().isEmpty() || IsBlankDateText(t)) return Convert::Null;
        if (auto d = ParseDateTimeBR(t))
          v = *d;
        else if (auto r = ParseFloatRaw(t))
          v = *r;
        else
          return Convert::Fail;
      } else if (IsNumericType(in)) {
        v = in.toDouble();
      } else {
        return Convert::Fail;
      }
      if (!std::isfinite(v)) return Convert::Fail;
      out = v;
      return Convert::Ok;
    }
    case TFieldType::ftFloat: {
      double v = 0;
      const Convert c = ToNumber(in, v);
      if (c != Convert::Ok) return c;
      out = v;
      return Convert::Ok;
    }
    case TFieldType::ftInteger: {
      double v = 0;
      const Convert c = ToNumber(in, v);
      if (c != Convert::Ok) return c;
      v = std::round(v);
      if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return Convert::Fail;
      out = static_cast<int>(v);
      return Convert::Ok;
    }
  }
  return Convert::Fail;
}

}  // namespace dataset
}  // namespace ps
