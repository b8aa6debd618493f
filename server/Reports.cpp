// The report definitions the server holds, and the reading of a report's rows.

#include "server/Reports.h"

#include "common/Exceptions.h"
#include "db/Database.h"
#include "report/TReportBinding.h"
#include "rpc/RpcError.h"
#include "server/Packet.h"
#include "server/WireValues.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <libpq-fe.h>
#include <poll.h>
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <map>

namespace ps::server {

using report::TReportDefinition;
using rpc::ERpcError;
using Clock = std::chrono::steady_clock;

namespace {

thread_local std::function<bool()>* t_gone = nullptr;

bool ClientGone() {
  return t_gone && (*t_gone)();
}

// The tables a report may read; every other one (operators, sessions, the schema's and the
// definitions' own, the imported files' names, the companies' versions) is the server's. A
// table the schema gains goes into kOwnTables unless reports are to read it.
const QStringList kReadable = {QStringLiteral("PREVSAIDA"), QStringLiteral("PREVSAIDAHIST"),
                               QStringLiteral("EMPRESA"), QStringLiteral("FORNECEDOR"),
                               QStringLiteral("OPEREMPRESA")};
const QStringList kOwnTables = {
    QStringLiteral("OPERADOR"),         QStringLiteral("SESSAO"),
    QStringLiteral("PS_SCHEMA"),        QStringLiteral("RELATORIO"),
    QStringLiteral("PREVSAIDAHISTARQ"), QStringLiteral("PREVSAIDAVERSAO")};

[[noreturn]] void Refuse(const QString& why) {
  throw ERpcError(rpc::kReportRefused, why);
}

// The words of a statement outside its texts and comments, in upper case: names as written
// and names between double quotes alike.
QStringList Words(const QString& sql) {
  QStringList out;
  const qsizetype n = sql.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = sql[i];
    if (c == u'\'') {
      // A text; a doubled quote stays inside it.
      for (++i; i < n; ++i) {
        if (sql[i] != u'\'') continue;
        if (i + 1 < n && sql[i + 1] == u'\'') {
          ++i;
          continue;
        }
        break;
      }
    } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
      while (i < n && sql[i] != u'\n') ++i;
    } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
      const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
      i = end < 0 ? n : end + 1;
    } else if (c == u'"') {
      const qsizetype end = sql.indexOf(u'"', i + 1);
      out << sql.mid(i + 1, (end < 0 ? n : end) - i - 1).toUpper();
      i = end < 0 ? n : end;
    } else if (c.isLetter() || c == u'_') {
      qsizetype j = i;
      while (j < n && (sql[j].isLetterOrNumber() || sql[j] == u'_' || sql[j] == u'$')) ++j;
      out << sql.mid(i, j - i).toUpper();
      i = j - 1;
    }
  }
  return out;
}

// A name no report reads: the server's own tables and the databases' catalogs and their
// functions (files, large objects, locks that outlive the reading), but pg_sleep, whose
// wait the time limit ends.
bool Forbidden(const QString& word) {
  if (kOwnTables.contains(word)) return true;
  if (word == QLatin1String("PG_SLEEP")) return false;
  return word.startsWith(QLatin1String("PG_")) || word.startsWith(QLatin1String("SQLITE_")) ||
         word.startsWith(QLatin1String("LO_")) || word.startsWith(QLatin1String("DBLINK")) ||
         word == QLatin1String("INFORMATION_SCHEMA");
}

// The rules the text itself shows: one statement that reads (SELECT, or WITH before one) and
// no name of the server's.
void CheckText(const QString& sql) {
  const QStringList words = Words(sql);
  const QString first = words.value(0);
  if (first != QLatin1String("SELECT") && first != QLatin1String("WITH"))
    Refuse(QStringLiteral("A consulta do relatório deve ser um único SELECT (começa por %1).")
               .arg(first.isEmpty() ? QStringLiteral("nada") : first));
  static const QStringList writes = {
      QStringLiteral("INSERT"),   QStringLiteral("UPDATE"), QStringLiteral("DELETE"),
      QStringLiteral("MERGE"),    QStringLiteral("UPSERT"), QStringLiteral("REPLACE"),
      QStringLiteral("TRUNCATE"), QStringLiteral("COPY"),   QStringLiteral("CREATE"),
      QStringLiteral("DROP"),     QStringLiteral("ALTER"),  QStringLiteral("GRANT"),
      QStringLiteral("REVOKE"),   QStringLiteral("ATTACH"), QStringLiteral("DETACH"),
      QStringLiteral("PRAGMA"),   QStringLiteral("VACUUM"), QStringLiteral("REINDEX")};
  for (const QString& w : words) {
    if (Forbidden(w))
      Refuse(
          QStringLiteral("A consulta do relatório lê %1, que os relatórios não podem ler.").arg(w));
    if (writes.contains(w))
      Refuse(QStringLiteral("A consulta do relatório só pode ler; ela usa %1.").arg(w));
  }
}

// A report's statement on SQLite reads only the tables of kReadable in the main database:
// attaching files, pragmas and every write are refused when it is prepared.
int Authorize(void*, int action, const char* table, const char* detail, const char* database,
              const char*) {
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
      return SQLITE_OK;
    case SQLITE_READ:
      return database && std::strcmp(database, "main") == 0 &&
                     kReadable.contains(QString::fromUtf8(table), Qt::CaseInsensitive)
                 ? SQLITE_OK
                 : SQLITE_DENY;
    case SQLITE_FUNCTION:
      return detail && sqlite3_stricmp(detail, "load_extension") == 0 ? SQLITE_DENY : SQLITE_OK;
    default:
      return SQLITE_DENY;
  }
}

// How a column travels, from SQLite's declared type; nothing for an expression.
std::optional<TColumnDesc> SqliteKind(const char* declared) {
  if (!declared) return std::nullopt;
  const QByteArray t = QByteArray(declared).toUpper();
  if (t.contains("DATE") && !t.contains("TIME")) return TColumnDesc{"", TColumn::Date};
  if (t.contains("INT")) return TColumnDesc{"", TColumn::Integer};
  for (const char* f : {"DOUBLE", "FLOAT", "REAL", "NUMERIC", "DECIMAL"})
    if (t.contains(f)) return TColumnDesc{"", TColumn::Float};
  static const QRegularExpression sized(QStringLiteral("\\((\\d+)\\)"));
  const auto m = sized.match(QString::fromLatin1(t));
  return TColumnDesc{"", TColumn::Text, m.hasMatch() ? m.captured(1).toInt() : 0};
}

TColumnDesc PgKind(const TPgResult& r, int column) {
  switch (r.ColumnType(column).id()) {
    case QMetaType::QDate:
      return {"", TColumn::Date};
    case QMetaType::Double:
      return {"", TColumn::Float};
    case QMetaType::Int:
    case QMetaType::LongLong:
      return {"", TColumn::Integer};
    default:
      return {"", TColumn::Text, r.ColumnLength(column)};
  }
}

// The columns of a reading: names in upper case, how each travels, where the company is.
struct TColumns {
  QStringList names;
  std::vector<TColumn> kinds;
  std::vector<int> sizes;
  int company = -1;

  void Add(const QString& name, const TColumnDesc& kind) {
    if (name.toUpper() == QLatin1String("CDEMPRESA") && company < 0) company = int(names.size());
    names << name.toUpper();
    utf8.push_back(name.toUpper().toUtf8());
    kinds.push_back(kind.kind);
    sizes.push_back(kind.size);
  }
  // The packet's writer, its fields these columns.
  TPacketText Writer() const {
    std::vector<TColumnDesc> fields;
    for (size_t i = 0; i < kinds.size(); ++i)
      fields.push_back({utf8[i].constData(), kinds[i], sizes[i]});
    return TPacketText(fields);
  }

 private:
  std::vector<QByteArray> utf8;
};

// The fields the layout of definition reads that the query does not return, and the company.
void CheckColumns(const TReportDefinition& definition, const TColumns& columns) {
  if (columns.company < 0)
    Refuse(QStringLiteral("A consulta do relatório %1 deve retornar a coluna CDEMPRESA (a "
                          "empresa de cada linha).")
               .arg(definition.code));
  QStringList missing;
  for (const QString& f : definition.FieldsUsed())
    if (!columns.names.contains(f)) missing << f;
  if (!missing.isEmpty())
    Refuse(QStringLiteral("A consulta não retorna o(s) campo(s) %1 usado(s) no relatório.")
               .arg(missing.join(QStringLiteral(", "))));
}

// The statement of a definition with its values in the order of its "?".
struct TStatement {
  QString sql;
  std::vector<QVariant> values;
};

TStatement Bound(const TReportDefinition& definition, const QVariantMap& values,
                 const QString& operatorName) {
  const report::TBoundQuery bound = report::BindQuery(definition, values, operatorName);
  const TPositionalSql positional = ToPositionalSql(bound.sql);
  TStatement out{positional.sql, {}};
  for (const QString& name : positional.names)
    for (const auto& [n, v] : bound.values)
      if (n == name) {
        out.values.push_back(v);
        break;
      }
  return out;
}

// A reading stopped at the time limit, or for its client that went away.
[[noreturn]] void Stopped(bool gone, int limitSeconds) {
  if (gone)
    throw ERpcError(rpc::kReportStopped,
                    QStringLiteral("A leitura do relatório foi interrompida: o posto desistiu."));
  throw ERpcError(rpc::kReportStopped,
                  QStringLiteral("O relatório passou do tempo limite de %1 s do servidor de "
                                 "aplicação e foi interrompido. Escolha um período menor ou "
                                 "menos fornecedores.")
                      .arg(limitSeconds));
}

// SQLite: the statement prepared under the authorizer, the whole text one statement that
// only reads; its columns. The authorizer stays on while the statement runs (a statement
// prepared again by SQLite is checked again).
class TSqliteReading {
 public:
  TSqliteReading(TDbContext& ctx, const TStatement& st) : ctx_(ctx), guard_(ctx.SqliteHandle()) {
    sqlite3* db = guard_.db;
    const QByteArray text = st.sql.toUtf8();
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(db, text.constData(), int(text.size()), 0, &guard_.stmt, &tail) !=
        SQLITE_OK)
      Refuse(QStringLiteral("A consulta do relatório foi recusada pelo banco de dados: %1")
                 .arg(QString::fromUtf8(sqlite3_errmsg(db))));
    if (!guard_.stmt || !QByteArray(tail).trimmed().isEmpty() ||
        !sqlite3_stmt_readonly(guard_.stmt))
      Refuse(QStringLiteral("A consulta do relatório deve ser um único SELECT."));
    for (size_t i = 0; i < st.values.size(); ++i) {
      const QVariant& v = st.values[i];
      const QByteArray value = v.toString().toUtf8();
      if (v.isNull())
        sqlite3_bind_null(guard_.stmt, int(i + 1));
      else
        sqlite3_bind_text(guard_.stmt, int(i + 1), value.constData(), int(value.size()),
                          SQLITE_TRANSIENT);
    }
  }

  // The columns, their kind from the declared type, else from the value of the first row
  // (when there is one).
  TColumns Columns(bool hasRow) const {
    TColumns out;
    for (int i = 0; i < sqlite3_column_count(guard_.stmt); ++i) {
      auto kind = SqliteKind(sqlite3_column_decltype(guard_.stmt, i));
      if (!kind) {
        const int type = hasRow ? sqlite3_column_type(guard_.stmt, i) : SQLITE_TEXT;
        kind = TColumnDesc{"", type == SQLITE_INTEGER ? TColumn::Integer
                               : type == SQLITE_FLOAT ? TColumn::Float
                                                      : TColumn::Text};
      }
      out.Add(QString::fromUtf8(sqlite3_column_name(guard_.stmt, i)), *kind);
    }
    return out;
  }

  // The packet of the rows of the operator's companies; stopped at the deadline or when the
  // client goes away.
  QByteArray Read(const QSet<QByteArray>& companies, Clock::time_point deadline, int limitSeconds,
                  const TReportDefinition& definition) {
    struct TStop {
      Clock::time_point deadline;
      bool timedOut = false, gone = false;
      unsigned ticks = 0;
    } stop{deadline};
    sqlite3_progress_handler(
        guard_.db, 1000,
        [](void* p) -> int {
          auto& s = *static_cast<TStop*>(p);
          if (Clock::now() >= s.deadline) s.timedOut = true;
          // The client is asked less often than the clock: a poll is a system call.
          else if ((++s.ticks & 15) == 0 && ClientGone())
            s.gone = true;
          return s.timedOut || s.gone;
        },
        &stop);
    int rc = sqlite3_step(guard_.stmt);
    const TColumns columns = Columns(rc == SQLITE_ROW);
    CheckColumns(definition, columns);
    TPacketText out = columns.Writer();
    for (; rc == SQLITE_ROW; rc = sqlite3_step(guard_.stmt)) {
      const int c = columns.company;
      const QByteArray company = QByteArray::fromRawData(
          reinterpret_cast<const char*>(sqlite3_column_text(guard_.stmt, c)),
          sqlite3_column_bytes(guard_.stmt, c));
      if (companies.contains(company)) AppendSqliteRow(out, guard_.stmt, columns.kinds);
    }
    if (rc == SQLITE_INTERRUPT && (stop.timedOut || stop.gone)) Stopped(stop.gone, limitSeconds);
    if (rc != SQLITE_DONE)
      ctx_.Failed(QSqlError(QString(), QString::fromUtf8(sqlite3_errmsg(guard_.db)),
                            QSqlError::StatementError,
                            QString::number(sqlite3_extended_errcode(guard_.db))));
    return out.Finish();
  }

 private:
  // The authorizer on while this lives, and the statement finalized, on every way out of the
  // constructor too.
  struct TGuard {
    explicit TGuard(sqlite3* handle) : db(handle) {
      sqlite3_set_authorizer(db, Authorize, nullptr);
    }
    ~TGuard() {
      sqlite3_progress_handler(db, 0, nullptr, nullptr);
      sqlite3_finalize(stmt);
      sqlite3_set_authorizer(db, nullptr, nullptr);
    }
    TGuard(const TGuard&) = delete;
    TGuard& operator=(const TGuard&) = delete;
    sqlite3* db;
    sqlite3_stmt* stmt = nullptr;
  };
  TDbContext& ctx_;
  TGuard guard_;
};

// A read-only transaction that ends in a rollback: on SQLite with writes refused by the
// connection (inside the read transaction of the call when it has one), on PostgreSQL with
// the statement time limit, and any advisory lock a statement took let go of afterwards.
class TReadOnly {
 public:
  TReadOnly(TDbContext& ctx, int limitMs) : ctx_(ctx) {
    if (ctx.IsSQLite()) {
      own_ = sqlite3_get_autocommit(ctx.SqliteHandle()) != 0;
      if (own_) ctx.ExecDirect(QStringLiteral("BEGIN"));
      open_ = true;
      ctx.ExecDirect(QStringLiteral("PRAGMA query_only = 1"));
    } else {
      ctx.ExecDirect(QStringLiteral("BEGIN TRANSACTION READ ONLY"));
      own_ = open_ = true;
      ctx.ExecDirect(QStringLiteral("SET LOCAL statement_timeout = %1").arg(limitMs));
    }
  }
  ~TReadOnly() {
    if (!open_) return;
    try {
      if (own_) ctx_.ExecDirect(QStringLiteral("ROLLBACK"));
      if (ctx_.IsSQLite())
        ctx_.ExecDirect(QStringLiteral("PRAGMA query_only = 0"));
      else
        ctx_.ExecDirect(QStringLiteral("SELECT pg_advisory_unlock_all()"));
    } catch (const EPsError&) {
      // A connection that broke is opened again before its next call.
    }
  }
  TReadOnly(const TReadOnly&) = delete;
  TReadOnly& operator=(const TReadOnly&) = delete;

 private:
  TDbContext& ctx_;
  bool own_ = false;
  bool open_ = false;
};

// PostgreSQL: the statement sent with its values, its answer awaited in short waits so that
// a client that goes away cancels it; the time limit is the transaction's.
TPgResult PgReading(TDbContext& ctx, const TStatement& st, bool* cancelled) {
  pg_conn* pg = ctx.PgHandle();
  std::vector<QByteArray> texts;
  std::vector<const char*> pointers;
  for (const QVariant& v : st.values) texts.push_back(v.toString().toUtf8());
  for (size_t i = 0; i < st.values.size(); ++i)
    pointers.push_back(st.values[i].isNull() ? nullptr : texts[i].constData());
  const QByteArray sql = ToNumberedSql(st.sql).toUtf8();
  if (!PQsendQueryParams(pg, sql.constData(), int(pointers.size()), nullptr, pointers.data(),
                         nullptr, nullptr, 0))
    ctx.Failed(
        QSqlError(QString(), QString::fromUtf8(PQerrorMessage(pg)), QSqlError::ConnectionError));
  *cancelled = false;
  while (PQisBusy(pg)) {
    pollfd p{PQsocket(pg), POLLIN, 0};
    poll(&p, 1, 50);
    if (!PQconsumeInput(pg)) break;
    if (!*cancelled && ClientGone()) {
      char why[256];
      if (PGcancel* c = PQgetCancel(pg)) {
        PQcancel(c, why, sizeof why);
        PQfreeCancel(c);
      }
      *cancelled = true;
    }
  }
  TPgResult first(PQgetResult(pg));
  while (PGresult* more = PQgetResult(pg)) PQclear(more);
  return first;
}

QSet<QByteArray> CompaniesOf(TDbContext& ctx, const QString& operatorName) {
  QSet<QByteArray> out;
  TDbRows& q = ctx.Exec(QStringLiteral("SELECT CDEMPRESA FROM OPEREMPRESA WHERE NMOPERADOR = ?"),
                        {operatorName});
  while (q.Next()) out.insert(q.Value(0).toString().toUtf8());
  q.Finish();
  return out;
}

// The values of a call by parameter name, each as its declared type takes it; the
// operator's is the session's whatever came.
QVariantMap ValuesOf(const TReportDefinition& definition, const QJsonObject& given) {
  QVariantMap out;
  for (auto it = given.begin(); it != given.end(); ++it) {
    const QString name = it.key().toUpper();
    if (name == QLatin1String(report::kOperatorParam)) continue;
    const report::TParamDef* p = definition.Param(name);
    if (!p)
      throw ERpcError(rpc::kInvalidParams, QStringLiteral("O relatório %1 não tem o parâmetro %2.")
                                               .arg(definition.code, it.key().left(40)));
    const QJsonValue v = it.value();
    if (v.isNull()) continue;
    if (p->type == report::TParamType::Date) {
      if (!v.isDouble() || !IsoDay(v))
        throw ERpcError(
            rpc::kInvalidParams,
            QStringLiteral("O parâmetro %1 deve ser uma data (um dia no formato OLE).").arg(name));
      out.insert(name, v.toDouble());
    } else {
      if (!v.isString() || v.toString().size() > 100000)
        throw ERpcError(rpc::kInvalidParams,
                        QStringLiteral("O parâmetro %1 deve ser um texto.").arg(name));
      out.insert(name, v.toString());
    }
  }
  return out;
}

TReportDefinition Parse(const THeldReport& held) {
  try {
    return TReportDefinition::FromJson(held.json);
  } catch (const EPsError& e) {
    Refuse(e.message());
  }
}

std::optional<THeldReport> ShippedFile(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly) || f.size() > 4 * 1024 * 1024) return std::nullopt;
  THeldReport r;
  r.json = f.readAll();
  try {
    const TReportDefinition d = TReportDefinition::FromJson(r.json);
    r.code = d.code;
    r.title = d.title;
  } catch (const EPsError&) {
    return std::nullopt;
  }
  return r;
}

}  // namespace

TClientWatch::TClientWatch(std::function<bool()> gone) {
  t_gone = new std::function<bool()>(std::move(gone));
}

TClientWatch::~TClientWatch() {
  delete t_gone;
  t_gone = nullptr;
}

std::vector<THeldReport> TReports::Held() {
  std::map<QString, THeldReport> byCode;
  if (!options_.reportsDir.isEmpty()) {
    const QDir dir(options_.reportsDir);
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
      if (auto r = ShippedFile(dir.filePath(name))) byCode.emplace(r->code, *r);
  }
  TDbRows& q = ctx_.Exec(QStringLiteral("SELECT CDRELATORIO, DSDEFINICAO FROM RELATORIO"), {});
  while (q.Next()) {
    THeldReport r;
    r.code = q.Value(0).toString();
    r.json = q.Value(1).toString().toUtf8();
    r.installed = true;
    try {
      r.title = TReportDefinition::FromJson(r.json).title;
    } catch (const EPsError&) {
      r.title = r.code;  // refused with its reason when it is asked for
    }
    byCode[r.code] = r;
  }
  q.Finish();
  std::vector<THeldReport> out;
  for (auto& [code, r] : byCode) out.push_back(std::move(r));
  return out;
}

THeldReport TReports::Find(const QString& code) {
  for (THeldReport& r : Held())
    if (r.code == code) return std::move(r);
  throw ERpcError(
      rpc::kReportUnknown,
      QStringLiteral("O servidor de aplicação não tem a definição do relatório %1.").arg(code));
}

QStringList TReports::Check(const TReportDefinition& definition) {
  CheckText(definition.query);
  const TStatement st = Bound(definition, {}, QString());
  if (ctx_.IsSQLite()) {
    TSqliteReading reading(ctx_, st);
    const TColumns columns = reading.Columns(false);
    CheckColumns(definition, columns);
    return columns.names;
  }
  // Prepared unnamed and described, without running it.
  pg_conn* pg = ctx_.PgHandle();
  const QByteArray sql = ToNumberedSql(st.sql).toUtf8();
  TPgResult prepared(PQprepare(pg, "", sql.constData(), 0, nullptr));
  if (!prepared.Ok())
    Refuse(QStringLiteral("A consulta do relatório foi recusada pelo banco de dados: %1")
               .arg(prepared.Error().databaseText()));
  const TPgResult described(PQdescribePrepared(pg, ""));
  TColumns columns;
  for (int i = 0; i < described.ColumnCount(); ++i)
    columns.Add(described.ColumnName(i), PgKind(described, i));
  CheckColumns(definition, columns);
  return columns.names;
}

QByteArray TReports::ListPacket() {
  TPacketText out({{"CDRELATORIO", TColumn::Text, 20}, {"NMTITULO", TColumn::Text, 80}});
  for (const THeldReport& r : Held()) {
    const QByteArray code = r.code.toUtf8(), title = r.title.toUtf8();
    out.BeginRow();
    out.Text(code.constData(), code.size());
    out.Text(title.constData(), title.size());
    out.EndRow();
  }
  return out.Finish();
}

QByteArray TReports::DefinitionReply(const QString& code) {
  const THeldReport held = Find(code);
  const TReportDefinition definition = Parse(held);
  const QStringList fields = Check(definition);
  return QJsonDocument(QJsonObject{{QStringLiteral("definition"),
                                    QJsonDocument::fromJson(held.json).object()},
                                   {QStringLiteral("fields"), QJsonArray::fromStringList(fields)},
                                   {QStringLiteral("timeLimit"), options_.reportTimeLimitSeconds}})
      .toJson(QJsonDocument::Compact);
}

QByteArray TReports::Rows(const QString& code, const QJsonObject& values,
                          const QString& operatorName) {
  const TReportDefinition definition = Parse(Find(code));
  CheckText(definition.query);
  const TStatement st = Bound(definition, ValuesOf(definition, values), operatorName);
  const QSet<QByteArray> companies = CompaniesOf(ctx_, operatorName);
  const int limit = options_.reportTimeLimitSeconds;
  TReadOnly transaction(ctx_, limit * 1000);
  try {
    if (ctx_.IsSQLite()) {
      TSqliteReading reading(ctx_, st);
      return reading.Read(companies, Clock::now() + std::chrono::seconds(limit), limit, definition);
    }
    bool cancelled = false;
    const TPgResult r = PgReading(ctx_, st, &cancelled);
    if (!r.Ok()) {
      const QSqlError error = r.Error();
      // 57014: the statement was cancelled, by the time limit or for the client.
      if (error.nativeErrorCode() == QLatin1String("57014")) Stopped(cancelled, limit);
      // Class 42: the statement itself (syntax, a name, a right it lacks).
      if (error.nativeErrorCode().startsWith(QLatin1String("42")))
        Refuse(QStringLiteral("A consulta do relatório foi recusada pelo banco de dados: %1")
                   .arg(error.databaseText()));
      ctx_.Failed(error);
    }
    TColumns columns;
    for (int i = 0; i < r.ColumnCount(); ++i) columns.Add(r.ColumnName(i), PgKind(r, i));
    CheckColumns(definition, columns);
    TPacketText out = columns.Writer();
    for (int row = 0; row < r.RowCount(); ++row)
      if (companies.contains(QByteArray::fromRawData(r.Text(row, columns.company),
                                                     r.TextLength(row, columns.company))))
        AppendPgRow(out, r, row, columns.kinds);
    return out.Finish();
  } catch (const ERpcError& e) {
    if (e.code() != rpc::kReplyTooLarge) throw;
    throw ERpcError(rpc::kReplyTooLarge,
                    QStringLiteral("O relatório passaria do limite de %1 MiB das respostas do "
                                   "servidor de aplicação. Escolha um período menor ou menos "
                                   "fornecedores.")
                        .arg(options_.maxReportReplyBytes >> 20));
  }
}

QString InstallReport(TDbContext& ctx, const TServiceOptions& options, const QByteArray& json) {
  TReportDefinition definition;
  try {
    definition = TReportDefinition::FromJson(json);
  } catch (const EPsError& e) {
    throw EPsError(e.message());
  }
  static const QRegularExpression code(QStringLiteral("^[A-Za-z0-9_-]{1,20}$"));
  if (!code.match(definition.code).hasMatch())
    throw EPsError(QStringLiteral("O código do relatório \"%1\" deve ter de 1 a 20 letras sem "
                                  "acento, algarismos, \"_\" ou \"-\".")
                       .arg(definition.code));
  try {
    TReports(ctx, options).Check(definition);
  } catch (const ERpcError& e) {
    throw EPsError(e.message());
  }
  TTransaction tx(ctx);
  ctx.Exec(QStringLiteral("DELETE FROM RELATORIO WHERE CDRELATORIO = ?"), {definition.code})
      .Finish();
  ctx.Exec(QStringLiteral(
               "INSERT INTO RELATORIO (CDRELATORIO, DSDEFINICAO, DTINSTALACAO) VALUES (?, ?, ?)"),
           {definition.code, QString::fromUtf8(json),
            QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).left(23)})
      .Finish();
  tx.Commit();
  return definition.code;
}

bool RemoveReport(TDbContext& ctx, const QString& code) {
  const bool there =
      ctx.ScalarInt(QStringLiteral("SELECT COUNT(*) FROM RELATORIO WHERE CDRELATORIO = ?"),
                    {code}) > 0;
  if (there)
    ctx.Exec(QStringLiteral("DELETE FROM RELATORIO WHERE CDRELATORIO = ?"), {code}).Finish();
  return there;
}

QString ReportsText(TDbContext& ctx, const TServiceOptions& options) {
  QString out;
  for (const THeldReport& r : TReports(ctx, options).Held())
    out += QStringLiteral("%1  %2  (%3)\n")
               .arg(r.code.leftJustified(8), r.title,
                    r.installed ? QStringLiteral("instalada") : QStringLiteral("padrão"));
  return out.isEmpty() ? QStringLiteral("Nenhum relatório.\n") : out;
}

}  // namespace ps::server
