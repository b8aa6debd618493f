// Database addresses, named parameters and the look-up query on real SQLite and PostgreSQL.

#include "TestDatabase.h"
#include "common/Exceptions.h"
#include "db/Database.h"
#include "db/TADOIBQuery.h"

#include <QDateTime>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <limits>

namespace pstest {
namespace {

TEST(DbUrl, ReadsBothKindsAndRefusesTheRest) {
  const auto sqlite = ps::ParseDbUrl(QStringLiteral("sqlite:/tmp/a b.db"));
  ASSERT_TRUE(sqlite);
  EXPECT_TRUE(sqlite->isSQLite());
  EXPECT_EQ(sqlite->path, QStringLiteral("/tmp/a b.db"));

  const auto pg =
      ps::ParseDbUrl(QStringLiteral("postgresql://ana:s%40gredo@db.local:5433/prev?schema=loja_1"));
  ASSERT_TRUE(pg);
  EXPECT_EQ(pg->driverName(), QStringLiteral("QPSQL"));
  ASSERT_EQ(pg->hosts.size(), 1u);
  EXPECT_EQ(pg->hosts[0].name, QStringLiteral("db.local"));
  EXPECT_EQ(pg->hosts[0].port, 5433);
  EXPECT_EQ(pg->user, QStringLiteral("ana"));
  EXPECT_EQ(pg->password, QStringLiteral("s@gredo"));
  EXPECT_EQ(pg->database, QStringLiteral("prev"));
  EXPECT_EQ(pg->schema, QStringLiteral("loja_1"));
  EXPECT_FALSE(pg->Display().contains(QStringLiteral("gredo")));
  EXPECT_EQ(ps::ParseDbUrl(QStringLiteral("postgresql://h/db"))->hosts[0].port, 5432);

  for (const char* bad :
       {"mysql://h/db", "sqlite:", "postgresql://h/", "postgresql:///db",
        "postgresql://h/db?schema=a;b", "postgresql://h/db?schema=a\"b", "", "postgresql://a,/db",
        "postgresql://a:5432,:5433/db", "postgresql://a,b:porta/db", "postgresql://u@a,b@c/db",
        "postgresql://a,b/db?target_session_attrs=read-write%20port=1",
        "postgresql://a,b/db?target_session_attrs=primario"}) {
    QString error;
    EXPECT_FALSE(ps::ParseDbUrl(QString::fromLatin1(bad), &error)) << bad;
    EXPECT_FALSE(error.isEmpty()) << bad;
  }
}

// Several hosts, tried in order by libpq: the servers of a replicated cluster, the first
// that takes writes chosen by target_session_attrs.
TEST(DbUrl, ReadsAListOfHostsWithTheirPorts) {
  const struct {
    const char* url;
    std::vector<std::pair<const char*, int>> hosts;
    const char* attrs;
    const char* display;
  } cases[] = {
      {"postgresql://srv@10.0.0.21:5432,10.0.0.22:5433/prevsaida?target_session_attrs=read-write",
       {{"10.0.0.21", 5432}, {"10.0.0.22", 5433}},
       "read-write",
       "postgresql://srv@10.0.0.21:5432,10.0.0.22:5433/prevsaida?target_session_attrs=read-write"},
      {"postgres://srv:segredo@pg-a,pg-b:6432,[::1]/"
       "prevsaida?schema=loja&target_session_attrs=primary",
       {{"pg-a", 5432}, {"pg-b", 6432}, {"::1", 5432}},
       "primary",
       "postgresql://srv@pg-a:5432,pg-b:6432,::1:5432/prevsaida?schema=loja&target_session_attrs="
       "primary"},
      {"postgresql://pg-a/prevsaida", {{"pg-a", 5432}}, "", "postgresql://pg-a:5432/prevsaida"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    QString error;
    const auto url = ps::ParseDbUrl(QString::fromLatin1(c.url), &error);
    ASSERT_TRUE(url) << error.toStdString();
    ASSERT_EQ(url->hosts.size(), c.hosts.size());
    for (size_t i = 0; i < c.hosts.size(); ++i) {
      EXPECT_EQ(url->hosts[i].name, QString::fromLatin1(c.hosts[i].first));
      EXPECT_EQ(url->hosts[i].port, c.hosts[i].second);
    }
    EXPECT_EQ(url->targetSessionAttrs, QString::fromLatin1(c.attrs));
    EXPECT_EQ(url->database, QStringLiteral("prevsaida"));
    EXPECT_EQ(url->Display(), QString::fromLatin1(c.display));
  }
}

// libpq gets the list: a first host that refuses is passed over, and the session
// attribute decides which server is taken.
TEST(DbUrl, OnPostgreSQLTheFirstHostThatAnswersAndMatchesIsTaken) {
  const QString env = qEnvironmentVariable("PREVSAIDA_TEST_PG_URL");
  if (env.isEmpty()) GTEST_SKIP() << "PREVSAIDA_TEST_PG_URL is not set";
  ps::TDbUrl url = *ps::ParseDbUrl(env);
  url.hosts.insert(url.hosts.begin(), ps::TDbHost{QStringLiteral("127.0.0.1"), 1});
  url.targetSessionAttrs = QStringLiteral("read-write");
  {
    QSqlDatabase db = ps::OpenDatabase(url, QStringLiteral("severalHosts"));
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT pg_is_in_recovery()")) && q.next());
    EXPECT_FALSE(q.value(0).toBool());
  }
  // The test server takes writes, so no host of the list is a standby.
  url.targetSessionAttrs = QStringLiteral("standby");
  EXPECT_THROW(ps::OpenDatabase(url, QStringLiteral("severalHosts")), ps::EPsError);
  QSqlDatabase::removeDatabase(QStringLiteral("severalHosts"));
}

// Options the address carries reach libpq, or are refused: none is dropped unseen, and a
// password in an option is a password.
TEST(DbUrl, LibpqOptionsAreTakenCheckedOrRefused) {
  QString error;
  const auto url = ps::ParseDbUrl(
      QStringLiteral("postgresql://srv@h/db?sslmode=verify-full&sslrootcert=/etc/ssl/o%20ca.pem"
                     "&connect_timeout=3&application_name=prevsaida"),
      &error);
  ASSERT_TRUE(url) << error.toStdString();
  EXPECT_EQ(url->options,
            (std::vector<std::pair<QString, QString>>{{"sslmode", "verify-full"},
                                                      {"sslrootcert", "/etc/ssl/o ca.pem"},
                                                      {"connect_timeout", "3"},
                                                      {"application_name", "prevsaida"}}));
  EXPECT_EQ(url->Display(),
            QStringLiteral("postgresql://srv@h:5432/db?sslmode=verify-full&sslrootcert=/etc/ssl/o "
                           "ca.pem&connect_timeout=3&application_name=prevsaida"));
  const auto withPassword = ps::ParseDbUrl(QStringLiteral("postgresql://srv@h/db?password=s%3Bx"));
  ASSERT_TRUE(withPassword);
  EXPECT_EQ(withPassword->password, QStringLiteral("s;x"));
  EXPECT_FALSE(withPassword->Display().contains(QStringLiteral("s;x")));

  struct Case {
    const char* url;
    const char* said;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"postgresql://h/db?sslmod=require", "Opção desconhecida"},
           {"postgresql://h/db?options=-c%20x=1", "Opção desconhecida"},
           {"postgresql://h/db?host=outro", "Opção desconhecida"},
           {"postgresql://h/db?sslmode=sempre", "verify-full"},
           {"postgresql://h/db?sslmode=", "sslmode"},
           {"postgresql://h/db?connect_timeout=dez", "connect_timeout"},
           {"postgresql://h/db?sslmode=require&sslmode=disable", "repetida"},
           {"postgresql://h/db?sslrootcert=a%3Bb", "sslrootcert"},
           {"postgresql://u:x@h/db?password=y", "duas vezes"}}) {
    QString why;
    EXPECT_FALSE(ps::ParseDbUrl(QString::fromLatin1(c.url), &why)) << c.url;
    EXPECT_TRUE(why.contains(QString::fromUtf8(c.said))) << c.url << ": " << why.toStdString();
  }
}

// libpq honours them: a test server without TLS refuses a connection that requires it, and
// takes one that does not.
TEST(DbUrl, OnPostgreSQLTheSslModeIsHonoured) {
  const QString env = qEnvironmentVariable("PREVSAIDA_TEST_PG_URL");
  if (env.isEmpty()) GTEST_SKIP() << "PREVSAIDA_TEST_PG_URL is not set";
  const QString glue = env.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?");
  EXPECT_THROW(
      ps::OpenDatabase(env + glue + QStringLiteral("sslmode=require"), QStringLiteral("ssl")),
      ps::EPsError);
  {
    QSqlDatabase db =
        ps::OpenDatabase(env + glue + QStringLiteral("sslmode=disable&application_name=ps%20t"),
                         QStringLiteral("ssl"));
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("SHOW application_name")) && q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("ps t"));
  }
  QSqlDatabase::removeDatabase(QStringLiteral("ssl"));
}

TEST(PositionalSql, EveryOccurrenceIsItsOwnPlaceholder) {
  struct Case {
    const char* sql;
    const char* positional;
    QStringList names;
  };
  const std::vector<Case> cases = {
      {"((CDEMPRESA = :P_CDEMPRESA) OR (:P_TCDEMPRESA = 'T') )",
       "((CDEMPRESA = ?) OR (? = 'T') )",
       {"P_CDEMPRESA", "P_TCDEMPRESA"}},
      {"A = :p_x OR B = :P_X", "A = ? OR B = ?", {"P_X", "P_X"}},
      {"A = ':P_NOT' AND B = 'it''s :P_NOT' AND C = :P_Y",
       "A = ':P_NOT' AND B = 'it''s :P_NOT' AND C = ?",
       {"P_Y"}},
      {"A::text = :P_Y", "A::text = ?", {"P_Y"}},
      {"\"X:P\" = 1 -- :P_C\nAND D = :P_D", "\"X:P\" = 1 -- :P_C\nAND D = ?", {"P_D"}},
      {"T = '10:30' AND :1", "T = '10:30' AND :1", {}},
  };
  for (const Case& c : cases) {
    const ps::TPositionalSql out = ps::ToPositionalSql(QString::fromLatin1(c.sql));
    EXPECT_EQ(out.sql, QString::fromLatin1(c.positional)) << c.sql;
    EXPECT_EQ(out.names, c.names) << c.sql;
  }
}

TEST(NumberedSql, QuestionMarksOutsideQuotesAndCommentsAreNumberedInOrder) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"A = ? AND B IN (?, ?)", "A = $1 AND B IN ($2, $3)"},
      {"A = '?' AND B = 'it''s ?' AND C = ?", "A = '?' AND B = 'it''s ?' AND C = $1"},
      {"\"X?\" = ? -- ?\nAND D::date = ?", "\"X?\" = $1 -- ?\nAND D::date = $2"},
      {"SELECT 1", "SELECT 1"},
  };
  for (const auto& [sql, numbered] : cases)
    EXPECT_EQ(ps::ToNumberedSql(QString::fromLatin1(sql)), QString::fromLatin1(numbered)) << sql;
}

class Lookup : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    db_ = std::make_unique<TTestDatabase>(GetParam());
    if (!db_->available()) GTEST_SKIP() << "PREVSAIDA_TEST_PG_URL is not set";
    // The registers are made by the database's owner; the look-ups read them as a clerk.
    ps::OpenDBGeral(db_->url());
    QSqlQuery q(ps::dtmDBGeral());
    ASSERT_TRUE(q.exec(QStringLiteral(
        "CREATE TABLE EMPRESA (CDEMPRESA VARCHAR(2) PRIMARY KEY, NMEMPRESA VARCHAR(40))")));
    ASSERT_TRUE(q.exec(
        QStringLiteral("INSERT INTO EMPRESA VALUES ('01', 'Um'), ('02', 'Dois'), ('03', 'Três')")));
    ASSERT_TRUE(q.exec(QStringLiteral(
        "CREATE TABLE FORNECEDOR (CDFORNECED VARCHAR(21) PRIMARY KEY, NRINSJURFORN VARCHAR(20),"
        " NMRAZSOCFORN VARCHAR(40), IDTPIJURFORN VARCHAR(1), DTCADASTRO DATE, VRLIMITE DOUBLE "
        "PRECISION)")));
    ASSERT_TRUE(q.exec(QStringLiteral(
        "INSERT INTO FORNECEDOR VALUES ('A1', '11222333000181', 'Alfa', 'J', '2024-01-15', 10.5),"
        " ('B2', '12345678909', 'Beto', 'F', NULL, NULL)")));
    q = QSqlQuery();
    ps::OpenDBGeral(db_->ClerkUrl());
    qryEmpresa.SQL =
        QStringList{QStringLiteral("SELECT CDEMPRESA, NMEMPRESA FROM EMPRESA"),
                    QStringLiteral("WHERE ((CDEMPRESA = :P_CDEMPRESA) OR (:P_TCDEMPRESA = 'T') )"),
                    QStringLiteral("ORDER BY CDEMPRESA")};
  }
  void TearDown() override {
    qryEmpresa.Close();
    ps::CloseDBGeral();
    db_.reset();
  }
  QStringList codes(ps::TADOIBQuery& q, const char* field) {
    QStringList out;
    for (q.Query().First(); !q.Query().Eof(); q.Query().Next())
      out << q.Query().FieldByName(QString::fromLatin1(field)).AsString();
    return out;
  }
  std::unique_ptr<TTestDatabase> db_;
  ps::TADOIBQuery qryEmpresa{QStringLiteral("qryEmpresa")};
};

TEST_P(Lookup, BoundParametersSelectOneOrEveryRow) {
  struct Case {
    QString code, all;
    QStringList expected;
  };
  const std::vector<Case> cases = {
      {QStringLiteral("02"), QString(), {"02"}},
      {QString(), QStringLiteral("T"), {"01", "02", "03"}},
      {QStringLiteral("09"), QString(), {}},
      {QStringLiteral("0' OR '1'='1"), QString(), {}},
      {QStringLiteral("01'; DROP TABLE EMPRESA; --"), QString(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code.toStdString());
    qryEmpresa.Close();
    qryEmpresa.ParamByName(QStringLiteral("P_CDEMPRESA")).SetAsString(c.code);
    qryEmpresa.ParamByName(QStringLiteral("P_TCDEMPRESA")).SetAsString(c.all);
    qryEmpresa.Open();
    EXPECT_TRUE(qryEmpresa.Active());
    EXPECT_EQ(qryEmpresa.IsEmpty(), c.expected.isEmpty());
    EXPECT_EQ(codes(qryEmpresa, "CDEMPRESA"), c.expected);
  }
  EXPECT_EQ(qryEmpresa.ParamByName(QStringLiteral("p_cdempresa")).AsString(), cases.back().code);
  EXPECT_THROW(qryEmpresa.ParamByName(QStringLiteral("P_NADA")), ps::EDatabaseError);
  // The same parameter twice in one statement.
  ps::TADOIBQuery twice(QStringLiteral("qryTwice"));
  twice.SQL = QStringLiteral(
      "SELECT CDEMPRESA FROM EMPRESA WHERE CDEMPRESA = :P_C OR NMEMPRESA = :P_C ORDER BY 1");
  twice.ParamByName(QStringLiteral("P_C")).SetAsString(QStringLiteral("Dois"));
  twice.Open();
  EXPECT_EQ(codes(twice, "CDEMPRESA"), QStringList{"02"});
  qryEmpresa.Close();
  EXPECT_FALSE(qryEmpresa.Active());
  EXPECT_TRUE(qryEmpresa.IsEmpty());
}

TEST_P(Lookup, DeclaredFieldsKeepTheirSettingsAndOthersComeFromTheColumns) {
  ps::TADOIBQuery qryFornecedor(QStringLiteral("qryFornecedor"));
  ps::TClientDataSet& ds = qryFornecedor.Query();
  ps::TField& ins = ds.AddField(QStringLiteral("NRINSJURFORN"), ps::TFieldType::ftString, 20);
  ins.DisplayLabel = QStringLiteral("Inscrição");
  ins.OnGetText = [](ps::TField& f, QString& text, bool) {
    text = QStringLiteral("[") + f.AsString() + QStringLiteral("]");
  };
  ds.AddField(QStringLiteral("CDFORNECED"), ps::TFieldType::ftString, 21).Visible = false;
  ds.AddField(QStringLiteral("DTCADASTRO"), ps::TFieldType::ftDateTime);
  qryFornecedor.SQL = QStringLiteral(
      "SELECT NRINSJURFORN, NMRAZSOCFORN, CDFORNECED, IDTPIJURFORN, DTCADASTRO FROM FORNECEDOR"
      " WHERE ((NRINSJURFORN = :P_NRINSJURFORN) OR  (:P_TNRINSJURFORN ='T')) ORDER BY "
      "NRINSJURFORN");
  qryFornecedor.ParamByName(QStringLiteral("P_TNRINSJURFORN")).SetAsString(QStringLiteral("T"));
  qryFornecedor.Open();
  ASSERT_EQ(ds.FieldCount(), 3);
  EXPECT_EQ(ds.RecordCount(), 2);
  EXPECT_EQ(ds.FieldByName(QStringLiteral("NRINSJURFORN")).DisplayText(),
            QStringLiteral("[11222333000181]"));
  EXPECT_FALSE(ds.FieldByName(QStringLiteral("CDFORNECED")).Visible);
  EXPECT_EQ(ds.FieldByName(QStringLiteral("DTCADASTRO")).AsDateTime(), 45306.0);  // 2024-01-15
  ds.Next();
  EXPECT_EQ(ds.FieldByName(QStringLiteral("CDFORNECED")).AsString(), QStringLiteral("B2"));
  EXPECT_TRUE(ds.FieldByName(QStringLiteral("DTCADASTRO")).IsNull());

  // Without declarations the fields are the columns, read-only.
  ps::TADOIBQuery plain(QStringLiteral("qryPlain"));
  plain.SQL = QStringLiteral("SELECT CDFORNECED, VRLIMITE FROM FORNECEDOR WHERE CDFORNECED = :P_C");
  plain.ParamByName(QStringLiteral("P_C")).SetAsString(QStringLiteral("A1"));
  plain.Open();
  ASSERT_EQ(plain.Query().FieldCount(), 2);
  EXPECT_EQ(plain.Query().Fields(0).FieldName(), QStringLiteral("CDFORNECED"));
  EXPECT_TRUE(plain.Query().Fields(0).ReadOnly);
  EXPECT_DOUBLE_EQ(plain.Query().FieldByName(QStringLiteral("VRLIMITE")).AsFloat(), 10.5);
}

TEST_P(Lookup, FailuresAreClearAndKeepTheRows) {
  qryEmpresa.ParamByName(QStringLiteral("P_TCDEMPRESA")).SetAsString(QStringLiteral("T"));
  qryEmpresa.Open();
  ps::TADOIBQuery broken(QStringLiteral("qryBroken"));
  broken.SQL = QStringLiteral("SELECT NADA FROM EMPRESA");
  EXPECT_THROW(broken.Open(), ps::EDatabaseError);
  // A declared field the statement does not return.
  ps::TADOIBQuery missing(QStringLiteral("qryMissing"));
  missing.Query().AddField(QStringLiteral("NMFANTFORN"), ps::TFieldType::ftString, 40);
  missing.SQL = QStringLiteral("SELECT CDEMPRESA FROM EMPRESA");
  EXPECT_THROW(missing.Open(), ps::EDatabaseError);
  // Without its connection the query refuses to open and keeps the rows it had.
  ps::CloseDBGeral();
  EXPECT_THROW(qryEmpresa.Open(), ps::EDatabaseError);
  EXPECT_TRUE(qryEmpresa.Active());
  EXPECT_EQ(codes(qryEmpresa, "CDEMPRESA"), (QStringList{"01", "02", "03"}));
}

TEST_P(Lookup, ValuesAreBoundAsTheyAreAndNeverWrittenIntoTheStatement) {
  const QStringList texts = {
      QStringLiteral("O'Brien"),       QStringLiteral("\\'; --"), QStringLiteral("$1"),
      QStringLiteral("E'\\047'"),      QStringLiteral(":P_V ?"),  QStringLiteral("ação 漢字 😀"),
      QString(2000, QLatin1Char('\''))};
  ps::TADOIBQuery echo(QStringLiteral("qryEcho"));
  echo.SQL = QStringLiteral("SELECT CAST(:P_V AS VARCHAR(4000)) AS V, CAST(:P_N AS BIGINT) AS N");
  for (const QString& t : texts) {
    echo.ParamByName(QStringLiteral("P_V")).SetAsString(t);
    echo.ParamByName(QStringLiteral("P_N")).Value = std::numeric_limits<qint64>::min();
    QStringList columns;
    std::vector<QVariantList> rows;
    echo.ForEachRow(columns, [&](QVariantList&& row) { rows.push_back(std::move(row)); });
    EXPECT_EQ(columns, (QStringList{"V", "N"}));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].toString(), t);
    EXPECT_EQ(rows[0][1].toLongLong(), std::numeric_limits<qint64>::min());
  }
  if (GetParam() != "postgresql") return;
  // The statement PostgreSQL records as running holds placeholders, not the values.
  ps::TADOIBQuery running(QStringLiteral("qryRunning"));
  running.SQL = QStringLiteral(
      "SELECT query FROM pg_stat_activity WHERE pid = pg_backend_pid() AND :P_M <> 'x'");
  running.ParamByName(QStringLiteral("P_M")).SetAsString(QStringLiteral("marca-d'água"));
  running.Open();
  const QString text = running.Query().Fields(0).AsString();
  EXPECT_TRUE(text.contains(QStringLiteral("$1 <> 'x'"))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("marca"))) << text.toStdString();
}

TEST_P(Lookup, PostgreSQLColumnsComeAsTheirOwnTypes) {
  if (GetParam() != "postgresql") GTEST_SKIP() << "PostgreSQL only";
  ps::TADOIBQuery typed(QStringLiteral("qryTyped"));
  typed.SQL = QStringLiteral(
      "SELECT CAST('2024-01-15 10:30:05.25' AS TIMESTAMP) AS TS,"
      " CAST('2024-01-15 10:30:05+00' AS TIMESTAMPTZ) AS TZ, CAST('1.25' AS NUMERIC) AS NU,"
      " CAST(:P_B AS BOOLEAN) AS BO, CAST(7 AS SMALLINT) AS SM, CAST(NULL AS DATE) AS DN,"
      " CAST('Infinity' AS DOUBLE PRECISION) AS INF, CAST('x' AS CHAR(3)) AS CH");
  typed.ParamByName(QStringLiteral("P_B")).Value = true;
  QStringList columns;
  std::vector<QVariantList> rows;
  typed.ForEachRow(columns, [&](QVariantList&& row) { rows.push_back(std::move(row)); });
  ASSERT_EQ(rows.size(), 1u);
  const QVariantList& r = rows[0];
  EXPECT_EQ(r[0].toDateTime(), QDateTime(QDate(2024, 1, 15), QTime(10, 30, 5, 250)));
  EXPECT_EQ(r[1].toDateTime().toUTC(), QDateTime(QDate(2024, 1, 15), QTime(10, 30, 5), Qt::UTC));
  EXPECT_EQ(r[2].metaType().id(), QMetaType::Double);
  EXPECT_EQ(r[2].toDouble(), 1.25);
  EXPECT_EQ(r[3].metaType().id(), QMetaType::Bool);
  EXPECT_TRUE(r[3].toBool());
  EXPECT_EQ(r[4].toInt(), 7);
  EXPECT_TRUE(r[5].isNull());
  EXPECT_EQ(r[5].metaType().id(), QMetaType::QDate);
  EXPECT_EQ(r[6].toDouble(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(r[7].toString(), QStringLiteral("x  "));
  // Declared sizes reach the dataset's fields.
  ps::TADOIBQuery sized(QStringLiteral("qrySized"));
  sized.SQL = QStringLiteral("SELECT CDEMPRESA, NMEMPRESA FROM EMPRESA ORDER BY 1");
  sized.Open();
  EXPECT_EQ(sized.Query().FieldByName(QStringLiteral("CDEMPRESA")).Size(), 2);
  EXPECT_EQ(sized.Query().FieldByName(QStringLiteral("NMEMPRESA")).Size(), 40);
}

INSTANTIATE_TEST_SUITE_P(Backends, Lookup, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace pstest
