#include "Schema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <vector>

namespace ps::server {

namespace {

// One statement list per version. The types are understood alike by SQLite and
// PostgreSQL; texts are sized as the screens declare them.
const std::vector<QStringList>& migrations() {
  static const std::vector<QStringList> all = {
      // 1: registers, entries, operators, sessions.
      {
          QStringLiteral("CREATE TABLE EMPRESA ("
                         " CDEMPRESA VARCHAR(2) NOT NULL PRIMARY KEY,"
                         " NMEMPRESA VARCHAR(40) NOT NULL)"),
          QStringLiteral("CREATE TABLE FORNECEDOR ("
                         " CDFORNECED VARCHAR(21) NOT NULL PRIMARY KEY,"
                         " NRINSJURFORN VARCHAR(20) NOT NULL,"
                         " NMRAZSOCFORN VARCHAR(40) NOT NULL,"
                         " NMFANTFORN VARCHAR(40),"
                         " IDTPIJURFORN VARCHAR(1) NOT NULL)"),
          QStringLiteral("CREATE INDEX IX_FORNECEDOR_NRINSJURFORN ON FORNECEDOR (NRINSJURFORN)"),
          QStringLiteral("CREATE TABLE PREVSAIDA ("
                         " CDEMPRESA VARCHAR(2) NOT NULL REFERENCES EMPRESA (CDEMPRESA),"
                         " CDFORNECED VARCHAR(21) NOT NULL REFERENCES FORNECEDOR (CDFORNECED),"
                         " DTPREVSAIDA DATE NOT NULL,"
                         " VRPREVSAIDA DOUBLE PRECISION NOT NULL,"
                         " PRIMARY KEY (CDEMPRESA, CDFORNECED, DTPREVSAIDA))"),
          // Reads by company and period (dates, suppliers of a month, one date's entries);
          // reads by company and supplier use the primary key.
          QStringLiteral("CREATE INDEX IX_PREVSAIDA_EMPRESA_DATA ON PREVSAIDA (CDEMPRESA, "
                         "DTPREVSAIDA, CDFORNECED)"),
          QStringLiteral("CREATE INDEX IX_PREVSAIDA_FORNECED ON PREVSAIDA (CDFORNECED)"),
          QStringLiteral("CREATE TABLE OPERADOR ("
                         " NMOPERADOR VARCHAR(30) NOT NULL PRIMARY KEY,"
                         " DSHASHSENHA VARCHAR(255))"),
          QStringLiteral(
              "CREATE TABLE OPEREMPRESA ("
              " NMOPERADOR VARCHAR(30) NOT NULL REFERENCES OPERADOR (NMOPERADOR) ON DELETE CASCADE,"
              " CDEMPRESA VARCHAR(2) NOT NULL REFERENCES EMPRESA (CDEMPRESA),"
              " PRIMARY KEY (NMOPERADOR, CDEMPRESA))"),
          QStringLiteral(
              "CREATE TABLE SESSAO ("
              " DSHASHTOKEN VARCHAR(64) NOT NULL PRIMARY KEY,"
              " NMOPERADOR VARCHAR(30) NOT NULL REFERENCES OPERADOR (NMOPERADOR) ON DELETE CASCADE,"
              " NRVALIDADE BIGINT NOT NULL)"),
          QStringLiteral("CREATE INDEX IX_SESSAO_VALIDADE ON SESSAO (NRVALIDADE)"),
      },
  };
  return all;
}

}  // namespace

int LatestSchemaVersion() {
  return int(migrations().size());
}

int StoredSchemaVersion(TDbContext& ctx) {
  // Outside a transaction: a missing table means no schema yet.
  QSqlError error;
  QSqlQuery* q = ctx.TryExec(QStringLiteral("SELECT MAX(NRVERSAO) FROM PS_SCHEMA"), {}, &error);
  if (!q) return 0;
  const int version = q->next() ? q->value(0).toInt() : 0;
  q->finish();
  return version;
}

int MigrateSchema(TDbContext& ctx) {
  {
    TTransaction tx(ctx);
    ctx.ExecDirect(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS PS_SCHEMA (NRVERSAO INTEGER NOT NULL PRIMARY KEY)"));
    tx.Commit();
  }
  const int before = StoredSchemaVersion(ctx);
  for (int v = before + 1; v <= LatestSchemaVersion(); ++v) {
    TTransaction tx(ctx);
    // Another process may have applied it meanwhile; the write lock makes this check exact.
    if (!ctx.IsSQLite()) ctx.ExecDirect(QStringLiteral("LOCK TABLE PS_SCHEMA IN EXCLUSIVE MODE"));
    QSqlQuery& q =
        ctx.Exec(QStringLiteral("SELECT COUNT(*) FROM PS_SCHEMA WHERE NRVERSAO = ?"), {v});
    const bool applied = q.next() && q.value(0).toInt() > 0;
    q.finish();
    if (applied) continue;
    for (const QString& sql : migrations()[size_t(v - 1)]) ctx.ExecDirect(sql);
    ctx.Exec(QStringLiteral("INSERT INTO PS_SCHEMA (NRVERSAO) VALUES (?)"), {v});
    tx.Commit();
  }
  return before;
}

}  // namespace ps::server
