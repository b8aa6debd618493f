// Field values converted to the stored form of their field's type.

#include "data/FieldValue.h"

#include "common/DateUtils.h"
#include "common/Exceptions.h"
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

// Names are compared with FieldTypeName's own output, so the two functions cannot drift apart.
// When no name matches, type is left as it was.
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
  // Static, because callers get a reference that must outlive the call.
  static const QVariant null;
  return null;
}

bool IsNumericType(const QVariant& v) {
  // Bool is not listed, so ToFinite refuses a boolean for float, integer and date fields.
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

std::optional<double> ParseNumberText(const QString& text) {
  // The order decides ambiguous text: "1.234" is read here as 1.234, although ParseFloatBR alone
  // would give 1234. "1.234,56" is not raw form and falls through to the pt-BR reading.
  if (auto r = ParseFloatRaw(text)) return r;
  return ParseFloatBR(text);
}

namespace {

Convert ReadNumberText(const QString& text, double& v) {
  const auto r = ParseNumberText(text);
  if (!r) return Convert::Fail;
  v = *r;
  return Convert::Ok;
}

// Dates also take a raw day count ("45292.5"); a mask with nothing typed is null.
Convert ReadDateText(const QString& text, double& v) {
  if (IsBlankDateText(text)) return Convert::Null;
  auto r = ParseDateTimeBR(text);
  // The date reading goes first; a plain day count is tried only for text it refused.
  if (!r) r = ParseFloatRaw(text);
  if (!r) return Convert::Fail;
  v = *r;
  return Convert::Ok;
}

// A finite number from a numeric value or from text read by `readText`; blank text is null.
Convert ToFinite(const QVariant& in, double& v, Convert (*readText)(const QString&, double&)) {
  if (IsTextType(in)) {
    const QString t = in.toString();
    if (t.trimmed().isEmpty()) return Convert::Null;
    const Convert c = readText(t, v);
    // Passes on Null as well as Fail, so a mask with nothing typed ends as a null date and not as
    // an error.
    if (c != Convert::Ok) return c;
  } else if (IsNumericType(in)) {
    v = in.toDouble();
  } else {
    return Convert::Fail;
  }
  // Stops NaN and infinities from either source before they can be stored.
  return std::isfinite(v) ? Convert::Ok : Convert::Fail;
}

}  // namespace

// Sets out only when the result is Ok; on Null and Fail it keeps its former content, so callers
// must test the result first. Each type has one storage class (QString, double or int), which
// RowMatcher::FindIn relies on when it reads values through raw pointers.
Convert ToStored(TFieldType type, int size, const QVariant& in, QVariant& out, bool truncate) {
  if (!in.isValid() || in.isNull()) return Convert::Null;
  switch (type) {
    case TFieldType::ftString: {
      QString s;
      // Floating-point numbers go through FloatToRaw so that the text reads back as the same
      // number, with a point: 1234.56 becomes "1234.56".
      if (in.typeId() == QMetaType::Double || in.typeId() == QMetaType::Float)
        s = FloatToRaw(in.toDouble());
      else if (in.typeId() == QMetaType::QDate)
        s = in.toDate().toString(QStringLiteral("dd/MM/yyyy"));
      else
        s = in.toString();
      // Empty text is stored as null, so a text field has a single empty state. Text made of
      // blanks is kept, unlike in the numeric types, where it is null.
      if (s.isEmpty()) return Convert::Null;
      // A size of 0 means no limit. Without truncate, longer text passes whole, as a search key
      // needs.
      if (truncate && size > 0 && s.size() > size) s.truncate(size);
      out = s;
      return Convert::Ok;
    }
    case TFieldType::ftDateTime:
    case TFieldType::ftFloat: {
      double v = 0;
      Convert c = Convert::Ok;
      if (type == TFieldType::ftFloat)
        c = ToFinite(in, v, ReadNumberText);
      else if (in.typeId() == QMetaType::QDate)
        v = DateToOle(in.toDate());
      else if (in.typeId() == QMetaType::QDateTime)
        v = DateTimeToOle(in.toDateTime());
      else
        c = ToFinite(in, v, ReadDateText);
      if (c != Convert::Ok) return c;
      out = v;
      return Convert::Ok;
    }
    case TFieldType::ftInteger: {
      double v = 0;
      const Convert c = ToFinite(in, v, ReadNumberText);
      if (c != Convert::Ok) return c;
      // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
      v = std::round(v);
      // The range is checked on the double, after rounding and before the cast, because casting a
      // value outside int's range is undefined. 2147483647.4 still fits; 2147483647.5 rounds up to
      // 2147483648 and fails.
      if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return Convert::Fail;
      out = static_cast<int>(v);
      return Convert::Ok;
    }
  }
  return Convert::Fail;
}

void RaiseInvalidValue(TFieldType type, const QString& text) {
  switch (type) {
    case TFieldType::ftDateTime:
      throw EDatabaseError(QStringLiteral("'%1' não é uma data válida.").arg(text));
    case TFieldType::ftInteger:
      throw EDatabaseError(QStringLiteral("'%1' não é um valor inteiro válido.").arg(text));
    case TFieldType::ftString:
    case TFieldType::ftFloat:
      break;
  }
  // Text and float fields share this message. Every path throws, as [[noreturn]] requires.
  throw EDatabaseError(QStringLiteral("'%1' não é um valor numérico válido.").arg(text));
}

}  // namespace dataset
}  // namespace ps
