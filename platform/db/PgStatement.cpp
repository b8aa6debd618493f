// PostgreSQL statements run through libpq with their values as protocol parameters.

#include "db/PgStatement.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDriver>
#include <QStringList>
#include <QTime>

#include <libpq-fe.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace ps {

namespace {

// Type numbers of the server's built-in types (pg_type.oid), fixed since long ago.
enum : Oid {
  kBool = 16,
  kInt8 = 20,
  kInt2 = 21,
  kInt4 = 23,
  kOid = 26,
  kFloat4 = 700,
  kFloat8 = 701,
  kBpchar = 1042,
  kVarchar = 1043,
  kDate = 1082,
  kTime = 1083,
  kTimestamp = 1114,
  kTimestampTz = 1184,
  kNumeric = 1700,
};

QSqlError clientError(const QString& text) {
  return QSqlError(QStringLiteral("Instrução não enviada ao PostgreSQL"), text,
                   QSqlError::StatementError);
}

// One value in PostgreSQL's text input form; false when it cannot be sent.
bool appendText(QByteArray& out, const QVariant& v, QString* why) {
  switch (v.metaType().id()) {
    case QMetaType::Bool:
      out += v.toBool() ? '1' : '0';  // read as true/false by boolean and as 1/0 by integers
      return true;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
      out += QByteArray::number(v.toLongLong());
      return true;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
      out += QByteArray::number(v.toULongLong());
      return true;
    case QMetaType::Double:
    case QMetaType::Float: {
      const double d = v.toDouble();
      if (std::isnan(d)) {
        out += "NaN";
      } else if (std::isinf(d)) {
        out += d > 0 ? "Infinity" : "-Infinity";
      } else {
        char buf[32];
        const auto r = std::to_chars(buf, buf + sizeof buf, d);  // shortest exact form
        out.append(buf, r.ptr - buf);
      }
      return true;
    }
    case QMetaType::QDate:
      out += v.toDate().toString(Qt::ISODate).toLatin1();
      return true;
    case QMetaType::QTime:
      out += v.toTime().toString(Qt::ISODateWithMs).toLatin1();
      return true;
    case QMetaType::QDateTime:
      out += v.toDateTime().toString(Qt::ISODateWithMs).toLatin1();
      return true;
    default: {
      const QString s = v.toString();
      if (s.contains(QChar(0))) {
        *why = QStringLiteral("um texto com o caractere NUL não pode ser gravado.");
        return false;
      }
      out += s.toUtf8();
      return true;
    }
  }
}

// A list as an array literal: every element quoted (backslash before quote and backslash),
// NULL bare.
bool appendArray(QByteArray& out, const QVariantList& items, QString* why) {
  out += '{';
  QByteArray element;
  for (qsizetype i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    if (items[i].isNull()) {
      out += "NULL";
      continue;
    }
    element.clear();
    if (!appendText(element, items[i], why)) return false;
    out += '"';
    for (const char c : std::as_const(element)) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += '}';
  return true;
}

// The values' texts, kept alive while libpq sends them.
struct TParams {
  std::vector<QByteArray> texts;
  std::vector<const char*> pointers;
  std::vector<int> lengths;
  std::vector<int> formats;
  QString why;

  bool Encode(std::span<const QVariant> values) {
    texts.resize(values.size());
    pointers.assign(values.size(), nullptr);
    lengths.assign(values.size(), 0);
    formats.assign(values.size(), 0);
    for (size_t i = 0; i < values.size(); ++i) {
      const QVariant& v = values[i];
      if (v.isNull()) continue;
      const int type = v.metaType().id();
      bool ok;
      if (type == QMetaType::QStringList) {
        QVariantList items;
        for (const QString& s : v.toStringList()) items << s;
        ok = appendArray(texts[i], items, &why);
      } else if (type == QMetaType::QVariantList) {
        ok = appendArray(texts[i], v.toList(), &why);
      } else {
        ok = appendText(texts[i], v, &why);
      }
      if (!ok) return false;
      pointers[i] = texts[i].constData();
      lengths[i] = int(texts[i].size());
    }
    return true;
  }
};

}  // namespace

TPgResult::~TPgResult() {
  if (result_) PQclear(result_);
}

TPgResult& TPgResult::operator=(TPgResult&& other) noexcept {
  if (this != &other) {
    if (result_) PQclear(result_);
    result_ = std::exchange(other.result_, nullptr);
    refused_ = std::move(other.refused_);
  }
  return *this;
}

bool TPgResult::Ok() const {
  if (!result_) return false;
  const ExecStatusType s = PQresultStatus(result_);
  return s == PGRES_TUPLES_OK || s == PGRES_COMMAND_OK;
}

QSqlError TPgResult::Error() const {
  if (!refused_.isEmpty()) return clientError(refused_);
  if (!result_) return clientError(QStringLiteral("sem resposta do servidor."));
  const char* state = PQresultErrorField(result_, PG_DIAG_SQLSTATE);
  return QSqlError(QStringLiteral("Erro do PostgreSQL"),
                   QString::fromUtf8(PQresultErrorMessage(result_)).trimmed(),
                   QSqlError::StatementError, state ? QString::fromLatin1(state) : QString());
}

int TPgResult::RowCount() const {
  return result_ ? PQntuples(result_) : 0;
}
int TPgResult::ColumnCount() const {
  return result_ ? PQnfields(result_) : 0;
}

QString TPgResult::ColumnName(int column) const {
  return QString::fromUtf8(PQfname(result_, column));
}

QMetaType TPgResult::ColumnType(int column) const {
  switch (PQftype(result_, column)) {
    case kBool:
      return QMetaType(QMetaType::Bool);
    case kInt2:
    case kInt4:
    case kOid:
      return QMetaType(QMetaType::Int);
    case kInt8:
      return QMetaType(QMetaType::LongLong);
    case kFloat4:
    case kFloat8:
    case kNumeric:
      return QMetaType(QMetaType::Double);
    case kDate:
      return QMetaType(QMetaType::QDate);
    case kTime:
      return QMetaType(QMetaType::QTime);
    case kTimestamp:
    case kTimestampTz:
      return QMetaType(QMetaType::QDateTime);
    default:
      return QMetaType(QMetaType::QString);
  }
}

int TPgResult::ColumnLength(int column) const {
  const Oid type = PQftype(result_, column);
  const int mod = PQfmod(result_, column);
  // A sized text's modifier counts the 4-byte length header too.
  return (type == kVarchar || type == kBpchar) && mod > 4 ? mod - 4 : 0;
}

bool TPgResult::IsNull(int row, int column) const {
  return PQgetisnull(result_, row, column) != 0;
}

const char* TPgResult::Text(int row, int column) const {
  return PQgetvalue(result_, row, column);
}

int TPgResult::TextLength(int row, int column) const {
  return PQgetlength(result_, row, column);
}

QVariant TPgResult::Value(int row, int column) const {
  const QMetaType type = ColumnType(column);
  if (IsNull(row, column)) return QVariant(type);
  const char* s = Text(row, column);
  const int n = TextLength(row, column);
  switch (type.id()) {
    case QMetaType::Bool:
      return QVariant(s[0] == 't');
    case QMetaType::Int:
      return QVariant(int(std::strtol(s, nullptr, 10)));
    case QMetaType::LongLong:
      return QVariant(qlonglong(std::strtoll(s, nullptr, 10)));
    case QMetaType::Double: {
      // NaN and the infinities as strtod reads them ("Infinity", "-Infinity", "NaN").
      return QVariant(std::strtod(s, nullptr));
    }
    case QMetaType::QDate:
      return QVariant(QDate::fromString(QString::fromLatin1(s, n), Qt::ISODate));
    case QMetaType::QTime:
      return QVariant(QTime::fromString(QString::fromLatin1(s, n), Qt::ISODateWithMs));
    case QMetaType::QDateTime: {
      QString t = QString::fromLatin1(s, n);
      t.replace(QLatin1Char(' '), QLatin1Char('T'));
      // A bare "+hh" zone is not ISO 8601 to Qt; "+hh:00" is.
      if (t.size() > 3 &&
          (t[t.size() - 3] == QLatin1Char('+') || t[t.size() - 3] == QLatin1Char('-')))
        t += QStringLiteral(":00");
      return QVariant(QDateTime::fromString(t, Qt::ISODateWithMs));
    }
    default:
      return QVariant(QString::fromUtf8(s, n));
  }
}

PGconn* PgConnectionOf(const QSqlDatabase& db) {
  if (!db.isValid() || !db.isOpen() || !db.driver()) return nullptr;
  const QVariant handle = db.driver()->handle();
  // Qt 6 names the type as the compiler spells it, the struct behind libpq's typedef.
  if (!handle.isValid() ||
      (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
    return nullptr;
  return *static_cast<PGconn* const*>(handle.constData());
}

TPgResult PgExec(PGconn* conn, const QString& sql, std::span<const QVariant> values) {
  TParams p;
  if (!p.Encode(values)) return TPgResult(p.why);
  const QByteArray text = sql.toUtf8();
  return TPgResult(PQexecParams(conn, text.constData(), int(values.size()), nullptr,
                                p.pointers.data(), p.lengths.data(), p.formats.data(), 0));
}

TPgResult PgExecPrepared(PGconn* conn, const QByteArray& name, std::span<const QVariant> values) {
  TParams p;
  if (!p.Encode(values)) return TPgResult(p.why);
  return TPgResult(PQexecPrepared(conn, name.constData(), int(values.size()), p.pointers.data(),
                                  p.lengths.data(), p.formats.data(), 0));
}

TPgResult PgPrepare(PGconn* conn, const QByteArray& name, const QString& sql) {
  const QByteArray text = sql.toUtf8();
  return TPgResult(PQprepare(conn, name.constData(), text.constData(), 0, nullptr));
}

}  // namespace ps
