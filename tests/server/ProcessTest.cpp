// The prevsaida-server executable as the run script uses it: its sub-commands, several
// server processes on one database, and a server killed in the middle of a change set.

#include "ServerFixture.h"
#include "ServerProcess.h"
#include "server/DemoData.h"
#include "server/Entries.h"
#include "server/Schema.h"
#include "server/ServeOptions.h"
#include "server/WireValues.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <thread>

namespace pstest {
namespace {

// Checks the two check digits of a Brazilian tax number. dv weighs the leading digits, sums them
// and takes the remainder by 11: 0 or 1 gives 0, others give 11 less the remainder. For the CNPJ
// 11222333000181 the first sum is 102, remainder 3, digit 8; the second sum, 120 with that 8
// included, has remainder 10 and gives 1.
bool validTaxId(const QString& digits, bool cnpj) {
  auto dv = [](const QString& s, std::vector<int> w) {
    int sum = 0;
    for (size_t i = 0; i < w.size(); ++i) sum += s[qsizetype(i)].digitValue() * w[i];
    return sum % 11 < 2 ? 0 : 11 - sum % 11;
  };
  if (cnpj) {
    // The length is tested before any digit is read, since the comparisons below index up to
    // digits[13] and dv reads one digit for each weight.
    if (digits.size() != 14) return false;
    return dv(digits, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}) == digits[12].digitValue() &&
           dv(digits, {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}) == digits[13].digitValue();
  }
  if (digits.size() != 11) return false;
  // The second list has one weight more than the first, so it also covers the first check digit;
  // the same holds for the CNPJ above.
  return dv(digits, {10, 9, 8, 7, 6, 5, 4, 3, 2}) == digits[9].digitValue() &&
         dv(digits, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2}) == digits[10].digitValue();
}

// Runs each test once per backend, against a database of its own that the executable's init has
// prepared. Tests act through the executable (run, TServeProcess) and look at the result through
// ctx(), a direct connection. Helpers that use ASSERT return void and leave only themselves when
// they fail, so a test that cannot go on without them wraps the call in ASSERT_NO_FATAL_FAILURE.
class Process : public ::testing::TestWithParam<std::string> {
 protected:
  // A skip or a failed init here keeps the test's body from running, so bodies may take a current
  // schema for granted.
  void SetUp() override {
    db_ = std::make_unique<TTestDatabase>(GetParam());
    if (!db_->available()) GTEST_SKIP() << "PREVSAIDA_TEST_PG_URL is not set";
    ps::server::InitSecrets();
    ASSERT_EQ(run({QStringLiteral("init")}).exitCode, 0);
  }
  // TSession is one instance for the whole test process: left filled, it would carry this test's
  // token and port into the next test.
  void TearDown() override {
    ctx_.reset();
    ps::TSession::Instance().clear();
  }
  // Puts the database's address before the sub-command and hands input to the process as its
  // standard input, which is where --password-stdin reads from.
  TRun run(const QStringList& args, const QByteArray& input = {}) {
    return RunServer(QStringList{QStringLiteral("--database"), db_->url()} + args, input);
  }
  // Opens the connection on first use and keeps it. A test may reset ctx_ to close it, as the
  // index upgrade does before running init; the next call then opens a new one.
  ps::server::TDbContext& ctx() {
    if (!ctx_) ctx_ = std::make_unique<ps::server::TDbContext>(db_->parsed());
    return *ctx_;
  }
  // Returns the first column of every row as text, copied out, so results of several reads can be
  // held and compared later. A COUNT therefore comes back as a list of one, compared with
  // QStringList{"2"} or read with [0].toInt().
  QStringList column(const QString& sql) {
    QStringList out;
    ps::TDbRows& q = ctx().Exec(sql, {});
    while (q.Next()) out << q.Value(0).toString();
    q.Finish();
    return out;
  }
  // The demonstration data, and demo's password.
  void demo(const QByteArray& password) {
    // The password is a second step: demo creates its operator without one, and the operator must
    // exist before its password is set.
    ASSERT_EQ(run({QStringLiteral("demo")}).exitCode, 0);
    setPassword(password);
  }
  // The password goes through standard input and not as an argument. No --companies is given, so
  // the call names only the operator and the password.
  void setPassword(const QByteArray& password) {
    ASSERT_EQ(run({QStringLiteral("operator"), QStringLiteral("demo"),
                   QStringLiteral("--password-stdin")},
                  password)
                  .exitCode,
              0);
  }
  // A request body sent as demo (password "pw-kill") to a fresh server killed (SIGKILL)
  // delayMs after it was sent.
  void killDuring(const std::string& body, int delayMs) {
    // The limit of 16777216 bytes (16 MiB) leaves room for a body of 12000 changes, so the request
    // is ended by the kill and not by its size.
    TServeProcess server(db_->url(), {QStringLiteral("--max-body"), QStringLiteral("16777216")});
    ASSERT_GT(server.port(), 0);
    login(server.port(), QStringLiteral("demo"), QStringLiteral("pw-kill"));
    // The token is copied out before the thread starts, so the sender does not touch the shared
    // session.
    const std::string auth = "Bearer " + ps::TSession::Instance().token.toStdString();
    // The thread holds references to body, auth and server, so it must be joined before this
    // function returns. Nothing between its start and the join may leave early: destroying a
    // joinable std::thread ends the whole test process.
    std::thread sender([&] { RawPost(server.port(), body, auth); });
    // The delay counts from the start of the thread, so connecting and sending are part of it. How
    // far the server got varies with the machine, which is why callers try several delays.
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    // The kill comes before the join. The other way round, the join would wait for the answer and
    // the kill would only meet a server that had finished the call.
    server.kill();
    sender.join();
  }
  // The same body sent to a fresh server left to answer.
  TRawReply sendWhole(const std::string& body) {
    // This helper returns a value, so it cannot use ASSERT; callers judge the reply instead. The
    // reply is complete before the server object goes out of scope.
    TServeProcess server(db_->url(), {QStringLiteral("--max-body"), QStringLiteral("16777216")});
    login(server.port(), QStringLiteral("demo"), QStringLiteral("pw-kill"));
    return RawPost(server.port(), body, "Bearer " + ps::TSession::Instance().token.toStdString());
  }
  // The port is set first because ps::Login takes it from the session's settings. Login returns an
  // error text, empty on success, and leaves the token and the operator's companies in the shared
  // session, where a later login replaces them.
  void login(int port, const QString& op, const QString& pw) {
    ps::TSession::Instance().settings.port = port;
    ASSERT_EQ(ps::Login(op, pw), QString());
  }

  // Declared before ctx_, so that on destruction the connection goes first and the database it is
  // connected to after it.
  std::unique_ptr<TTestDatabase> db_;
  // Null until ctx() is first called.
  std::unique_ptr<ps::server::TDbContext> ctx_;
};

// A plain TEST without the fixture: none of these runs needs a database. The exit codes seen here
// hold for the rest of the file too: 0 for success, 2 for a command line that is wrong in itself,
// and 1, in later tests, for a well-formed command that is refused.
TEST(ServerCli, HelpAndUsageErrors) {
  const TRun help = RunServer({QStringLiteral("--help")});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* word : {"init",
                           "demo",
                           "operator",
                           "history",
                           "--month",
                           "serve",
                           "--password-stdin",
                           "--companies",
                           "--listen",
                           "--threads",
                           "--token-ttl",
                           "--max-body",
                           "--max-connections",
                           "--max-per-address",
                           "--tls-cert",
                           "--tls-key",
                           "--allow-origin",
                           "--allow-plain-http",
                           "--quiet",
                           "--config",
                           "sqlite:",
                           "postgresql://"})
    EXPECT_TRUE(help.out.contains(QLatin1String(word))) << word;
  // Every option of serve's table is in its usage.
  for (const ps::server::TServeOption& o : ps::server::ServeOptions())
    EXPECT_TRUE(help.out.contains(QStringLiteral("[--%1").arg(QLatin1String(o.name)))) << o.name;
  // The name and the version alone on the line, as help2man and package tools read it.
  const TRun version = RunServer({QStringLiteral("--version")});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, QStringLiteral("prevsaida-server " PS_VERSION "\n"));
  // Without --database the command line is incomplete, hence 2 and not 1.
  EXPECT_EQ(RunServer({QStringLiteral("init")}).exitCode, 2);
  const TRun badUrl = RunServer(
      {QStringLiteral("--database"), QStringLiteral("mysql://x"), QStringLiteral("init")});
  EXPECT_EQ(badUrl.exitCode, 2);
  EXPECT_TRUE(badUrl.err.contains(QStringLiteral("Endereço do banco de dados inválido")));
  // Bad options are usage errors, found before the database is touched.
  const QString never =
      QStringLiteral("sqlite:") + QDir::tempPath() + QStringLiteral("/ps-never/x.db");
  // Each row breaks one rule: an address without a port, a port above 65535, numbers out of their
  // range, an option without its value, a certificate without its key, an unknown option for each
  // of several sub-commands, operator without a name, and a sub-command that does not exist.
  for (const QStringList& args :
       std::vector<QStringList>{{"serve", "--listen", "semporta"},
                                {"serve", "--listen", "127.0.0.1:70000"},
                                {"serve", "--threads", "0"},
                                {"serve", "--token-ttl", "0"},
                                {"serve", "--token-ttl", "2592001"},
                                {"serve", "--token-ttl", "99999999999999"},
                                {"serve", "--listen", "0.0.0.0:0"},
                                {"serve", "--tls-cert", "c.pem"},
                                {"serve", "--max-per-address", "0"},
                                {"serve", "--allow-origin"},
                                {"serve", "--max-body", "10"},
                                {"serve", "--max-connections", "0"},
                                {"serve", "--max-connections"},
                                {"serve", "--bogus"},
                                {"init", "--bogus"},
                                {"demo", "--bogus"},
                                {"operator"},
                                {"operator", "x", "--bogus"},
                                {"nada"}}) {
    // The database's address is well formed, so the exit code 2 has to come from the arguments
    // after it.
    const TRun r = RunServer(QStringList{QStringLiteral("--database"), never} + args);
    EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString() << ": " << r.err.toStdString();
    // The error must also point to --help, so that whoever mistyped learns where the options are
    // listed.
    EXPECT_TRUE(r.err.contains(QStringLiteral("--help"))) << args.join(' ').toStdString();
  }
  // None of the runs may have made the directory the address names.
  EXPECT_FALSE(QDir(QDir::tempPath() + QStringLiteral("/ps-never")).exists());
}

// One database goes through successive stages: the demonstration data, its history, the same data
// as a server returns it, a second run of demo, then a new password and fewer companies. Each
// stage relies on what the earlier ones left, so their order matters; the first run's output is
// kept in demo and compared again further down.
TEST_P(Process, DemoDataOperatorsAndServe) {
  const TRun demo = run({QStringLiteral("demo")});
  ASSERT_EQ(demo.exitCode, 0) << demo.err.toStdString();
  EXPECT_TRUE(demo.out.contains(QStringLiteral("ainda não tem senha")));
  EXPECT_EQ(column(QStringLiteral("SELECT CDEMPRESA FROM EMPRESA ORDER BY CDEMPRESA")),
            (QStringList{"01", "02", "03", "04"}));
  // Company 04 exists but is not given to demo. Other tests rely on this when they expect
  // kCompanyDenied for it.
  EXPECT_EQ(column(QStringLiteral(
                "SELECT CDEMPRESA FROM OPEREMPRESA WHERE NMOPERADOR = 'demo' ORDER BY CDEMPRESA")),
            (QStringList{"01", "02", "03"}));
  EXPECT_EQ(column(QStringLiteral(
                "SELECT COUNT(*) FROM OPERADOR WHERE NMOPERADOR = 'demo' AND DSHASHSENHA IS NULL")),
            QStringList{"1"});
  // Both kinds are counted, so the check digits are known to have been tested for companies and
  // for persons alike.
  int cnpj = 0, cpf = 0;
  ps::TDbRows& q =
      ctx().Exec(QStringLiteral("SELECT NRINSJURFORN, IDTPIJURFORN FROM FORNECEDOR"), {});
  while (q.Next()) {
    // The letter J marks a 14-digit CNPJ; a row with another letter is checked as an 11-digit CPF.
    const bool isCnpj = q.Value(1).toString() == QLatin1String("J");
    EXPECT_TRUE(validTaxId(q.Value(0).toString(), isCnpj)) << q.Value(0).toString().toStdString();
    ++(isCnpj ? cnpj : cpf);
  }
  q.Finish();
  EXPECT_GE(cnpj, 10);
  EXPECT_GE(cpf, 10);
  const QDate first(QDate::currentDate().year(), QDate::currentDate().month(), 1);
  // The bounds below leave exactly one December: not after the current month, and less than a year
  // before it. For a day in January 2027 that is December 2026; for a day in December 2026 it is
  // that same month, the strict lower bound ruling out December 2025.
  const QDate december = ps::server::DemoDecember(QDate::currentDate());
  EXPECT_EQ(december.month(), 12);
  EXPECT_LE(december, first);
  EXPECT_GT(december, first.addYears(-1));
  // In December and January, december is the same month as one of the other two, which is then
  // merely counted twice.
  for (const QDate& month : {first.addMonths(-1), first, december})
    for (const char* company : {"01", "02", "03", "04"}) {
      // The end of the range is the day before the next month's first, so months of any length
      // work: February 2027 ends at 2027-03-01 less one day, 2027-02-28.
      ps::TDbRows& n = ctx().Exec(
          QStringLiteral(
              "SELECT COUNT(*) FROM PREVSAIDA WHERE CDEMPRESA = ? AND DTPREVSAIDA BETWEEN ? AND ?"),
          {QString::fromLatin1(company), month.toString(Qt::ISODate),
           month.addMonths(1).addDays(-1).toString(Qt::ISODate)});
      ASSERT_TRUE(n.Next());
      EXPECT_GT(n.Value(0).toInt(), 0) << company << " " << month.toString().toStdString();
      n.Finish();
    }

  // Every entry went in with its inclusion in the history, as a change set's do; two more
  // rows are the changes of the entry changed twice.
  EXPECT_EQ(column(QStringLiteral(
                "SELECT COUNT(*) FROM PREVSAIDA P WHERE NOT EXISTS (SELECT 1 FROM PREVSAIDAHIST "
                "H WHERE H.CDEMPRESA = P.CDEMPRESA AND H.CDFORNECED = P.CDFORNECED AND "
                "H.DTPREVSAIDA = P.DTPREVSAIDA AND H.IDOPERACAO = 'I' AND H.VRANTERIOR IS NULL "
                "AND H.VRNOVO IS NOT NULL AND H.NMOPERADOR = 'demo' AND H.NMMETODO = 'demo')")),
            QStringList{"0"});
  // Kept for the second run of demo, which must leave the count as it is.
  const QStringList entries = column(QStringLiteral("SELECT COUNT(*) FROM PREVSAIDA"));
  // The query above shows that no entry lacks its inclusion; equal counts add that there are no
  // inclusions to spare.
  EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM PREVSAIDAHIST WHERE IDOPERACAO = 'I'")),
            entries);
  EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM PREVSAIDAHIST WHERE IDOPERACAO <> 'I'")),
            QStringList{"2"});

  // The entry changed twice is the first line the screen shows for company 01's December:
  // the first supplier of the month's list and the first of its dates, as the server reads
  // them for the screen.
  ASSERT_NO_FATAL_FAILURE(setPassword("pw-demo"));
  {
    // The server lives only inside this block, so it is gone before demo is run a second time on
    // the same database.
    TServeProcess server(db_->url());
    ASSERT_GT(server.port(), 0);
    login(server.port(), QStringLiteral("demo"), QStringLiteral("pw-demo"));
    // The server's methods take dates as OLE day numbers, while the SQL below compares ISO text;
    // day is converted back for that reason.
    const double from = ps::DateToOle(december);
    const double to = ps::DateToOle(december.addMonths(1).addDays(-1));
    // The first row of a read, field by field.
    const auto firstRow = [&](const QString& method, const QJsonArray& params) {
      // The reply holds the field descriptions and the rows as parallel arrays: value i of a row
      // belongs to field i. With no rows, at(0) yields an empty array and every field an invalid
      // value, so the supplier's code comes out empty and the ASSERT after the first call stops
      // the test.
      const QJsonObject data = CallServer(server.port(), method,
                                          params)[QStringLiteral("result")][QStringLiteral("data")]
                                   .toObject();
      QVariantMap row;
      const QJsonArray fields = data[QStringLiteral("fields")].toArray();
      const QJsonArray values = data[QStringLiteral("rows")].toArray().at(0).toArray();
      for (qsizetype i = 0; i < fields.size(); ++i)
        row.insert(fields[i][QStringLiteral("name")].toString(), values.at(i).toVariant());
      return row;
    };
    // Two reads, as on the screen: the first supplier with entries in the period, then that
    // supplier's first date. The answer of the first is a parameter of the second.
    const QVariantMap supplier =
        firstRow(QStringLiteral("GetFornForn"), {QStringLiteral("01"), from, to});
    const QString code = supplier.value(QStringLiteral("CDFORNECED")).toString();
    ASSERT_FALSE(code.isEmpty());
    const QVariantMap line =
        firstRow(QStringLiteral("GetFornData"), {QStringLiteral("01"), code, from, to});
    const QString day =
        ps::OleToDate(line.value(QStringLiteral("DTPREVSAIDA")).toDouble()).toString(Qt::ISODate);
    const double now = line.value(QStringLiteral("VRPREVSAIDA")).toDouble();
    // The message of demo must name this very supplier and day, so the first run's output is
    // compared with what the server returned and not with fixed names.
    EXPECT_TRUE(demo.out.contains(
        QStringLiteral("alterada duas vezes, para ver o histórico: empresa 01, %1, %2")
            .arg(supplier.value(QStringLiteral("NMRAZSOCFORN")).toString().trimmed(),
                 ps::FormatDateBR(ps::DateToOle(QDate::fromString(day, Qt::ISODate))))))
        << demo.out.toStdString();
    // Ordered by NRHISTORICO so that the rows come in the order the changes are expected in:
    // inclusion, then the two alterations.
    ps::TDbRows& h = ctx().Exec(
        QStringLiteral("SELECT IDOPERACAO, VRANTERIOR, VRNOVO, CDCHAMADA FROM PREVSAIDAHIST WHERE "
                       "CDEMPRESA = '01' AND CDFORNECED = ? AND DTPREVSAIDA = ? ORDER BY "
                       "NRHISTORICO"),
        {code, day});
    QStringList operations, calls;
    std::vector<std::pair<QVariant, QVariant>> amounts;
    while (h.Next()) {
      operations << h.Value(0).toString();
      amounts.emplace_back(h.Value(1), h.Value(2));
      calls << h.Value(3).toString();
    }
    h.Finish();
    // Fatal, because amounts[2] below would be out of range with fewer than three rows.
    ASSERT_EQ(operations, (QStringList{"I", "A", "A"}));
    // Raised by 1.000,00, then lowered by 500,00, each change in a call of its own.
    const double start = amounts[0].second.toDouble();
    EXPECT_TRUE(amounts[0].first.isNull());
    // Each change must start where the one before it ended. With a first amount of 2.000,00 the
    // rows read 2.000,00 to 3.000,00, then 3.000,00 to 2.500,00, and the entry itself now holds
    // 2.500,00.
    EXPECT_DOUBLE_EQ(amounts[1].first.toDouble(), start);
    EXPECT_DOUBLE_EQ(amounts[1].second.toDouble(), start + 1000);
    EXPECT_DOUBLE_EQ(amounts[2].first.toDouble(), start + 1000);
    EXPECT_DOUBLE_EQ(amounts[2].second.toDouble(), start + 500);
    EXPECT_DOUBLE_EQ(now, start + 500);
    // Three distinct call identifiers: the inclusion does not share its call with either
    // alteration.
    EXPECT_EQ(QSet<QString>(calls.begin(), calls.end()).size(), 3);
    // The token belongs to the server of this block; the next login fills the session afresh.
    ps::TSession::Instance().clear();
  }

  // Running it again adds and changes nothing twice.
  const QStringList history = column(QStringLiteral("SELECT COUNT(*) FROM PREVSAIDAHIST"));
  const TRun again = run({QStringLiteral("demo")});
  ASSERT_EQ(again.exitCode, 0);
  EXPECT_FALSE(again.out.contains(QStringLiteral("alterada duas vezes")))
      << again.out.toStdString();
  EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM PREVSAIDA")), entries);
  // An unchanged history also shows that the two alterations were not made a second time, which
  // the number of entries alone could not tell.
  EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM PREVSAIDAHIST")), history);
  // demo has its password by now: no word that it has none.
  EXPECT_FALSE(again.out.contains(QStringLiteral("ainda não tem senha")))
      << again.out.toStdString();

  // The run script's sequence: a password from standard input, then serve.
  const TRun op =
      run({QStringLiteral("operator"), QStringLiteral("demo"), QStringLiteral("--companies"),
           QStringLiteral("01,02"), QStringLiteral("--password-stdin")},
          "s3nha demo\n");
  // The input ends with a newline, yet the login below succeeds with "s3nha demo": the line's end
  // is not part of the password, while the space inside it is. setPassword sends no newline, so
  // both forms work.
  ASSERT_EQ(op.exitCode, 0) << op.err.toStdString();
  EXPECT_FALSE(op.out.contains(QStringLiteral("s3nha")));
  // Company 77 is not in the database. The command line itself is well formed, so the exit code is
  // 1 and not 2.
  EXPECT_EQ(run({QStringLiteral("operator"), QStringLiteral("x"), QStringLiteral("--companies"),
                 QStringLiteral("77")})
                .exitCode,
            1);
  TServeProcess server(db_->url());
  ASSERT_GT(server.port(), 0);
  login(server.port(), QStringLiteral("demo"), QStringLiteral("s3nha demo"));
  // demo had companies 01, 02 and 03 until now: --companies replaces the list and does not add to
  // it.
  EXPECT_EQ(ps::TSession::Instance().companies, (QStringList{"01", "02"}));
  const QJsonObject reply =
      CallServer(server.port(), QStringLiteral("GetDataData"),
                 {"01", ps::DateToOle(first), ps::DateToOle(first.addMonths(1).addDays(-1))});
  EXPECT_GT(reply["result"]["data"]["rows"].toArray().size(), 0)
      << QJsonDocument(reply).toJson().toStdString();
}

// The login goes to one server and the calls to the other, so the session has to be found through
// the database they share. The second call shows that the operator's company rights go with the
// token as well.
TEST_P(Process, ATokenIsValidOnEveryServerOfTheDatabase) {
  ASSERT_NO_FATAL_FAILURE(demo("pw-multi"));
  TServeProcess a(db_->url()), b(db_->url());
  ASSERT_GT(a.port(), 0);
  ASSERT_GT(b.port(), 0);
  login(a.port(), QStringLiteral("demo"), QStringLiteral("pw-multi"));
  const QJsonObject reply =
      CallServer(b.port(), QStringLiteral("GetFornMes"), {"01", "000001", 0, 3000000 - 100000});
  EXPECT_TRUE(reply.contains(QStringLiteral("result")))
      << QJsonDocument(reply).toJson().toStdString();
  EXPECT_EQ(
      CallServer(b.port(), QStringLiteral("GetFornMes"),
                 QJsonArray{"04", "000001", 0, 1})[QStringLiteral("error")][QStringLiteral("code")]
          .toInt(),
      ps::rpc::kCompanyDenied);
}

// Each server keeps what it read of a session for at most a second; a change made through
// another process (new company rights, a new password that ends the sessions) counts on
// every server within that second.
TEST_P(Process, SessionChangesCountOnEveryServerWithinASecond) {
  ASSERT_NO_FATAL_FAILURE(demo("pw-cache"));
  TServeProcess a(db_->url()), b(db_->url());
  ASSERT_GT(a.port(), 0);
  ASSERT_GT(b.port(), 0);
  login(a.port(), QStringLiteral("demo"), QStringLiteral("pw-cache"));
  // The two parameter lists differ only in the company, so a different answer can only come from
  // the rights to it.
  const QJsonArray in01{"01", "000001", 0, 100000}, in02{"02", "000001", 0, 100000};
  auto code = [&](int port, const QJsonArray& params) {
    const QJsonObject reply = CallServer(port, QStringLiteral("GetFornMes"), params);
    return reply.contains(QStringLiteral("result")) ? 0 : reply["error"]["code"].toInt();
  };
  // Many calls on each server, so every worker thread has the session in its cache.
  for (int i = 0; i < 20; ++i)
    for (int port : {a.port(), b.port()}) {
      ASSERT_EQ(code(port, in01), 0);
      ASSERT_EQ(code(port, in02), 0);
    }
  // The second for which a server may go on using what it read, and 100 ms to spare.
  const auto afterASecond = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); };

  // Takes company 01 away from demo while its session stays open: the calls for 02 must still
  // succeed with the same token.
  ASSERT_EQ(run({QStringLiteral("operator"), QStringLiteral("demo"), QStringLiteral("--companies"),
                 QStringLiteral("02")})
                .exitCode,
            0);
  afterASecond();
  // Repeated on each server, so that one worker with fresh data does not hide another that still
  // answers from its cache.
  for (int i = 0; i < 5; ++i)
    for (int port : {a.port(), b.port()}) {
      EXPECT_EQ(code(port, in01), ps::rpc::kCompanyDenied) << port;
      EXPECT_EQ(code(port, in02), 0) << port;
    }

  // Company 02 was still allowed a moment ago, so the refusals that follow are about the session
  // and no longer about rights.
  ASSERT_EQ(
      run({QStringLiteral("operator"), QStringLiteral("demo"), QStringLiteral("--password-stdin")},
          "pw-cache-2")
          .exitCode,
      0);
  afterASecond();
  for (int i = 0; i < 5; ++i)
    for (int port : {a.port(), b.port()})
      EXPECT_EQ(code(port, in02), ps::rpc::kNotAuthenticated) << port;
}

TEST_P(Process, AServerKilledInTheMiddleOfAChangeSetLeavesTheDatabaseAsBefore) {
  ASSERT_NO_FATAL_FAILURE(demo("pw-kill"));
  // Ordered and read once, so that each attempt below sends the same body.
  const QStringList suppliers =
      column(QStringLiteral("SELECT CDFORNECED FROM FORNECEDOR ORDER BY CDFORNECED"));
  // Entries far from the demonstration months, so none collides.
  constexpr int kRows = 12000;
  // No supplier and day occur twice: the supplier is the remainder of i and the day grows by one
  // after each full round. With 20 suppliers, row 19 is the last of day 20000, row 20 is the first
  // supplier on day 20001, and row 11999 falls on day 20599.
  QJsonArray changes;
  for (int i = 0; i < kRows; ++i)
    changes.append(QJsonObject{{"op", "insert"},
                               {"values", QJsonArray{"01", suppliers[i % suppliers.size()],
                                                     20000 + i / suppliers.size(), 1.5}}});
  // The order of the fields is the order of the values in each change.
  const QJsonObject cs{
      {"fields", QJsonArray{QJsonObject{{"name", "CDEMPRESA"}, {"type", "string"}, {"size", 2}},
                            QJsonObject{{"name", "CDFORNECED"}, {"type", "string"}, {"size", 21}},
                            QJsonObject{{"name", "DTPREVSAIDA"}, {"type", "datetime"}},
                            QJsonObject{{"name", "VRPREVSAIDA"}, {"type", "float"}}}},
      {"changes", changes}};
  const std::string body =
      QJsonDocument(QJsonObject{{"jsonrpc", "2.0"},
                                {"id", 1},
                                {"method", "TSR01300.rdmPrevSaida.SetFornData"},
                                {"params", QJsonArray{cs}}})
          .toJson(QJsonDocument::Compact)
          .toStdString();
  // Tells the test's rows from the demonstration's. Day 20000 is 1954-10-03, and 1990-01-01 is day
  // 32874; even a single supplier would reach only day 31999.
  const QString far = QStringLiteral("DTPREVSAIDA < '1990-01-01'");
  int whole = 0;
  // From a kill that may come before the body has arrived to one that may come after the answer.
  // Each attempt starts a new server on the database the last one was killed on.
  for (int delayMs : {5, 30, 80, 200, 500}) {
    SCOPED_TRACE(delayMs);
    ASSERT_NO_FATAL_FAILURE(killDuring(body, delayMs));
    const int stored =
        column(QStringLiteral("SELECT COUNT(*) FROM PREVSAIDA WHERE ") + far)[0].toInt();
    // Storing everything is allowed, since the commit may have come before the kill. A number in
    // between would mean that part of a change set was kept.
    EXPECT_TRUE(stored == 0 || stored == kRows) << stored;
    if (stored == kRows) {
      ++whole;
      // The same entries are sent in every attempt, so a complete set is removed first; otherwise
      // the next one would meet entries that already exist.
      ctx().Exec(QStringLiteral("DELETE FROM PREVSAIDA WHERE ") + far, {}).Finish();
    }
  }
  // The database is still sound: a new server takes the whole change set.
  const TRawReply done = sendWhole(body);
  EXPECT_TRUE(done.json.contains(QStringLiteral("result"))) << done.body.substr(0, 300);
  EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM PREVSAIDA WHERE ") + far)[0].toInt(),
            kRows);
  // Only recorded and not compared: how many attempts finished before the kill depends on the
  // speed of the machine.
  RecordProperty("complete_before_kill", whole);
}

// A database of version 3 (the period's index without the amounts, no covering indexes) is
// upgraded by init: its reads are then answered from indexes alone, its entries kept.
TEST_P(Process, InitGivesAnOlderDatabaseTheIndexesItsReadsUse) {
  ASSERT_EQ(run({QStringLiteral("demo")}).exitCode, 0);
  const bool sqlite = GetParam() == "sqlite";
  const auto indexes = [&] {
    // Each backend has its own catalogue. PostgreSQL folds unquoted names to lower case and its
    // LIKE is case-sensitive, hence the small letters in its pattern; UPPER and the ordering make
    // both lists comparable with the same names.
    QStringList names = column(
        sqlite ? QStringLiteral("SELECT UPPER(name) FROM sqlite_master WHERE type = 'index' AND "
                                "name LIKE 'IX_%' ORDER BY 1")
               : QStringLiteral("SELECT UPPER(indexname) FROM pg_indexes WHERE schemaname = "
                                "current_schema() AND indexname LIKE 'ix_%' ORDER BY 1"));
    return names;
  };
  // The indexes of a database made at the latest version, which the upgraded one must match
  // exactly further down.
  const QStringList upgraded = indexes();
  for (const char* name : {"IX_PREVSAIDA_EMPRESA_DATA_VALOR", "IX_PREVSAIDA_EMPRESA_FORN_VALOR",
                           "IX_FORNECEDOR_LISTA"})
    EXPECT_TRUE(upgraded.contains(QLatin1String(name))) << upgraded.join(' ').toStdString();
  // The index that also holds the amounts takes the place of this one, so the upgrade has to
  // remove it as well as add the new ones.
  EXPECT_FALSE(upgraded.contains(QStringLiteral("IX_PREVSAIDA_EMPRESA_DATA")));

  // Back to version 3 as such a database was made.
  for (const char* drop : {"IX_PREVSAIDA_EMPRESA_DATA_VALOR", "IX_PREVSAIDA_EMPRESA_FORN_VALOR",
                           "IX_FORNECEDOR_LISTA"})
    ctx().ExecDirect(QStringLiteral("DROP INDEX ") + QLatin1String(drop));
  ctx().ExecDirect(QStringLiteral(
      "CREATE INDEX IX_PREVSAIDA_EMPRESA_DATA ON PREVSAIDA (CDEMPRESA, DTPREVSAIDA, CDFORNECED)"));
  // Indexes go before columns: SQLite refuses to drop a column that an index still uses.
  ctx().ExecDirect(QStringLiteral("DROP INDEX IX_PREVSAIDAHIST_VERSAO"));
  ctx().ExecDirect(QStringLiteral("ALTER TABLE PREVSAIDAHIST DROP COLUMN NRVERSAO"));
  ctx().ExecDirect(QStringLiteral("DROP TABLE PREVSAIDAVERSAO"));
  // Leaves 3 as the highest version on record, which is where init takes the "antes: 3" of its
  // message from.
  ctx().Exec(QStringLiteral("DELETE FROM PS_SCHEMA WHERE NRVERSAO >= 4"), {}).Finish();
  const QStringList entries = column(QStringLiteral("SELECT COUNT(*) FROM PREVSAIDA"));
  // Closes the test's own connection, so that it holds nothing open on the database while init
  // changes the schema. The next column() opens a new one.
  ctx_.reset();

  const TRun init = run({QStringLiteral("init")});
  EXPECT_TRUE(init.out.contains(
      QStringLiteral("versão %1 (antes: 3)").arg(ps::server::LatestSchemaVersion())))
      << init.out.toStdString();
  // Same names in the same order: an upgraded database ends with the indexes of a new one, none
  // missing and none left over.
  EXPECT_EQ(indexes(), upgraded);
  EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM PREVSAIDA")), entries);
  // The wording of the plan checked here is SQLite's own, so the part applies to that backend
  // alone.
  if (sqlite) {
    // The busiest reads touch no table row (the lists name the suppliers' index, which the
    // planner would not pick without statistics).
    for (const char* read :
         {"SELECT CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA FROM PREVSAIDA WHERE CDEMPRESA "
          "= '01' AND CDFORNECED = '000001' AND DTPREVSAIDA BETWEEN '2030-03-01' AND '2030-03-31'",
          "SELECT P.VRPREVSAIDA, F.NRINSJURFORN, F.NMRAZSOCFORN, F.IDTPIJURFORN FROM PREVSAIDA P "
          "JOIN FORNECEDOR F INDEXED BY IX_FORNECEDOR_LISTA ON F.CDFORNECED = P.CDFORNECED WHERE "
          "P.CDEMPRESA = '01' AND P.DTPREVSAIDA = '2030-03-10'",
          "SELECT DTPREVSAIDA, CDFORNECED, VRPREVSAIDA FROM PREVSAIDA WHERE CDEMPRESA = '01' AND "
          "DTPREVSAIDA BETWEEN '2030-03-01' AND '2030-03-31' ORDER BY DTPREVSAIDA"}) {
      SCOPED_TRACE(read);
      QSqlQuery plan(ctx().Db());
      ASSERT_TRUE(plan.exec(QStringLiteral("EXPLAIN QUERY PLAN ") + QLatin1String(read)));
      // Column 3 of EXPLAIN QUERY PLAN is the text of the step. Every step must name a covering
      // index, so a separate sorting step for the ORDER BY would fail the test too.
      QStringList steps;
      while (plan.next()) steps << plan.value(3).toString();
      for (const QString& step : steps)
        EXPECT_TRUE(step.contains(QStringLiteral("COVERING INDEX"))) << step.toStdString();
      // With an empty plan the loop above would check nothing and still pass.
      EXPECT_FALSE(steps.isEmpty());
    }
  }
}

// What the command line prints of a month: every change of its entries, in order, with the
// operator, the amounts in pt-BR and the call; an old database is upgraded first.
TEST_P(Process, HistoryCommandPrintsAMonthsChangesAfterAnUpgrade) {
  ASSERT_EQ(run({QStringLiteral("demo")}).exitCode, 0);
  // A database of the version before the history: the upgrade keeps its entries.
  const QStringList entries = column(QStringLiteral("SELECT COUNT(*) FROM PREVSAIDA"));
  // The tables added after version 1 are dropped and their version rows deleted, so the highest
  // version left is 1.
  ctx().ExecDirect(QStringLiteral("DROP TABLE PREVSAIDAHIST"));
  ctx().ExecDirect(QStringLiteral("DROP TABLE PREVSAIDAHISTARQ"));
  ctx().ExecDirect(QStringLiteral("DROP TABLE RELATORIO"));
  ctx().ExecDirect(QStringLiteral("DROP TABLE PREVSAIDAVERSAO"));
  ctx().Exec(QStringLiteral("DELETE FROM PS_SCHEMA WHERE NRVERSAO >= 2"), {}).Finish();
  const TRun refused =
      run({QStringLiteral("history"), QStringLiteral("--company"), QStringLiteral("01"),
           QStringLiteral("--month"), QStringLiteral("03/2030")});
  // The history command does not upgrade the database by itself: it refuses with 1 and tells the
  // user to run init.
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(refused.err.contains(QStringLiteral("execute init"))) << refused.err.toStdString();
  const TRun init = run({QStringLiteral("init")});
  EXPECT_TRUE(init.out.contains(
      QStringLiteral("versão %1 (antes: 1)").arg(ps::server::LatestSchemaVersion())))
      << init.out.toStdString();
  // The upgrade recreates the history tables and must not touch the entries made before them.
  EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM PREVSAIDA")), entries);

  ASSERT_NO_FATAL_FAILURE(setPassword("pw-hist"));
  TServeProcess server(db_->url());
  ASSERT_GT(server.port(), 0);
  login(server.port(), QStringLiteral("demo"), QStringLiteral("pw-hist"));
  const double day = ps::DateToOle(QDate(2030, 3, 10));
  const QJsonArray fields{QJsonObject{{"name", "CDEMPRESA"}, {"type", "string"}, {"size", 2}},
                          QJsonObject{{"name", "CDFORNECED"}, {"type", "string"}, {"size", 21}},
                          QJsonObject{{"name", "DTPREVSAIDA"}, {"type", "datetime"}},
                          QJsonObject{{"name", "VRPREVSAIDA"}, {"type", "float"}}};
  // One entry of supplier 000001 on 10 March 2030; only the amount differs between the changes.
  const auto entry = [&](double amount) { return QJsonArray{"01", "000001", day, amount}; };
  // Each change is sent in a call of its own. The modification carries the entry as it was,
  // 1234.5, beside its new values.
  for (const QJsonObject& change :
       {QJsonObject{{"op", "insert"}, {"values", entry(1234.5)}},
        QJsonObject{{"op", "modify"}, {"original", entry(1234.5)}, {"values", entry(1500)}}}) {
    const QJsonObject reply =
        CallServer(server.port(), QStringLiteral("SetFornData"),
                   {QJsonObject{{"fields", fields}, {"changes", QJsonArray{change}}}});
    ASSERT_TRUE(reply.contains(QStringLiteral("result")))
        << QJsonDocument(reply).toJson().toStdString();
  }
  // The third change, an exclusion made through another method, which the last column of the
  // output must show.
  ASSERT_TRUE(CallServer(server.port(), QStringLiteral("DeletaFornData"), {"01", day})
                  .contains(QStringLiteral("result")));
  // Company 04 is not demo's: neither its history nor a copy of it.
  for (const auto& [method, params] : std::vector<std::pair<QString, QJsonArray>>{
           {"GetHistorico", {"04", "", day, day}}, {"CopiaMes", {"04", day, day + 31, ""}}})
    EXPECT_EQ(
        CallServer(server.port(), method, params)[QStringLiteral("error")][QStringLiteral("code")]
            .toInt(),
        ps::rpc::kCompanyDenied)
        << method.toStdString();

  // The history table was dropped and created again above, so March 2030 holds just the three
  // changes made here.
  const TRun h = run({QStringLiteral("history"), QStringLiteral("--company"), QStringLiteral("01"),
                      QStringLiteral("--month"), QStringLiteral("03/2030")});
  ASSERT_EQ(h.exitCode, 0) << h.err.toStdString();
  const QStringList lines = h.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // A header and three changes; fatal because lines[1] to lines[3] are read below.
  ASSERT_EQ(lines.size(), 4) << h.out.toStdString();
  // Columns two spaces apart at least, each as wide as its widest cell.
  const QRegularExpression gap(QStringLiteral("\\s{2,}"));
  EXPECT_EQ(lines[0].split(gap),
            (QStringList{"Quando", "Operador", "Operação", "Fornecedor", "CNPJ/CPF", "Razão social",
                         "Data", "Valor anterior", "Valor novo", "Chamada"}));
  const QString stored =
      column(QStringLiteral("SELECT NRINSJURFORN FROM FORNECEDOR WHERE CDFORNECED = '000001'"))
          .value(0);
  ASSERT_EQ(stored.size(), 14);
  // The cells known in advance, without the time, the tax number and the call, which are checked
  // on their own. A dash stands where there is no amount: before an inclusion and after an
  // exclusion.
  const QStringList expected[] = {
      {"demo", "Inclusão", "000001", "Aço Forte Siderurgia Ltda", "10/03/2030", "-", "1.234,50"},
      {"demo", "Alteração", "000001", "Aço Forte Siderurgia Ltda", "10/03/2030", "1.234,50",
       "1.500,00"},
      {"demo", "Exclusão", "000001", "Aço Forte Siderurgia Ltda", "10/03/2030", "1.500,00", "-"}};
  const QRegularExpression cnpj(QStringLiteral("^\\d\\d\\.\\d{3}\\.\\d{3}/\\d{4}-\\d\\d$"));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(lines[i + 1].toStdString());
    const QStringList cells = lines[i + 1].split(gap);
    ASSERT_EQ(cells.size(), 10);
    EXPECT_TRUE(ps::ParseDateTimeBR(cells[0]).has_value()) << cells[0].toStdString();
    // Cells 1 to 3 are the first three expected ones; cells 5 to 8, compared below, are the
    // remaining four. Cell 4, the tax number, lies between them.
    EXPECT_EQ(cells.mid(1, 3), expected[i].mid(0, 3));
    EXPECT_TRUE(cnpj.match(cells[4]).hasMatch()) << cells[4].toStdString();
    // Printed with punctuation but stored as 14 bare digits: with all else removed the two must
    // agree.
    EXPECT_EQ(QString(cells[4]).remove(QRegularExpression(QStringLiteral("\\D"))), stored);
    EXPECT_EQ(cells.mid(5, 4), expected[i].mid(3, 4));
    EXPECT_TRUE(cells[9].startsWith(i < 2 ? "SetFornData " : "DeletaFornData "));
    // All that follows the first space in the last cell is the call's identifier, 16 characters
    // long.
    EXPECT_EQ(cells[9].section(QLatin1Char(' '), 1).size(), 16);
    // The columns line up under the header.
    EXPECT_EQ(lines[i + 1].indexOf(cells[5]), lines[0].indexOf(QStringLiteral("Razão social")));
  }
  const TRun none =
      run({QStringLiteral("history"), QStringLiteral("--company"), QStringLiteral("02"),
           QStringLiteral("--month"), QStringLiteral("03/2030")});
  // A month without changes prints this sentence alone, with no header.
  EXPECT_EQ(none.out, QStringLiteral("Nenhuma alteração registrada.\n"));
  // Both options are required, the month must exist and the company code has two characters; each
  // of these is a usage error.
  for (const QStringList& bad :
       std::vector<QStringList>{{"history"},
                                {"history", "--company", "01"},
                                {"history", "--month", "13/2030"},
                                {"history", "--company", "011", "--month", "03/2030"},
                                {"history", "--bogus", "x"}})
    EXPECT_EQ(run(bad).exitCode, 2) << bad.join(' ').toStdString();
}

// An administrator's definitions: checked against the database before they are kept, listed
// beside the shipped ones, removed again.
TEST_P(Process, ReportDefinitionsAreInstalledListedAndRemovedByTheAdministrator) {
  QTemporaryDir dir;
  const QString shipped = QStringLiteral(PS_SHIPPED_REPORTS);
  const auto definition = [&](const QString& name, const QString& query) {
    // Builds a definition from the shipped TSR013 with a code and a title of its own. An empty
    // query keeps the shipped one, so the good and the bad file differ only in the query and the
    // file's name.
    QFile f(QDir(shipped).filePath(QStringLiteral("TSR013.json")));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    o["code"] = QStringLiteral("TSR013B");
    o["title"] = QStringLiteral("Previsão por fornecedor");
    if (!query.isEmpty()) o["query"] = query;
    const QString file = dir.filePath(name);
    // out is closed, and so written in full, when the lambda returns, before the command reads the
    // file.
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(o).toJson());
    return file;
  };
  // The query gives its column a name the report knows but reads it from the operators' table. The
  // installation must refuse it and name that table.
  const TRun bad =
      run({QStringLiteral("report"), QStringLiteral("install"),
           definition(QStringLiteral("mau.json"),
                      QStringLiteral("SELECT NMOPERADOR AS CDEMPRESA FROM OPERADOR"))});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_TRUE(bad.err.contains(QStringLiteral("OPERADOR"))) << bad.err.toStdString();

  const TRun good = run({QStringLiteral("report"), QStringLiteral("install"),
                         definition(QStringLiteral("bom.json"), {})});
  ASSERT_EQ(good.exitCode, 0) << good.err.toStdString();
  EXPECT_TRUE(good.out.contains(QStringLiteral("TSR013B instalado"))) << good.out.toStdString();
  const TRun list =
      run({QStringLiteral("report"), QStringLiteral("list"), QStringLiteral("--reports"), shipped});
  // The spaces required after TSR013 keep this pattern from matching the line of TSR013B.
  EXPECT_TRUE(list.out.contains(
      QRegularExpression(QStringLiteral("TSR013 +Previsão de Saída +\\(padrão\\)"))))
      << list.out.toStdString();
  EXPECT_TRUE(list.out.contains(
      QRegularExpression(QStringLiteral("TSR013B +Previsão por fornecedor +\\(instalada\\)"))))
      << list.out.toStdString();
  EXPECT_EQ(
      run({QStringLiteral("report"), QStringLiteral("remove"), QStringLiteral("TSR013B")}).exitCode,
      0);
  // Removing a definition that is no longer there is an error of state, 1, whereas the unknown
  // action below is a usage error, 2.
  EXPECT_EQ(
      run({QStringLiteral("report"), QStringLiteral("remove"), QStringLiteral("TSR013B")}).exitCode,
      1);
  EXPECT_EQ(run({QStringLiteral("report"), QStringLiteral("apaga")}).exitCode, 2);
}

TEST_P(Process, AServerKilledInTheMiddleOfAMonthCopyLeavesTheDatabaseAsBefore) {
  ASSERT_NO_FATAL_FAILURE(demo("pw-kill"));
  // 430 suppliers with an entry on each of 28 days of January 2035, far from the demo's.
  {
    // A single transaction spares a commit for each statement and makes the whole test month
    // visible at once.
    ps::server::TTransaction tx(ctx());
    // The codes run from K0000 to K0429, and the letter K lets the next statement pick out exactly
    // these suppliers.
    for (int i = 0; i < 430; ++i)
      ctx()
          .Exec(QStringLiteral("INSERT INTO FORNECEDOR (CDFORNECED, NRINSJURFORN, NMRAZSOCFORN, "
                               "IDTPIJURFORN) VALUES (?, '11222333000181', ?, 'J')"),
                {QStringLiteral("K%1").arg(i, 4, 10, QLatin1Char('0')),
                 QStringLiteral("Fornecedor %1").arg(i)})
          .Finish();
    // One statement a day writes 430 rows, 12040 in all. February 2035 has 28 days, so each of
    // these days has its counterpart there and no two entries of a supplier meet on one day.
    for (int dayOfMonth = 1; dayOfMonth <= 28; ++dayOfMonth)
      ctx()
          .Exec(QStringLiteral("INSERT INTO PREVSAIDA (CDEMPRESA, CDFORNECED, DTPREVSAIDA, "
                               "VRPREVSAIDA) SELECT '01', CDFORNECED, ?, 2.5 FROM FORNECEDOR "
                               "WHERE CDFORNECED LIKE 'K%'"),
                {QDate(2035, 1, dayOfMonth).toString(Qt::ISODate)})
          .Finish();
    tx.Commit();
  }
  constexpr int kRows = 430 * 28;
  const std::string body =
      QJsonDocument(QJsonObject{{"jsonrpc", "2.0"},
                                {"id", 1},
                                {"method", "TSR01300.rdmPrevSaida.CopiaMes"},
                                {"params", QJsonArray{"01", ps::DateToOle(QDate(2035, 1, 1)),
                                                      ps::DateToOle(QDate(2035, 2, 1)), ""}}})
          .toJson(QJsonDocument::Compact)
          .toStdString();
  // Counts the copied entries together with the history rows the copy wrote, so that the two can
  // be compared after each kill.
  const auto stored = [&] {
    return std::pair{
        column(QStringLiteral("SELECT COUNT(*) FROM PREVSAIDA WHERE DTPREVSAIDA BETWEEN "
                              "'2035-02-01' AND '2035-02-28'"))[0]
            .toInt(),
        column(QStringLiteral("SELECT COUNT(*) FROM PREVSAIDAHIST WHERE NMMETODO = 'CopiaMes'"))[0]
            .toInt()};
  };
  int whole = 0;
  for (int delayMs : {5, 30, 80, 200, 500}) {
    SCOPED_TRACE(delayMs);
    ASSERT_NO_FATAL_FAILURE(killDuring(body, delayMs));
    const auto [entries, history] = stored();
    EXPECT_TRUE(entries == 0 || entries == kRows) << entries;
    // Entries and history must stand or fall together: a copy without its history, or the reverse,
    // would show as unequal counts.
    EXPECT_EQ(history, entries);
    if (entries == kRows) {
      ++whole;
      // Empties February and the history again, so the next attempt neither finds entries already
      // there nor counts old history rows. The copy's source, January, stays.
      ctx()
          .Exec(QStringLiteral("DELETE FROM PREVSAIDA WHERE DTPREVSAIDA BETWEEN '2035-02-01' AND "
                               "'2035-02-28'"),
                {})
          .Finish();
      ctx().Exec(QStringLiteral("DELETE FROM PREVSAIDAHIST"), {}).Finish();
    }
  }
  // The time recorded includes starting the server and logging in, since sendWhole does both.
  const auto started = std::chrono::steady_clock::now();
  const TRawReply done = sendWhole(body);
  RecordProperty("copy_ms", int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - started)
                                    .count()));
  // All 430 times 28 entries are copied. QJsonObject keeps its keys sorted, so the compact text
  // can be compared as a whole.
  EXPECT_EQ(
      QJsonDocument(done.json[QStringLiteral("result")].toObject()).toJson(QJsonDocument::Compact),
      QByteArray(R"({"copied":12040,"existing":0,"sameDay":[]})"))
      << done.body.substr(0, 300);
  EXPECT_EQ(stored(), std::pair(kRows, kRows));
  RecordProperty("complete_before_kill", whole);
}

// A month holds the same entries whenever the data is made: made in December, in the January
// after it or in June, when that December is the last one, December's entries are alike.
TEST_P(Process, ADemoMonthHoldsTheSameEntriesWheneverTheDataIsMade) {
  const QDate december(2026, 12, 1);
  std::vector<QStringList> seen;
  for (const QDate& today : {QDate(2026, 12, 19), QDate(2027, 1, 5), QDate(2027, 6, 30)}) {
    SCOPED_TRACE(today.toString(Qt::ISODate).toStdString());
    // States the premise of the comparison: for all three days the last December is the one of
    // 2026.
    ASSERT_EQ(ps::server::DemoDecember(today), december);
    TTestDatabase db(GetParam());
    ps::server::TDbContext made(db.parsed());
    ps::server::MigrateSchema(made);
    // Called directly and not through the executable, because here the day the data is made on has
    // to be chosen.
    ps::server::CreateDemoData(made, today, std::nullopt);
    QStringList rows;
    ps::TDbRows& q = made.Exec(
        QStringLiteral("SELECT CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA FROM PREVSAIDA "
                       "WHERE DTPREVSAIDA BETWEEN '2026-12-01' AND '2026-12-31' ORDER BY "
                       "CDEMPRESA, CDFORNECED, DTPREVSAIDA"),
        {});
    while (q.Next())
      rows << QStringLiteral("%1 %2 %3 %4")
                  .arg(q.Value(0).toString(), q.Value(1).toString(),
                       ps::server::IsoOfColumn(q.Value(2)))
                  .arg(q.Value(3).toDouble(), 0, 'f', 2);
    q.Finish();
    // Guards the comparison after the loop: three empty lists would be equal as well.
    EXPECT_GT(rows.size(), 40);
    seen.push_back(rows);
  }
  EXPECT_EQ(seen[1], seen[0]);
  EXPECT_EQ(seen[2], seen[0]);
}

// January of the demo into an empty February: each entry is copied or, falling on the day
// another of its supplier took, named; none is said to exist already.
TEST_P(Process, TheDemoJanuaryCopiedToFebruaryAccountsForEachEntry) {
  // A database of its own beside the fixture's, filled for a fixed day so that the amounts and
  // dates in the expected text stay the same.
  TTestDatabase db(GetParam());
  if (!db.available()) GTEST_SKIP() << "PREVSAIDA_TEST_PG_URL is not set";
  ps::server::TDbContext made(db.parsed());
  ps::server::MigrateSchema(made);
  ps::server::CreateDemoData(made, QDate(2027, 1, 5), std::nullopt);
  const auto count = [&made](const char* first, const char* last) {
    return made.ScalarInt(QStringLiteral("SELECT COUNT(*) FROM PREVSAIDA WHERE CDEMPRESA = '01' "
                                         "AND DTPREVSAIDA BETWEEN ? AND ?"),
                          {QString::fromLatin1(first), QString::fromLatin1(last)});
  };
  const qint64 january = count("2027-01-01", "2027-01-31");
  // The copy must start from an empty February, or entries already there would mix with those that
  // collide.
  ASSERT_EQ(count("2027-02-01", "2027-02-28"), 0);
  const ps::server::TCallStamp stamp{QStringLiteral("demo"), QStringLiteral("CopiaMes"),
                                     QStringLiteral("0123456789abcdef")};
  ps::server::TEntries entries(made, stamp);
  const ps::TCopyResult r = entries.CopyMonth(QStringLiteral("01"), QStringLiteral("2027-01-01"),
                                              QStringLiteral("2027-02-01"), QString());
  // The two numbers together must cover January completely, so that no entry is dropped without
  // being counted.
  EXPECT_EQ(r.copied + r.existing, january);
  EXPECT_EQ(r.AlreadyThere(), 0);
  EXPECT_EQ(count("2027-02-01", "2027-02-28"), r.copied);
  // Fatal, since the only element is read next.
  ASSERT_EQ(r.sameDay.size(), 1u);
  // February 2027 has no 30th or 31st, so both days fall on the 28th. The entry of 30 January has
  // taken that day, and the one of the 31st is named with its amount instead of being copied.
  EXPECT_EQ(ps::CopySameDayText(r.sameDay[0]),
            QStringLiteral("Juliana Araújo: 31/01/2027 (20.608,86) cairia em 28/02/2027, junto "
                           "com a de 30/01/2027"));
}

// The parameter is passed to TTestDatabase and also ends the test's name, so it may hold only
// letters, digits and underscores. Where PostgreSQL is not available, SetUp skips that half.
INSTANTIATE_TEST_SUITE_P(Backends, Process, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace pstest
