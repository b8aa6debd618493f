#include "db/TADOIBQuery.h"

#include "common/DateUtils.h"
#include "common/Exceptions.h"
#include "db/Database.h"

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

TFieldType typeOfColumn(const QSqlField& field) {
  switch (field.metaType().id()) {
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

QString packetType(TFieldType type) {
  switch (type) {
    case TFieldType::ftString: return QStringLiteral("string");
    case TFieldType::ftDateTime: return QStringLiteral("datetime");
    case TFieldType::ftFloat: return QStringLiteral("float");
    case TFieldType::ftInteger: return QStringLiteral("integer");
  }
  return QStringLiteral("string");
}

// A column value in the packet form of the field's type; dates come back as QDate from
// PostgreSQL and as ISO text from SQLite.
QJsonValue packetValue(const QVariant& v, TFieldType type) {
  if (v.isNull()) return QJsonValue::Null;
  switch (type) {
    case TFieldType::ftString: return v.toString();
    case TFieldType::ftFloat: return v.toDouble();
    case TFieldType::ftInteger: return double(v.toLongLong());
    case TFieldType::ftDateTime: {
      QDateTime dt;
      if (v.metaType().id() == QMetaType::QDate) dt = QDateTime(v.toDate(), QTime(0, 0));
      else if (v.metaType().id() == QMetaType::QDateTime) dt = v.toDateTime();
      else {
        const QString s = v.toString();
        dt = QDateTime::fromString(s, Qt::ISODate);
        if (!dt.isValid()) dt = QDateTime(QDate::fromString(s.left(10), Qt::ISODate), QTime(0, 0));
      }
      if (!dt.isValid()) return QJsonValue::Null;
      return DateToOle(dt.date()) + dt.time().msecsSinceStartOfDay() / 86400000.0;
    }
  }
  return QJsonValue::Null;
}

}  // namespace

QSqlQuery TADOIBQuery::Exec() {
  QSqlDatabase db = QSqlDatabase::database(ConnectionName, false);
  if (!db.isValid() || !db.isOpen())
    throw EDatabaseError(QStringLiteral("%1: a conexão com o banco de dados não está aberta.").arg(Name));
  const TPositionalSql stmt = ToPositionalSql(SQL.Text());
  QSqlQuery q(db);
  q.setForwardOnly(true);
  if (!q.prepare(stmt.sql))
    throw EDatabaseError(QStringLiteral("%1: erro ao preparar a consulta: %2").arg(Name, q.lastError().text()));
  for (int i = 0; i < stmt.names.size(); ++i) {
    const QVariant value = ParamByName(stmt.names[i]).Value;
    q.bindValue(i, value.isNull() ? QVariant(QMetaType(QMetaType::QString)) : value);
  }
  if (!q.exec())
    throw EDatabaseError(QStringLiteral("%1: erro ao consultar o banco de dados: %2").arg(Name, q.lastError().text()));
  return q;
}

void TADOIBQuery::ForEachRow(QStringList& columns,
                             const std::function<void(QVariantList&& row)>& onRow) {
  QSqlQuery q = Exec();
  const QSqlRecord rec = q.record();
  columns.clear();
  for (int c = 0; c < rec.count(); ++c) columns << rec.fieldName(c).toUpper();
  while (q.next()) {
    QVariantList row;
    row.reserve(rec.count());
    for (int c = 0; c < rec.count(); ++c) row << q.value(c);
    onRow(std::move(row));
  }
}

void TADOIBQuery::Open() {
  QSqlQuery q = Exec();

  const QSqlRecord rec = q.record();
  TClientDataSet& ds = *dataSet_;
  if (ds.FieldCount() == 0) {
    if (ds.Active()) ds.Close();
    for (int c = 0; c < rec.count(); ++c) {
      const QSqlField f = rec.field(c);
      const TFieldType type = typeOfColumn(f);
      TField& field = ds.AddField(f.name().toUpper(), type,
                                  type == TFieldType::ftString ? (f.length() > 0 ? f.length() : 255) : 0);
      field.ReadOnly = true;
    }
  }
  // Packet in the dataset's declaration: each declared field from the column of its name.
  QJsonArray fields;
  std::vector<int> columnOf;
  std::vector<TFieldType> types;
  for (int i = 0; i < ds.FieldCount(); ++i) {
    TField& field = ds.Fields(i);
    const int column = rec.indexOf(field.FieldName());
    if (column < 0)
      throw EDatabaseError(QStringLiteral("%1: a consulta não retorna o campo %2.").arg(Name, field.FieldName()));
    QJsonObject desc{{QStringLiteral("name"), field.FieldName()},
                     {QStringLiteral("type"), packetType(field.DataType())}};
    if (field.DataType() == TFieldType::ftString) desc.insert(QStringLiteral("size"), field.Size());
    fields.append(desc);
    columnOf.push_back(column);
    types.push_back(field.DataType());
  }
  QJsonArray rows;
  while (q.next()) {
    QJsonArray row;
    for (size_t i = 0; i < columnOf.size(); ++i) row.append(packetValue(q.value(columnOf[i]), types[i]));
    rows.append(row);
  }
  ds.LoadFromPacket(QJsonObject{{QStringLiteral("fields"), fields}, {QStringLiteral("rows"), rows}});
}

void TADOIBQuery::Close() {
  if (dataSet_->Active()) dataSet_->Close();
}

bool TADOIBQuery::Active() const { return dataSet_->Active(); }

bool TADOIBQuery::IsEmpty() const { return !dataSet_->Active() || dataSet_->IsEmpty(); }

}  // namespace ps
