// The read-only look-up query on a named connection.

#include "db/TADOIBQuery.h"

#include "common/DateUtils.h"
#include "common/Exceptions.h"
#include "common/Log.h"
#include "db/Database.h"
#include "db/DbRows.h"
#include "db/PgStatement.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace ps {

// Runs one parameterised statement and delivers its rows either as a loaded client dataset or one
// by one. Edits of the SQL text go back to the owning query, which rebuilds its parameter list, so
// the text is set first, then the values through ParamByName, then Open or ForEachRow is called.
// Both go through Exec, which lines the values up with the placeholders and takes either the
// direct PostgreSQL route or QSqlQuery, hiding the choice behind TDbRows. Open turns the rows into
// a JSON packet for the dataset, while ForEachRow leaves the dataset alone.
TSQLText& TSQLText::operator=(const QString& text) {
  lines_ = text.split(QLatin1Char('\n'));
  if (owner_) owner_->sqlChanged();
  return *this;
}

TSQLText& TSQLText::operator=(const QStringList& lines) {
  lines_ = lines;
  if (owner_) owner_->sqlChanged();
  return *this;
}

TSQLText& TSQLText::Add(const QString& line) {
  lines_ << line;
  if (owner_) owner_->sqlChanged();
  return *this;
}

// An empty text names no parameters, so their values go too: Clear followed by Add starts with
// null values, while assigning a new text keeps the values of names found in both.
void TSQLText::Clear() {
  lines_.clear();
  if (owner_) owner_->sqlChanged();
}

TADOIBQuery::TADOIBQuery(QString name)
    : Name(std::move(name)),
      ConnectionName(QString::fromLatin1(kDBGeralName)),
      dataSet_(std::make_unique<TClientDataSet>(Name)) {
  SQL.owner_ = this;
}

TADOIBQuery::~TADOIBQuery() = default;

void TADOIBQuery::sqlChanged() {
  // Keep the values of parameters that survive the change.
  std::vector<std::unique_ptr<TParam>> next;
  // A name used twice in the statement yields one parameter. The objects are new after each
  // change, so a reference from ParamByName must not be kept across an edit of SQL.
  for (const QString& name : ToPositionalSql(SQL.Text()).names) {
    bool known = false;
    for (const auto& p : next) known = known || p->Name() == name;
    if (known) continue;
    auto param = std::make_unique<TParam>(name);
    for (const auto& old : params_)
      if (old->Name() == name) param->Value = old->Value;
    next.push_back(std::move(param));
  }
  params_ = std::move(next);
}

TParam& TADOIBQuery::ParamByName(const QString& name) {
  const QString key = name.toUpper();
  for (const auto& p : params_)
    if (p->Name() == key) return *p;
  throw EDatabaseError(QStringLiteral("%1: parâmetro %2 não encontrado.").arg(Name, name));
}

namespace {

TFieldType typeOfColumn(const QMetaType& type) {
  switch (type.id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::Bool:
      return TFieldType::ftInteger;
    case QMetaType::Double:
    case QMetaType::Float:
      return TFieldType::ftFloat;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
      return TFieldType::ftDateTime;
    default:
      return TFieldType::ftString;
  }
}

// A column value in the packet form of the field's type; dates come back as QDate from
// PostgreSQL and as ISO text from SQLite.
QJsonValue packetValue(const QVariant& v, TFieldType type) {
  if (v.isNull()) return QJsonValue::Null;
  switch (type) {
    case TFieldType::ftString:
      return v.toString();
    case TFieldType::ftFloat:
      return v.toDouble();
    case TFieldType::ftInteger:
      return double(v.toLongLong());
    case TFieldType::ftDateTime: {
      QDateTime dt;
      if (v.metaType().id() == QMetaType::QDate)
        dt = QDateTime(v.toDate(), QTime(0, 0));
      else if (v.metaType().id() == QMetaType::QDateTime)
        dt = v.toDateTime();
      else {
        const QString s = v.toString();
        dt = QDateTime::fromString(s, Qt::ISODate);
        // Text whose time part does not parse still gives its date: the first ten characters,
        // taken at midnight.
        if (!dt.isValid()) dt = QDateTime(QDate::fromString(s.left(10), Qt::ISODate), QTime(0, 0));
      }
      if (!dt.isValid()) return QJsonValue::Null;
      // Whole days plus the fraction of the day: 18:00 is 64800000 ms, and 64800000 / 86400000 =
      // 0.75.
      return DateToOle(dt.date()) + dt.time().msecsSinceStartOfDay() / 86400000.0;
    }
  }
  return QJsonValue::Null;
}

}  // namespace

TDbRows TADOIBQuery::Exec() {
  // The false keeps Qt from opening a closed connection on its own; opening it is the caller's
  // job, and a closed one ends in the error below.
  QSqlDatabase db = QSqlDatabase::database(ConnectionName, false);
  if (!db.isValid() || !db.isOpen())
    throw EDatabaseError(
        QStringLiteral("%1: a conexão com o banco de dados não está aberta.").arg(Name));
  const TPositionalSql stmt = ToPositionalSql(SQL.Text());
  std::vector<QVariant> values;
  // One value per placeholder, in statement order, so a parameter used twice is sent twice.
  for (const QString& name : stmt.names) values.push_back(ParamByName(name).Value);
  if (pg_conn* pg = PgConnectionOf(db)) {
    // The values as PostgreSQL's own parameters, never in the statement text.
    TPgResult r = PgExec(pg, ToNumberedSql(stmt.sql), values);
    if (!r.Ok())
      ThrowWithDetail<EDatabaseError>(
          QStringLiteral("%1: erro ao consultar o banco de dados.").arg(Name), r.Error().text());
    return TDbRows(std::move(r));
  }
  QSqlQuery q(db);
  q.setForwardOnly(true);
  if (!q.prepare(stmt.sql))
    ThrowWithDetail<EDatabaseError>(QStringLiteral("%1: erro ao preparar a consulta.").arg(Name),
                                    q.lastError().text());
  for (size_t i = 0; i < values.size(); ++i)
    q.bindValue(int(i), values[i].isNull() ? QVariant(QMetaType(QMetaType::QString)) : values[i]);
  if (!q.exec())
    ThrowWithDetail<EDatabaseError>(
        QStringLiteral("%1: erro ao consultar o banco de dados.").arg(Name), q.lastError().text());
  return TDbRows(std::move(q));
}

void TADOIBQuery::ForEachRow(QStringList& columns,
                             const std::function<void(QVariantList&& row)>& onRow) {
  TDbRows q = Exec();
  const int count = q.ColumnCount();
  // Filled before the first call of onRow, so the callback may rely on the names, and filled even
  // when the result has no rows.
  columns.clear();
  for (int c = 0; c < count; ++c) columns << q.ColumnName(c).toUpper();
  while (q.Next()) {
    QVariantList row;
    row.reserve(count);
    for (int c = 0; c < count; ++c) row << q.Value(c);
    onRow(std::move(row));
  }
}

void TADOIBQuery::Open() {
  TDbRows q = Exec();

  QStringList names;
  for (int c = 0; c < q.ColumnCount(); ++c) names << q.ColumnName(c).toUpper();
  TClientDataSet& ds = *dataSet_;
  // Fields made here count as declared at the next Open for as long as the dataset keeps them, so
  // a changed statement must still return those columns.
  if (ds.FieldCount() == 0) {
    if (ds.Active()) ds.Close();
    for (int c = 0; c < q.ColumnCount(); ++c) {
      const TFieldType type = typeOfColumn(q.ColumnType(c));
      const int length = q.ColumnLength(c);
      TField& field = ds.AddField(names[c], type,
                                  type == TFieldType::ftString ? (length > 0 ? length : 255) : 0);
      field.ReadOnly = true;
    }
  }
  // Packet in the dataset's declaration: each declared field from the column of its name.
  QJsonArray fields;
  std::vector<int> columnOf;
  std::vector<TFieldType> types;
  for (int i = 0; i < ds.FieldCount(); ++i) {
    TField& field = ds.Fields(i);
    // Matched by name, not position: columns without a declared field are ignored, and of two
    // columns with the same name the first is taken.
    const int column = int(names.indexOf(field.FieldName().toUpper()));
    if (column < 0)
      throw EDatabaseError(
          QStringLiteral("%1: a consulta não retorna o campo %2.").arg(Name, field.FieldName()));
    QJsonObject desc{{QStringLiteral("name"), field.FieldName()},
                     {QStringLiteral("type"), FieldTypeName(field.DataType())}};
    if (field.DataType() == TFieldType::ftString) desc.insert(QStringLiteral("size"), field.Size());
    fields.append(desc);
    columnOf.push_back(column);
    types.push_back(field.DataType());
  }
  // The rows are gathered in full before LoadFromPacket, so an exception while reading leaves the
  // dataset's former rows in place.
  QJsonArray rows;
  while (q.Next()) {
    QJsonArray row;
    for (size_t i = 0; i < columnOf.size(); ++i)
      row.append(packetValue(q.Value(columnOf[i]), types[i]));
    rows.append(row);
  }
  ds.LoadFromPacket(
      QJsonObject{{QStringLiteral("fields"), fields}, {QStringLiteral("rows"), rows}});
}

void TADOIBQuery::Close() {
  if (dataSet_->Active()) dataSet_->Close();
}

bool TADOIBQuery::Active() const {
  return dataSet_->Active();
}

// A closed query counts as empty, so callers need not test Active first.
bool TADOIBQuery::IsEmpty() const {
  return !dataSet_->Active() || dataSet_->IsEmpty();
}

}  // namespace ps
