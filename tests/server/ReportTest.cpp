// Reports read by the server: only the definitions it holds, only the rows of the caller's
// companies, one SELECT that reads none of the server's tables, in a read-only transaction
// under the time limit, stopped when its client goes away. On SQLite and PostgreSQL, against
// the real server on loopback.

#include "ServerFixture.h"
#include "TestPackets.h"
#include "rpc/Envelope.h"
#include "server/Reports.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

#include <boost/asio.hpp>

#include <set>

namespace pstest {
namespace {

// Parses the file afresh at each call, so callers may change their copy. A function that returns a
// value can't use ASSERT: if the file doesn't open, the failure is recorded and the result is an
// empty object.
QJsonObject Shipped() {
  QFile f(QDir(QStringLiteral(PS_SHIPPED_REPORTS)).filePath(QStringLiteral("TSR013.json")));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return QJsonDocument::fromJson(f.readAll()).object();
}

// TSR013 with another query (of the same columns unless said) and code.
QByteArray Variant(const QString& query, const QString& code = QStringLiteral("TSR013")) {
  // Code and query alone are replaced; the parameters, columns and title stay those of TSR013, so
  // a query put here must still fit them.
  QJsonObject o = Shipped();
  o["code"] = code;
  // The query is stored as an array of its lines, each with its leading spaces, so a test can look
  // for one whole line in the definition that comes back.
  o["query"] = QJsonArray::fromStringList(query.split(u'\n'));
  return QJsonDocument(o).toJson();
}

// A definition of one column, the company, for queries that are about something else.
QByteArray CompanyOnly(const QString& code, const QString& query) {
  // Here the query is one string, where Variant writes an array of lines. No parameters are
  // declared, so calls for such a report send an empty object as the values.
  QJsonObject o{{"format", "prevsaida-report"},
                {"version", 1},
                {"code", code},
                {"title", "Teste"},
                {"query", query},
                {"columns", QJsonArray{QJsonObject{{"field", "CDEMPRESA"}}}}};
  return QJsonDocument(o).toJson();
}

// Gives the seven columns of TSR013 in the same order and names no operator, so nothing in the
// query itself keeps other companies' rows out. The supplier parameters stay declared in the
// definition though this text doesn't use them.
const QString kNoJoin = QStringLiteral(
    "SELECT P.CDEMPRESA, E.NMEMPRESA, P.DTPREVSAIDA, F.NRINSJURFORN, F.IDTPIJURFORN,\n"
    "       F.NMRAZSOCFORN, P.VRPREVSAIDA\n"
    "  FROM PREVSAIDA P\n"
    "  JOIN EMPRESA E ON E.CDEMPRESA = P.CDEMPRESA\n"
    "  JOIN FORNECEDOR F ON F.CDFORNECED = P.CDFORNECED\n"
    " WHERE P.DTPREVSAIDA BETWEEN :P_DTINI AND :P_DTFIM\n"
    " ORDER BY P.CDEMPRESA, P.DTPREVSAIDA");

// Each test starts with the entries seeded and a server running over the shipped reports with a
// limit of 30 seconds. Installing goes straight to the database context, reading goes through the
// server, and both use the same options_.
class Reports : public ServerTest {
 protected:
  // A skip in the base SetUp returns from that function alone, so IsSkipped must be asked here
  // before the database is touched. The directory has to be in options_ before Start hands them to
  // the server.
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped()) return;
    SeedEntries();
    options_.reportsDir = QStringLiteral(PS_SHIPPED_REPORTS);
    Start(30);
  }
  // May be called again within a test to get a server with another limit; options_ keeps the
  // reports directory between calls. The log is attached to the config before StartServer is given
  // it.
  void Start(int limitSeconds) {
    options_.reportTimeLimitSeconds = limitSeconds;
    ps::server::TServerConfig config;
    config.service = options_;
    log_.Attach(config);
    StartServer(config);
  }
  // January for the session's operator with an empty supplier list. On the seeded entries the
  // tests expect five rows from it, so it also serves to show that the server still answers
  // normally.
  QJsonObject January(const QString& code = QStringLiteral("TSR013")) {
    return Call(QStringLiteral("GetRelatorio"), {code, QJsonObject{{"P_DTINI", kJan1},
                                                                   {"P_DTFIM", kJan31},
                                                                   {"P_CDFORNECED", ""},
                                                                   {"P_TCDFORNECED", "T"}}});
  }
  // The companies of a reading's rows, each once, and the sum of its amounts.
  static std::set<QString> Companies(const QJsonObject& reply) {
    // Takes the company from column 0, so a query read this way must select CDEMPRESA first. Five
    // rows of companies 01 and 02 give a set of two.
    std::set<QString> out;
    for (const QJsonValue& row : reply["result"]["data"]["rows"].toArray())
      out.insert(row.toArray()[0].toString());
    return out;
  }
  // Returns the refusal's text, or an empty string when the definition was accepted. An exception
  // of another type isn't caught and fails the test.
  QString Install(const QByteArray& json) {
    try {
      ps::server::InstallReport(*ctx_, options_, json);
    } catch (const ps::EPsError& e) {
      return e.message();
    }
    return {};
  }
  // An answer without an error gives an empty string, as Qt yields undefined for a missing key.
  QString Message(const QJsonObject& reply) { return reply["error"]["message"].toString(); }
  // T_LENTO: a reading that would take minutes (SQLite counts, PostgreSQL sleeps).
  QString InstallSlow() {
    // The SQLite count runs from 1 to 2000000000 and no value is below 0, so no row comes out
    // before the whole count is done. PostgreSQL sleeps 600 seconds. Both have a CDEMPRESA column
    // and read no table but EMPRESA, so they pass the check at installation.
    return Install(CompanyOnly(
        QStringLiteral("T_LENTO"),
        backend() == "sqlite"
            ? QStringLiteral("WITH RECURSIVE C(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM C "
                             "WHERE X < 2000000000) SELECT E.CDEMPRESA FROM EMPRESA E, C "
                             "WHERE C.X < 0")
            : QStringLiteral("SELECT E.CDEMPRESA FROM EMPRESA E, (SELECT pg_sleep(600)) S")));
  }

  // Shared by Start and Install, so a definition is checked under the same options the server runs
  // with.
  ps::server::TServiceOptions options_;
  // Holds the server's call lines; the test of the closed connection has no reply to look at and
  // learns the outcome from here.
  TCallLog log_;
};

TEST_P(Reports, TheListAndTheDefinitionAreTheServersOwn) {
  const QJsonArray list = Rows(QStringLiteral("GetRelatorios"), {});
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list[0].toArray(), (QJsonArray{"TSR013", "Previsão de Saída"}));

  const QJsonObject reply = Call(QStringLiteral("GetDefRelatorio"), {"TSR013"});
  const QJsonObject result = reply["result"].toObject();
  EXPECT_EQ(result["definition"].toObject(), Shipped());
  // The field names come in the order of the query's columns, the same order as the cells of a
  // row.
  EXPECT_EQ(result["fields"].toArray(),
            (QJsonArray{"CDEMPRESA", "NMEMPRESA", "DTPREVSAIDA", "NRINSJURFORN", "IDTPIJURFORN",
                        "NMRAZSOCFORN", "VRPREVSAIDA"}));
  // The 30 is the limit SetUp passed to Start.
  EXPECT_EQ(result["timeLimit"].toInt(), 30);

  // An unknown code, then two spellings that look like paths to the report that does exist: a code
  // must not be resolved as a file name.
  for (const char* code : {"TSR999", "../reports/TSR013", "TSR013.json"}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(ErrorCode(Call(QStringLiteral("GetDefRelatorio"), {code})), ps::rpc::kReportUnknown);
    EXPECT_EQ(ErrorCode(Call(QStringLiteral("GetRelatorio"), {code, QJsonObject{}})),
              ps::rpc::kReportUnknown);
  }
}

// ana may use 01 and 02: company 03's entry of January never comes, whatever the operator
// the values name.
TEST_P(Reports, TheRowsAreTheCallersCompaniesAndTheOperatorIsTheSessions) {
  const QJsonObject reply = January();
  ASSERT_TRUE(reply.contains("result")) << QJsonDocument(reply).toJson().toStdString();
  const QJsonObject packet = reply["result"]["data"].toObject();
  // Positions 2, 5 and 6 are those of the field list: the types must come out alike on both
  // databases.
  EXPECT_EQ(packet["fields"].toArray()[2].toObject(), desc("DTPREVSAIDA", "datetime"));
  EXPECT_EQ(packet["fields"].toArray()[5].toObject(), desc("NMRAZSOCFORN", "string", 40));
  EXPECT_EQ(packet["fields"].toArray()[6].toObject(), desc("VRPREVSAIDA", "float"));
  const QJsonArray rows = packet["rows"].toArray();
  ASSERT_EQ(rows.size(), 5);
  EXPECT_EQ(rows[0].toArray()[2], kJan1);
  double sum = 0;
  for (const QJsonValue& r : rows) sum += r.toArray()[6].toDouble();
  // The five amounts add up to 460.74. EXPECT_DOUBLE_EQ allows for the rounding that differs with
  // the order of adding.
  EXPECT_DOUBLE_EQ(sum, 100.0 + 200.5 + 50.25 + 10.0 + 99.99);
  EXPECT_EQ(Companies(reply), (std::set<QString>{"01", "02"}));

  // P_NMOPERADOR is not refused as an unknown parameter, but its value has no effect: the rows
  // equal those of January(). Leaving out P_CDFORNECED also gives the same rows as sending it
  // empty.
  const QJsonObject other =
      Call(QStringLiteral("GetRelatorio"), {"TSR013", QJsonObject{{"P_DTINI", kJan1},
                                                                  {"P_DTFIM", kJan31},
                                                                  {"P_TCDFORNECED", "T"},
                                                                  {"P_NMOPERADOR", "outro"}}});
  EXPECT_EQ(other["result"]["data"]["rows"].toArray(), rows);

  // The picked suppliers are bound one by one.
  const QJsonObject picked = Call(
      QStringLiteral("GetRelatorio"),
      {"TSR013", QJsonObject{{"P_DTINI", kJan1}, {"P_DTFIM", kJan31}, {"P_CDFORNECED", "S2,S3"}}});
  // Bound as one text, "S2,S3" would equal no supplier's code; split at the comma, it keeps two of
  // the five rows.
  EXPECT_EQ(picked["result"]["data"]["rows"].toArray().size(), 2);

  // Every case names a report that exists, so the error can come from the values alone. The last
  // shows that the values must be sent even when there are none to give.
  const struct {
    const char* name;
    QJsonArray params;
  } bad[] = {{"no such parameter", {"TSR013", QJsonObject{{"P_OUTRO", "x"}}}},
             {"a date that is a text", {"TSR013", QJsonObject{{"P_DTINI", "01/01/2024"}}}},
             {"a date with a fraction", {"TSR013", QJsonObject{{"P_DTINI", 45292.5}}}},
             {"a list that is a number", {"TSR013", QJsonObject{{"P_CDFORNECED", 7}}}},
             {"values that are no object", {"TSR013", QJsonArray{}}},
             {"no values", {"TSR013"}}};
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorCode(Call(QStringLiteral("GetRelatorio"), c.params)), ps::rpc::kInvalidParams);
  }
}

// An administrator's definition of TSR013 without the company join takes the shipped one's
// place; it still gives only the caller's companies.
TEST_P(Reports, ADefinitionWithoutTheCompanyJoinStillGivesOnlyTheCallersCompanies) {
  ASSERT_EQ(Install(Variant(kNoJoin)), QString());
  const QJsonObject list = Call(QStringLiteral("GetDefRelatorio"), {"TSR013"});
  // The line comes from kNoJoin, which proves that the installed definition is the one served.
  EXPECT_TRUE(list["result"]["definition"]["query"].toArray().contains(
      QStringLiteral(" WHERE P.DTPREVSAIDA BETWEEN :P_DTINI AND :P_DTFIM")));
  const QJsonObject reply = January();
  ASSERT_TRUE(reply.contains("result")) << QJsonDocument(reply).toJson().toStdString();
  // The same five rows as the shipped query gives: the limit to the caller's companies comes from
  // the server, not from the join.
  EXPECT_EQ(reply["result"]["data"]["rows"].toArray().size(), 5);
  EXPECT_EQ(Companies(reply), (std::set<QString>{"01", "02"}));
  // The first call removes the installed definition; the second finds none left under that code,
  // and the shipped one doesn't count as removed.
  EXPECT_TRUE(ps::server::RemoveReport(*ctx_, QStringLiteral("TSR013")));
  EXPECT_FALSE(ps::server::RemoveReport(*ctx_, QStringLiteral("TSR013")));
}

// A definition that reads the history gets the history of the caller's companies alone.
TEST_P(Reports, AHistoryReportGivesOnlyTheCallersCompaniesHistory) {
  // Four rows, two of them of company 03: an unfiltered reading would give 4 and the right one
  // gives 2. The operator written is bea, so rows are picked by company and not by who made the
  // change.
  for (const char* company : {"01", "02", "03", "03"})
    Exec(QStringLiteral("INSERT INTO PREVSAIDAHIST (DTHORA, NMOPERADOR, CDEMPRESA, CDFORNECED, "
                        "DTPREVSAIDA, IDOPERACAO, VRANTERIOR, VRNOVO, NMMETODO, CDCHAMADA) "
                        "VALUES ('2024-01-02T10:00:00.000', 'bea', ?, 'S1', '2024-01-10', 'A', "
                        "1, 2, 'SetFornData', 'c1')"),
         {QString::fromLatin1(company)});
  ASSERT_EQ(Install(CompanyOnly(QStringLiteral("T_HIST"),
                                QStringLiteral("SELECT H.CDEMPRESA, H.NMOPERADOR, H.VRNOVO "
                                               "FROM PREVSAIDAHIST H ORDER BY H.CDEMPRESA"))),
            QString());
  const QJsonObject reply =
      Call(QStringLiteral("GetRelatorio"), {QStringLiteral("T_HIST"), QJsonObject{}});
  ASSERT_TRUE(reply.contains("result")) << QJsonDocument(reply).toJson().toStdString();
  EXPECT_EQ(reply["result"]["data"]["rows"].toArray().size(), 2);
  EXPECT_EQ(Companies(reply), (std::set<QString>{"01", "02"}));
}

// What no definition may be: the server refuses to keep it, and refuses to run one that got
// into its table some other way.
TEST_P(Reports, QueriesThatReadTheServersTablesOrDoMoreThanOneSelectAreRefused) {
  const bool sqlite = backend() == "sqlite";
  // Each case has a query and a piece of the expected refusal. Most queries name a column
  // CDEMPRESA, so that they are refused for what they read or do and not for lacking it.
  const struct {
    const char* name;
    QString query;
    const char* said;
  } cases[] = {
      {"the operators' password hashes",
       QStringLiteral("SELECT O.NMOPERADOR AS CDEMPRESA, O.DSHASHSENHA FROM OPERADOR O"),
       "OPERADOR"},
      {"the operators, quoted",
       QStringLiteral("SELECT \"NMOPERADOR\" AS CDEMPRESA FROM \"operador\""), "OPERADOR"},
      {"the sessions", QStringLiteral("SELECT 'x' AS CDEMPRESA, DSHASHTOKEN FROM SESSAO"),
       "SESSAO"},
      {"the installed definitions",
       QStringLiteral("SELECT CDRELATORIO AS CDEMPRESA FROM RELATORIO"), "RELATORIO"},
      {"the catalog",
       sqlite ? QStringLiteral("SELECT name AS CDEMPRESA FROM sqlite_master")
              : QStringLiteral("SELECT usename AS CDEMPRESA FROM pg_user"),
       sqlite ? "SQLITE_MASTER" : "PG_USER"},
      {"a file of the server",
       sqlite ? QStringLiteral("SELECT CDEMPRESA FROM EMPRESA, pragma_database_list")
              : QStringLiteral("SELECT pg_read_file('/etc/passwd') AS CDEMPRESA"),
       sqlite ? "recusada" : "PG_READ_FILE"},
      {"a file attached", QStringLiteral("ATTACH DATABASE '/tmp/outro.db' AS outro"),
       "único SELECT"},
      {"a second statement",
       QStringLiteral("SELECT CDEMPRESA FROM EMPRESA; SELECT CDEMPRESA FROM FORNECEDOR"),
       sqlite ? "único SELECT" : "recusada"},
      {"a second statement that writes",
       QStringLiteral("SELECT CDEMPRESA FROM EMPRESA; DELETE FROM PREVSAIDA"), "DELETE"},
      {"a write inside",
       QStringLiteral("WITH D AS (DELETE FROM PREVSAIDA RETURNING CDEMPRESA) "
                      "SELECT CDEMPRESA FROM D"),
       "DELETE"},
      {"no company column", QStringLiteral("SELECT NMEMPRESA FROM EMPRESA"), "CDEMPRESA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray json = CompanyOnly(QStringLiteral("T_MAU"), c.query);
    const QString refusal = Install(json);
    // The expected texts are UTF-8, as "único" has an accent.
    EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.said))) << refusal.toStdString();
    // Put into the table past the check, it is refused when it is asked for.
    Exec(QStringLiteral("DELETE FROM RELATORIO"));
    // The code is the same in every round, so the previous round's row is deleted first.
    Exec(QStringLiteral(
             "INSERT INTO RELATORIO (CDRELATORIO, DSDEFINICAO, DTINSTALACAO) VALUES (?, ?, ?)"),
         {QStringLiteral("T_MAU"), QString::fromUtf8(json), QStringLiteral("2024-01-01")});
    const QJsonObject reply =
        Call(QStringLiteral("GetRelatorio"), {QStringLiteral("T_MAU"), QJsonObject{}});
    EXPECT_EQ(ErrorCode(reply), ps::rpc::kReportRefused)
        << QJsonDocument(reply).toJson().toStdString();
    // The definition itself is withheld too, not just its rows.
    EXPECT_EQ(ErrorCode(Call(QStringLiteral("GetDefRelatorio"), {QStringLiteral("T_MAU")})),
              ps::rpc::kReportRefused);
  }
  // Every table of the schema but the registers, the entries and their history is the
  // server's, one added later included.
  const QStringList readable{"PREVSAIDA", "PREVSAIDAHIST", "EMPRESA", "FORNECEDOR", "OPEREMPRESA"};
  // The names are gathered into a list and the result finished before Install uses the same
  // context again. They are compared in upper case because PostgreSQL keeps unquoted names in
  // lower case.
  ps::TDbRows& tables = ctx_->Exec(
      sqlite ? QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                              "LIKE 'sqlite_%'")
             : QStringLiteral("SELECT table_name FROM information_schema.tables WHERE "
                              "table_schema = current_schema()"),
      {});
  QStringList servers;
  while (tables.Next())
    if (!readable.contains(tables.Value(0).toString().toUpper()))
      servers << tables.Value(0).toString().toUpper();
  tables.Finish();
  // Guards against an empty list, with which the loop below would check nothing. This name also
  // begins with that of the readable PREVSAIDAHIST, so a comparison by prefix would let it
  // through.
  EXPECT_TRUE(servers.contains(QStringLiteral("PREVSAIDAHISTARQ")))
      << servers.join(' ').toStdString();
  for (const QString& table : servers) {
    SCOPED_TRACE(table.toStdString());
    // EMPRESA supplies the company column, so the added table is the one ground for refusal, and
    // the message must name it.
    const QString refusal =
        Install(CompanyOnly(QStringLiteral("T_MAU"),
                            QStringLiteral("SELECT E.CDEMPRESA FROM EMPRESA E, %1 X").arg(table)));
    EXPECT_TRUE(refusal.contains(table)) << refusal.toStdString();
  }
  // Neither of the queries with DELETE FROM PREVSAIDA removed an entry.
  EXPECT_EQ(Count(), 8);
  EXPECT_TRUE(
      Install(CompanyOnly(QStringLiteral("../X"), QStringLiteral("SELECT CDEMPRESA FROM EMPRESA")))
          .contains(QStringLiteral("código")));
}

// A reading that passes the time limit is stopped there and says so.
TEST_P(Reports, AReadingPastTheTimeLimitIsStoppedWithAMessage) {
  // Replaces the server from SetUp by one with a limit of 1 second.
  Start(1);
  ASSERT_EQ(InstallSlow(), QString());
  QElapsedTimer t;
  t.start();
  const QJsonObject reply =
      Call(QStringLiteral("GetRelatorio"), {QStringLiteral("T_LENTO"), QJsonObject{}});
  EXPECT_EQ(ErrorCode(reply), ps::rpc::kReportStopped);
  EXPECT_TRUE(Message(reply).contains(QStringLiteral("tempo limite de 1 s")))
      << Message(reply).toStdString();
  // Wide enough for a slow machine, yet far below the 600 seconds PostgreSQL would sleep, so the
  // reading was really cut short.
  EXPECT_LT(t.elapsed(), 20000);
  // The connection serves the next reading as before.
  const QJsonObject next = January();
  // January runs under the same limit of 1 second; a stop left pending from the previous reading
  // would spoil it.
  EXPECT_EQ(next["result"]["data"]["rows"].toArray().size(), 5);
}

// A client that closes its connection while its report is read stops the reading, long
// before the time limit.
TEST_P(Reports, AReadingWhoseClientGoesAwayIsStopped) {
  ASSERT_EQ(InstallSlow(), QString());
  namespace asio = boost::asio;
  // A plain socket is used because the test must hang up without waiting for the reply.
  asio::io_context ioc;
  asio::ip::tcp::socket socket(ioc);
  socket.connect({asio::ip::make_address("127.0.0.1"), quint16(port_)});
  const QByteArray body =
      ps::rpc::Encode(ps::rpc::Request(QStringLiteral("TSR01300.rdmPrevSaida.GetRelatorio"),
                                       {QStringLiteral("T_LENTO"), QJsonObject{}}, 1));
  // Content-Length counts the bytes of the encoded body, and the empty line ends the headers; the
  // server needs both to know that the request is complete.
  const std::string request =
      "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Authorization: Bearer " +
      ps::TSession::Instance().token.toStdString() +
      "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body.toStdString();
  asio::write(socket, asio::buffer(request));
  // Gives the server time to begin the reading, so that the close falls in the middle of it.
  QThread::msleep(300);
  socket.close();
  QElapsedTimer t;
  t.start();
  QString line;
  // The wait of 15 seconds is shorter than the limit of 30, so a line that appears in time comes
  // from the closed connection and not from the time limit. If none appears, line stays empty and
  // the check after the loop fails.
  while (t.elapsed() < 15000 && line.isEmpty()) {
    for (const QString& l : log_.Lines())
      if (l.contains(QStringLiteral("GetRelatorio"))) line = l;
    QThread::msleep(20);
  }
  EXPECT_TRUE(line.contains(QStringLiteral("erro -32023"))) << line.toStdString();
  // The other calls were served all along, and are now.
  const QJsonObject next = January();
  EXPECT_EQ(next["result"]["data"]["rows"].toArray().size(), 5);
}

// Runs every test of the class once per database, with the database's name at the end of the
// test's name.
INSTANTIATE_TEST_SUITE_P(Backends, Reports, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace pstest
