/*
 * Runs a report definition's SQL on a named connection and tests a definition against the database
 * without fetching rows. In both cases BindQuery makes the SQL and its values, Bind hands them to
 * a TADOIBQuery, and a read-only scope stays open while the query runs. RunQuery lets errors pass
 * to its caller, while CheckAgainstDatabase turns them into the text it returns.
 */
#include "report/TReportQuery.h"

#include "common/DateUtils.h"
#include "common/Exceptions.h"
#include "common/Log.h"
#include "common/StrUtils.h"
#include "db/TADOIBQuery.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace ps::report {

namespace {

// The query of a definition is the user's text: it runs in a read-only transaction, so a
// statement that writes is refused by the database itself.
class TReadOnlyScope {
 public:
  explicit TReadOnlyScope(const QString& connectionName)
      : db_(QSqlDatabase::database(connectionName, false)) {
    if (!db_.isValid() || !db_.isOpen()) return;  // the query reports the closed connection
    sqlite_ = db_.driverName().startsWith(QLatin1String("QSQLITE"));
    if (!db_.transaction())
      ThrowWithDetail<EDatabaseError>(
          QStringLiteral("Não foi possível iniciar a leitura do relatório."),
          db_.lastError().text());
    // Set as soon as there is a transaction, so that End rolls back exactly what was begun.
    open_ = true;
    QSqlQuery q(db_);
    // On SQLite the ban on writing is a setting of the connection, not of the transaction, so End
    // has to lift it again.
    const bool ok = q.exec(sqlite_ ? QStringLiteral("PRAGMA query_only = 1")
                                   : QStringLiteral("SET TRANSACTION READ ONLY"));
    if (!ok) {
      // A destructor does not run for an object whose constructor throws, so the transaction is
      // ended by hand.
      End();
      ThrowWithDetail<EDatabaseError>(
          QStringLiteral("Não foi possível iniciar a leitura do relatório."), q.lastError().text());
    }
  }
  ~TReadOnlyScope() { End(); }
  TReadOnlyScope(const TReadOnlyScope&) = delete;
  TReadOnlyScope& operator=(const TReadOnlyScope&) = delete;

 private:
  void End() {
    if (!open_) return;
    // Cleared first, so a second call does nothing. Rolling back loses nothing, since the scope is
    // for reading.
    open_ = false;
    db_.rollback();
    if (sqlite_) QSqlQuery(db_).exec(QStringLiteral("PRAGMA query_only = 0"));
  }
  QSqlDatabase db_;
  bool sqlite_ = false;
  bool open_ = false;
};

QVariantMap ValuesOf(const TReportParams& params) {
  QVariantMap out;
  // Names are put in upper case, the form in which a definition keeps its parameters.
  for (const QString& name : params.Names()) out.insert(name.toUpper(), params.Value(name));
  return out;
}

void Bind(TADOIBQuery& query, const TBoundQuery& bound) {
  query.SQL = bound.sql;
  for (const auto& [name, value] : bound.values) query.ParamByName(name).Value = value;
}

}  // namespace

TReportData RunQuery(const TReportDefinition& definition, const TReportParams& params,
                     const QString& operatorName, const QString& connectionName) {
  TADOIBQuery query(QStringLiteral("qryRelatorio"));
  query.ConnectionName = connectionName;
  Bind(query, BindQuery(definition, ValuesOf(params), operatorName));
  TReportData data;
  TReadOnlyScope readOnly(connectionName);
  query.ForEachRow(data.fields,
                   [&data](QVariantList&& row) { data.rows.push_back(std::move(row)); });
  return data;
}

QString CheckAgainstDatabase(const TReportDefinition& definition, const QString& connectionName) {
  TReportDefinition probe = definition;
  // The query becomes a subquery, where a closing semicolon would be a syntax error: "SELECT A
  // FROM T;" is wrapped as "SELECT A FROM T".
  QString inner = definition.query.trimmed();
  while (inner.endsWith(QLatin1Char(';'))) inner.chop(1);
  // A line break before the closing parenthesis ends a trailing "--" comment.
  probe.query = QStringLiteral("SELECT * FROM (\n%1\n) RELPROBE WHERE 1 = 0").arg(inner);
  TADOIBQuery query(QStringLiteral("qryRelatorio"));
  query.ConnectionName = connectionName;
  QStringList returned;
  try {
    Bind(query, BindQuery(probe, {}, QString()));
    TReadOnlyScope readOnly(connectionName);
    // WHERE 1 = 0 lets no row through, but the column names still arrive in returned.
    query.ForEachRow(returned, [](QVariantList&&) {});
  } catch (const EPsError& e) {
    return e.message();
  }
  QStringList missing;
  for (const QString& f : definition.FieldsUsed())
    if (!returned.contains(f)) missing << f;
  if (!missing.isEmpty())
    return QStringLiteral("A consulta não retorna o(s) campo(s) %1 usado(s) no relatório.")
        .arg(missing.join(QStringLiteral(", ")));
  return {};
}

}  // namespace ps::report
