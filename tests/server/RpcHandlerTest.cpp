// The protocol's envelope, the session check and the mapping of failures to codes, calling
// the request handler in-process on a real database (SQLite, and PostgreSQL when
// configured): no socket between the test and the server's code.

#include "ServerFixture.h"
#include "TestPackets.h"
#include "common/DateUtils.h"
#include "rpc/Envelope.h"
#include "rpc/Methods.h"
#include "server/RequestScan.h"
#include "server/RpcHandler.h"
#include "server/SessionCache.h"
#include "server/WireValues.h"
#include "server/rdmPrevSaida.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlError>

#include <chrono>
#include <limits>
#include <new>
#include <thread>

namespace pstest {
namespace {

// A well-formed token that is not the given one: its first character changed.
QString Forged(const QString& token) {
  // The length is kept, so the token fails for being unknown and not for its shape: "abc" becomes
  // "xbc", and "xbc" becomes "ybc". The second choice is there because putting an x over an x
  // would give back the same token.
  return (token.startsWith(u'x') ? QStringLiteral("y") : QStringLiteral("x")) + token.mid(1);
}

// What a worker read of a session is kept this long; a change to it counts afterwards.
void AfterSessionCacheLife() {
  // The extra 100 ms puts the next call clearly past the end of an entry that was read just before
  // the change. A wait of exactly kValidity could still find the old entry on a quick run.
  std::this_thread::sleep_for(ps::server::TSessionCache::kValidity +
                              std::chrono::milliseconds(100));
}

// Tests start logged in as "ana" on a seeded database. They send requests through Call or Post,
// read the outcome with ErrorCode or Rows, and compare Count() with seeded_ to show what a call
// did to the table.
class InProcess : public DatabaseTest {
 protected:
  // The base class goes first because the handler needs its ctx_. A skip raised there only leaves
  // the base SetUp, so it has to be asked about again here before the database is used.
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped()) return;
    ps::server::InitSecrets();
    seeded_ = SeedEntries();
    // Being fatal, a failed login here stops the test before its body runs. Otherwise the later
    // checks would fail with authentication errors that hide the cause.
    ASSERT_EQ(LogIn(QStringLiteral("ana"), QStringLiteral("senha-ana")), 0);
  }

  // The reply object for a raw body; an empty object for no reply.
  QJsonObject Post(const std::string& body, const std::string& authorization) {
    // HandleRpc also fills records_ with what it noted of the call, which record() reads
    // afterwards. Tests that care about the record must look at it before they send the next
    // request.
    const QByteArray out =
        ps::server::HandleRpc(*ctx_, options_, QByteArray::fromStdString(body),
                              QByteArray::fromStdString(authorization), records_);
    // An empty reply parses to a null document, whose object() is an empty object. ErrorCode gives
    // 0 for that too, so a test that must tell silence from success looks at the raw bytes or for
    // a "result" member.
    return QJsonDocument::fromJson(out).object();
  }
  // The method comes without its prefix and is sent as kServerObject, a dot and the name. The id
  // is raised before use, so the login in SetUp takes 1 and the test's first call takes 2.
  QJsonObject Call(const QString& method, const QJsonArray& params) {
    const QJsonObject request = ps::rpc::Request(
        QLatin1String(ps::rpc::kServerObject) + QLatin1Char('.') + method, params, ++id_);
    // With token_ empty the authorization is an empty string, not the word "Bearer" with nothing
    // after it. That is how tests make a call without a token.
    return Post(ps::rpc::Encode(request).toStdString(),
                token_.isEmpty() ? std::string() : "Bearer " + token_.toStdString());
  }
  QJsonArray Rows(const QString& method, const QJsonArray& params) {
    const QJsonObject reply = Call(method, params);
    // An error reply has no rows and would come out below as an empty array. This check keeps
    // tests that expect zero rows from passing on a refused call.
    EXPECT_TRUE(reply.contains(QStringLiteral("result"))) << json(reply);
    return reply[QStringLiteral("result")][QStringLiteral("data")][QStringLiteral("rows")]
        .toArray();
  }
  static int ErrorCode(const QJsonObject& reply) {
    // A missing "error" member reads as undefined all the way down and toInt() turns that into 0,
    // so 0 stands for a reply without an error.
    return reply[QStringLiteral("error")][QStringLiteral("code")].toInt();
  }
  // Logs in through the handler; the error code (0 on success) and token_ set.
  int LogIn(const QString& op, const QString& password) {
    // The present token_ is sent along with the login, so logging in has to work with an old or
    // expired one in the header.
    const QJsonObject reply = Call(QStringLiteral("Login"), {op, password});
    // A refused login leaves the former token_ in place, so a test can go on with the session it
    // had.
    if (reply.contains(QStringLiteral("result")))
      token_ = reply[QStringLiteral("result")][QStringLiteral("token")].toString();
    return ErrorCode(reply);
  }

  // Changes the tables behind the handler's back, waits until the workers let go of what they
  // read of sessions, then expects each call to end with the code (0: a result).
  void ChangeThenExpect(const QString& sql, std::initializer_list<QVariant> values, int code,
                        const std::vector<std::pair<QString, QJsonArray>>& calls) {
    // The order matters: change, wait, then call. One wait serves the whole list, since what the
    // first call reads again already has the change in it.
    Exec(sql, values);
    AfterSessionCacheLife();
    for (const auto& [method, params] : calls) {
      SCOPED_TRACE(method.toStdString());
      EXPECT_EQ(ErrorCode(Call(method, params)), code);
    }
  }
  // A removal of one seeded entry of company 01.
  static QJsonArray RemovalOf01() { return {set(kFornData, {del(e("01", "S1", kJan1, 100))})}; }

  // The defaults serve nearly all tests; the batch test lowers maxReplyBytes in its own copy, and
  // the fixture is built anew for each test.
  ps::server::TServiceOptions options_;
  // Nothing here clears it between calls, and record() reads index 0, so the tests count on
  // HandleRpc replacing the former call's records instead of adding to them.
  std::vector<ps::server::TCallRecord> records_;
  // The record of a body of one call.
  const ps::server::TCallRecord& record() const { return records_.at(0); }
  // Sent as the bearer token by Call; empty means that no authorization is sent.
  QString token_;
  int id_ = 0;
  // What SeedEntries returned, compared with Count() after refused calls: an unchanged count shows
  // that no entry was removed or added.
  int seeded_ = 0;
};

// ---- authentication ------------------------------------------------------------------------

TEST_P(InProcess, CallsNeedAValidTokenAndAnAllowedCompany) {
  // Kept aside because the cases overwrite token_, and the expiry check further down needs the
  // real one.
  const QString good = token_;
  const QJsonArray params{"01", kJan1, kJan31};
  struct Case {
    const char* name;
    std::function<void()> arrange;
    int code;
  };
  // The lambdas work on token_ by reference and run inside the loop, so a case takes effect just
  // before its calls and not when the list is built.
  const std::vector<Case> cases = {
      {"no token", [&] { token_.clear(); }, ps::rpc::kNotAuthenticated},
      {"unknown token", [&] { token_ = Forged(good); }, ps::rpc::kNotAuthenticated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    EXPECT_EQ(ErrorCode(Call(QStringLiteral("GetFornForn"), params)), c.code);
    // A removal is tried next to the read, since a session check on reads alone would leave the
    // table open to changes. The count below shows that nothing was removed.
    EXPECT_EQ(ErrorCode(Call(QStringLiteral("SetFornData"), RemovalOf01())), c.code);
  }
  // The real token goes back first, so that the refusals that follow can come only from the expiry
  // and not from a forged token.
  token_ = good;
  // The update has no WHERE and so ages all sessions. The rows are still there and the token still
  // matches one of them, which makes this the case of a known but expired session.
  ChangeThenExpect(
      QStringLiteral("UPDATE SESSAO SET NRVALIDADE = 1"), {}, ps::rpc::kNotAuthenticated,
      {{QStringLiteral("GetFornForn"), params}, {QStringLiteral("SetFornData"), RemovalOf01()}});
  EXPECT_EQ(Count(), seeded_);
  // A new login gives a working token again; company 03 stays refused, on reads and removals.
  ASSERT_EQ(LogIn(QStringLiteral("ana"), QStringLiteral("senha-ana")), 0);
  // Three rows for company 01 prove that the new token works before company 03 is tried. Without
  // this, a refusal below could be put down to the session.
  EXPECT_EQ(Rows(QStringLiteral("GetFornForn"), params).size(), 3);
  EXPECT_EQ(ErrorCode(Call(QStringLiteral("GetFornForn"), {"03", kJan1, kJan31})),
            ps::rpc::kCompanyDenied);
  EXPECT_EQ(ErrorCode(Call(QStringLiteral("DeletaFornData"), {"03", d(2024, 1, 10)})),
            ps::rpc::kCompanyDenied);
  EXPECT_EQ(ErrorCode(Call(QStringLiteral("GetTotaisMes"), {"03", kJan1, kJan31})),
            ps::rpc::kCompanyDenied);
  EXPECT_EQ(Count(), seeded_);
}

// The session and the company access are read together: a bad token still outranks a
// refused company, bad arguments still come before the company, and a change of either is
// seen within a second.
TEST_P(InProcess, SessionAndCompanyAccessChangesCountWithinASecond) {
  const QString good = token_;
  const QJsonArray mine{"01", kJan1, kJan31};
  const QJsonArray other{"03", kJan1, kJan31};
  // A forged token is tried with a refused and with an allowed company. Both give
  // kNotAuthenticated, so the answer tells a caller without a session nothing about which
  // companies exist or are open.
  token_ = Forged(good);
  EXPECT_EQ(ErrorCode(Call(QStringLiteral("GetFornForn"), other)), ps::rpc::kNotAuthenticated);
  EXPECT_EQ(ErrorCode(Call(QStringLiteral("GetFornForn"), mine)), ps::rpc::kNotAuthenticated);
  token_ = good;
  EXPECT_EQ(ErrorCode(Call(QStringLiteral("GetFornForn"), other)), ps::rpc::kCompanyDenied);
  // Company 03 is refused to this operator, yet the bad date wins: the parameters are checked
  // before the access to the company is judged.
  EXPECT_EQ(ErrorCode(Call(QStringLiteral("GetFornForn"), {"03", "x", kJan31})),
            ps::rpc::kInvalidParams);
  // "030" is longer than a company code may be and fails as a parameter. The empty text below fits
  // the size, passes that check and is then refused as a company the operator has no access to.
  EXPECT_EQ(ErrorCode(Call(QStringLiteral("GetFornForn"), {"030", kJan1, kJan31})),
            ps::rpc::kInvalidParams);
  EXPECT_EQ(ErrorCode(Call(QStringLiteral("GetFornForn"), {"", kJan1, kJan31})),
            ps::rpc::kCompanyDenied);
  EXPECT_EQ(ErrorCode(Call(QStringLiteral("GetFornForn"), mine)), 0);

  // Access was refused a moment ago, so a worker may still hold that answer. After the wait the
  // new row must count without a new login.
  ChangeThenExpect(QStringLiteral("INSERT INTO OPEREMPRESA (NMOPERADOR, CDEMPRESA) VALUES (?, ?)"),
                   {QStringLiteral("ana"), QStringLiteral("03")}, 0,
                   {{QStringLiteral("GetFornForn"), other}});
  // The opposite change: the operator loses company 01 with the session still valid. Two different
  // reads and a removal are tried, so that the loss counts for more than one method.
  ChangeThenExpect(QStringLiteral("DELETE FROM OPEREMPRESA WHERE NMOPERADOR = ? AND CDEMPRESA = ?"),
                   {QStringLiteral("ana"), QStringLiteral("01")}, ps::rpc::kCompanyDenied,
                   {{QStringLiteral("GetFornForn"), mine},
                    {QStringLiteral("GetFornMes"), {"01", "S1", kJan1, kJan31}},
                    {QStringLiteral("SetFornData"), RemovalOf01()}});
  // Losing 01 leaves 03 open, which shows that access is judged per company and that the session
  // itself is still good.
  EXPECT_EQ(ErrorCode(Call(QStringLiteral("GetFornForn"), other)), 0);
  // With the session rows gone, the token fails even for a company the operator may still use.
  ChangeThenExpect(QStringLiteral("DELETE FROM SESSAO"), {}, ps::rpc::kNotAuthenticated,
                   {{QStringLiteral("GetFornForn"), other}});
  EXPECT_EQ(Count(), seeded_);
}

// ---- the envelope ------------------------------------------------------------------------

TEST_P(InProcess, BadRequestsGetTheirError) {
  const std::string auth = "Bearer " + token_.toStdString();
  // The fragment ends inside an open JSON string. A case adds the method name and the closing
  // quote, as in m + "GetFornForn\"".
  const std::string m = "\"method\":\"TSR01300.rdmPrevSaida.";
  // The day counts are written as whole numbers, since the bodies are put together by hand. A JSON
  // object built in code could hold neither a repeated member nor broken syntax.
  const std::string jan =
      std::to_string(int(kJan1.toDouble())) + "," + std::to_string(int(kJan31.toDouble()));
  struct Case {
    const char* name;
    std::string body;
    int code;
  };
  // All bodies go out with a valid session, so the code comes from the body's fault. The raw NUL
  // is added through std::string(1, '\0') because a plain literal would end there. The repeated
  // params name company 03 and then 01: whichever a reader kept, it would give another answer than
  // the expected refusal of the whole request.
  const std::vector<Case> cases = {
      {"malformed JSON", "{\"jsonrpc\":\"2.0\",\"id\":1,", ps::rpc::kParseError},
      {"empty body", "", ps::rpc::kParseError},
      {"not JSON-RPC 2.0", "{\"id\":1," + m + "GetFornForn\",\"params\":[\"01\"," + jan + "]}",
       ps::rpc::kInvalidRequest},
      {"method not a text", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":5}",
       ps::rpc::kInvalidRequest},
      {"id an object",
       "{\"jsonrpc\":\"2.0\",\"id\":{}," + m + "GetFornForn\",\"params\":[\"01\"," + jan + "]}",
       ps::rpc::kInvalidRequest},
      {"unknown method", "{\"jsonrpc\":\"2.0\",\"id\":1," + m + "Nada\",\"params\":[]}",
       ps::rpc::kMethodNotFound},
      {"unknown server object",
       "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"X.GetFornForn\",\"params\":[]}",
       ps::rpc::kMethodNotFound},
      {"missing parameter",
       "{\"jsonrpc\":\"2.0\",\"id\":1," + m + "GetFornForn\",\"params\":[\"01\"," +
           std::to_string(int(kJan1.toDouble())) + "]}",
       ps::rpc::kInvalidParams},
      {"extra parameter",
       "{\"jsonrpc\":\"2.0\",\"id\":1," + m + "GetFornForn\",\"params\":[\"01\"," + jan + ",1]}",
       ps::rpc::kInvalidParams},
      {"named parameters",
       "{\"jsonrpc\":\"2.0\",\"id\":1," + m + "GetFornForn\",\"params\":{\"a\":1}}",
       ps::rpc::kInvalidParams},
      {"company a number",
       "{\"jsonrpc\":\"2.0\",\"id\":1," + m + "GetFornForn\",\"params\":[1," + jan + "]}",
       ps::rpc::kInvalidParams},
      {"date a text",
       "{\"jsonrpc\":\"2.0\",\"id\":1," + m + "GetFornForn\",\"params\":[\"01\",\"2024-01-01\",1]}",
       ps::rpc::kInvalidParams},
      {"date out of range",
       "{\"jsonrpc\":\"2.0\",\"id\":1," + m + "GetFornForn\",\"params\":[\"01\",1e12,1]}",
       ps::rpc::kInvalidParams},
      {"company over its size",
       "{\"jsonrpc\":\"2.0\",\"id\":1," + m + "GetFornForn\",\"params\":[\"001\"," + jan + "]}",
       ps::rpc::kInvalidParams},
      {"change set not an object",
       "{\"jsonrpc\":\"2.0\",\"id\":1," + m + "SetFornData\",\"params\":[\"x\"]}",
       ps::rpc::kInvalidParams},
      {"NUL in the login name",
       "{\"jsonrpc\":\"2.0\",\"id\":1," + m + "Login\",\"params\":[\"an\\u0000a\",\"x\"]}",
       ps::rpc::kInvalidParams},
      {"NUL in a supplier",
       "{\"jsonrpc\":\"2.0\",\"id\":1," + m + "GetFornData\",\"params\":[\"01\",\"S1\\u0000\"," +
           jan + "]}",
       ps::rpc::kInvalidParams},
      {"lone high surrogate",
       "{\"jsonrpc\":\"2.0\",\"id\":1," + m + "GetFornData\",\"params\":[\"01\",\"S\\ud800\"," +
           jan + "]}",
       ps::rpc::kInvalidParams},
      {"lone low surrogate in a change set",
       "{\"jsonrpc\":\"2.0\",\"id\":1," + m +
           "SetFornData\",\"params\":[{\"fields\":[],\"changes\":[{\"op\":\"insert\","
           "\"values\":[\"01\",\"\\udc00S\",1,1]}]}]}",
       ps::rpc::kInvalidParams},
      {"raw NUL byte in a supplier",
       std::string("{\"jsonrpc\":\"2.0\",\"id\":1,") + m + "GetFornData\",\"params\":[\"01\",\"S1" +
           std::string(1, '\0') + "\"," + jan + "]}",
       ps::rpc::kInvalidParams},
      {"repeated id",
       "{\"jsonrpc\":\"2.0\",\"id\":1,\"id\":2," + m + "GetFornForn\",\"params\":[\"01\"," + jan +
           "]}",
       ps::rpc::kInvalidRequest},
      {"repeated params",
       "{\"jsonrpc\":\"2.0\",\"id\":1," + m + "GetFornForn\",\"params\":[\"03\"," + jan +
           "],\"params\":[\"01\"," + jan + "]}",
       ps::rpc::kInvalidRequest},
      {"repeated op in a change, spelled with an escape",
       "{\"jsonrpc\":\"2.0\",\"id\":1," + m +
           "SetFornData\",\"params\":[{\"fields\":[],\"changes\":[{\"op\":\"insert\","
           "\"\\u006fp\":\"delete\",\"values\":[]}]}]}",
       ps::rpc::kInvalidRequest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QJsonObject r = Post(c.body, auth);
    EXPECT_EQ(ErrorCode(r), c.code) << json(r);
    const QString message = r[QStringLiteral("error")][QStringLiteral("message")].toString();
    // The text is not compared here, but an error without one would leave the client with nothing
    // to show.
    EXPECT_FALSE(message.isEmpty());
    // Nothing of the database's own error text reaches the client.
    for (const char* leak : {"EXECUTE", "qpsql", "ERROR", "SQL"})
      EXPECT_FALSE(message.contains(QLatin1String(leak), Qt::CaseInsensitive)) << leak;
    // The log record must carry the same code as the reply. It has to be read before the next
    // line, whose call replaces records_.
    EXPECT_EQ(record().errorCode, c.code);
    // A good call after each bad one shows that the fault left neither the connection nor the
    // session in a bad state.
    EXPECT_EQ(Rows(QStringLiteral("GetFornForn"), {"01", kJan1, kJan31}).size(), 3);
  }
  // A whole UTF-16 pair and equal names in different objects are fine.
  EXPECT_EQ(Rows(QStringLiteral("GetFornData"),
                 {"01", QString::fromUtf8("S\xF0\x9F\x98\x80"), kJan1, kJan31})
                .size(),
            0);
  // Nor is a pair spelled with escapes.
  EXPECT_EQ(ErrorCode(Post("{\"jsonrpc\":\"2.0\",\"id\":1," + m +
                               "GetFornData\",\"params\":[\"01\",\"S\\ud83d\\ude00\"," + jan + "]}",
                           auth)),
            0);
  // Quotes and semicolons in a text parameter are just text.
  EXPECT_EQ(
      Rows(QStringLiteral("GetFornData"), {"01", "S1';DELETE FROM X;--", kJan1, kJan31}).size(), 0);
  // The id comes back as sent.
  EXPECT_EQ(Post("{\"jsonrpc\":\"2.0\",\"id\":\"abc\"," + m +
                     "GetFornMes\",\"params\":[\"01\",\"S1\"," + jan + "]}",
                 auth)[QStringLiteral("id")]
                .toString(),
            QStringLiteral("abc"));
  // Several of the bodies above carried an insert, a delete or SQL in a text, so the unchanged
  // count shows that none of it reached the table.
  EXPECT_EQ(Count(), seeded_);
}

TEST_P(InProcess, ANotificationRunsAndGetsNoReply) {
  // The body has no "id" member, which is what makes it a notification in JSON-RPC 2.0.
  const std::string body =
      "{\"jsonrpc\":\"2.0\",\"method\":\"TSR01300.rdmPrevSaida.DeletaFornData\","
      "\"params\":[\"01\"," +
      std::to_string(int(kJan15.toDouble())) + "]}";
  // HandleRpc is called directly because Post turns an empty reply and an unreadable one into the
  // same empty object. Here the bytes themselves must be empty.
  const QByteArray out = ps::server::HandleRpc(*ctx_, options_, QByteArray::fromStdString(body),
                                               "Bearer " + token_.toUtf8(), records_);
  EXPECT_TRUE(out.isEmpty()) << out.toStdString();
  EXPECT_EQ(record().errorCode, 0);
  // With no reply to look at, the effect is checked in the table: the two entries of company 01 on
  // that day are gone.
  EXPECT_EQ(Count(), seeded_ - 2);
}

// Runs every job at once, each on a thread and a connection of its own: an answer that
// hung on the calls' order or on sharing one connection would come out otherwise.
class TOwnThreads : public ps::server::TSideBySide {
 public:
  explicit TOwnThreads(const ps::TDbUrl& url) : url_(url) {}
  // Returns only when all jobs have ended, as the caller's list and the captured references must
  // outlive the threads. An exception that left a job would end the process, so jobs have to deal
  // with their own failures.
  void RunAll(std::vector<std::function<void(ps::server::TDbContext&)>>& jobs) override {
    ++batches;
    std::vector<std::thread> threads;
    // Starts the last job first, to upset the natural order. Testing before the decrement suits
    // the unsigned index: three jobs give 2, 1, 0, and an empty list gives no round. The index is
    // captured by value because it changes while the threads run.
    for (size_t i = jobs.size(); i-- > 0;)
      threads.emplace_back([&, i] {
        // Opened inside the thread because a Qt SQL connection may be used only by the thread that
        // created it.
        ps::server::TDbContext own(url_);
        jobs[i](own);
      });
    for (std::thread& t : threads) t.join();
  }
  // Raised once per RunAll, on the calling thread, so it needs no lock. Zero tells the test that
  // the handler chose to run the batch in turn.
  int batches = 0;

 private:
  ps::TDbUrl url_;
};

// A batch of a few reads answered side by side is the batch answered in turn, byte for byte,
// the reply bound included; longer batches and batches that write run in turn.
TEST_P(InProcess, ABatchOfReadsSideBySideIsAnsweredAsInTurn) {
  // The ids are fixed when the request is built. The same batch is then answered twice, so both
  // replies carry the same ids and can be compared byte for byte.
  const auto call = [&](const char* method, const QJsonArray& params) {
    return ps::rpc::Request(
        QLatin1String(ps::rpc::kServerObject) + QLatin1Char('.') + QLatin1String(method), params,
        ++id_);
  };
  const QJsonArray month{"01", kJan1, kJan31};
  const QJsonArray header{call("GetFornForn", month), call("GetDataData", month),
                          call("GetTotaisMes", month)};
  // Two more reads make five, which is past the length the handler runs side by side, although
  // none of them writes.
  QJsonArray five = header;
  five.append(call("GetFornData", {"01", "S1", kJan1, kJan31}));
  five.append(call("GetDataForn", {"01", kJan1}));
  // The change set is empty, so the batch counts as one that writes but changes nothing. The
  // second answer then starts from the same table as the first.
  const QJsonArray writes{call("GetFornData", {"01", "S1", kJan1, kJan31}),
                          call("SetFornData", {set(kFornData, {})})};
  const QByteArray auth = "Bearer " + token_.toUtf8();
  // The last argument picks the way: nullptr leaves the handler nothing to run jobs with, so it
  // answers in turn.
  const auto answer = [&](const QJsonArray& batch, ps::server::TSideBySide* side) {
    return ps::server::HandleRpc(*ctx_, options_,
                                 QJsonDocument(batch).toJson(QJsonDocument::Compact), auth,
                                 records_, nullptr, false, side);
  };
  // Measured under the default bound, before a case lowers it. Half of this size lets the batch
  // start well and puts the bound in the middle of it.
  const size_t whole = size_t(answer(header, nullptr).size());
  struct Case {
    const char* name;
    QJsonArray batch;
    size_t limit;
    int sideBySide;  // batches handed to the double
    bool refused;    // a reply is refused for the bound
  };
  // The second case expects the threads to be used and a reply refused all the same: the bound is
  // applied to the answers in batch order, however they were computed.
  const Case cases[] = {
      {"the header's three reads", header, options_.maxReplyBytes, 1, false},
      {"the second reply passes the bound", header, whole / 2, 1, true},
      {"five reads", five, options_.maxReplyBytes, 0, false},
      {"a read and a write", writes, options_.maxReplyBytes, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    options_.maxReplyBytes = c.limit;
    const QByteArray inTurn = answer(c.batch, nullptr);
    // A copy, because the next answer overwrites records_.
    const std::vector<ps::server::TCallRecord> inTurnRecords = records_;
    TOwnThreads threads(db_->parsed());
    const QByteArray sideBySide = answer(c.batch, &threads);
    // Checked as well as the bytes, since equal replies alone would also come from a handler that
    // ignored the threads.
    EXPECT_EQ(threads.batches, c.sideBySide);
    EXPECT_EQ(sideBySide.toStdString(), inTurn.toStdString());
    // The code is searched for as decimal text in the raw reply. It is enough to look in one of
    // the two, as they were just found equal.
    EXPECT_EQ(inTurn.contains(QByteArray::number(ps::rpc::kReplyTooLarge)), c.refused);
    ASSERT_EQ(records_.size(), inTurnRecords.size());
    for (size_t i = 0; i < records_.size(); ++i) {
      EXPECT_EQ(records_[i].errorCode, inTurnRecords[i].errorCode) << i;
      // Calls in a batch are numbered from 1, so the record at index 0 has batchIndex 1. The
      // records keep the batch order even though the threads started from the end.
      EXPECT_EQ(records_[i].batchIndex, int(i + 1));
    }
  }
}

// Every described method has its work in the table: with a session, a wrong number of
// parameters is refused as such, never as an unknown method.
TEST_P(InProcess, EveryDescribedMethodIsRunByTheTable) {
  for (const ps::rpc::TMethodDesc& m : ps::rpc::Methods()) {
    SCOPED_TRACE(m.name);
    EXPECT_TRUE(ps::server::TrdmPrevSaida::Runs(QLatin1String(m.name)));
    QJsonArray tooMany;
    // Running up to and including the size gives one value too many: a method of three parameters
    // gets four, and one of none gets one.
    for (size_t i = 0; i <= m.params.size(); ++i) tooMany.append(QStringLiteral("01"));
    // kMethodNotFound here would mean a method that is described but has no work behind it.
    EXPECT_EQ(ErrorCode(Call(QLatin1String(m.name), tooMany)), ps::rpc::kInvalidParams);
  }
  EXPECT_EQ(Count(), seeded_);
}

// The published description (docs/openrpc.json) lists exactly the methods the table runs.
TEST(MethodTable, IsTheOneThePublishedDescriptionLists) {
  // PS_SOURCE_DIR is a string literal set by the build and joined to the path at compile time, so
  // the test finds the file from whatever directory it runs in.
  QFile f(QStringLiteral(PS_SOURCE_DIR "/docs/openrpc.json"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QStringList published;
  for (const QJsonValue& m :
       QJsonDocument::fromJson(f.readAll())[QStringLiteral("methods")].toArray())
    published << m[QStringLiteral("name")].toString();
  QStringList run;
  // The table has bare names while the description has full ones, so the prefix is added before
  // comparing.
  for (const QString& name : ps::server::TrdmPrevSaida::RunNames())
    run << QLatin1String(ps::rpc::kServerObject) + QLatin1Char('.') + name;
  // Sorting takes the order out of the comparison. As these are lists and not sets, a name listed
  // twice on one side would still show.
  published.sort();
  run.sort();
  EXPECT_EQ(published, run);
}

TEST_P(InProcess, TheCallRecordNamesTheMethodTheOperatorAndTheOutcome) {
  struct Case {
    const char* method;
    QJsonArray params;
    const char* operatorName;
    int code;
  };
  // A failed login is recorded under the name that was tried, so it can be traced. An unknown
  // method is recorded without an operator, although a valid token came with it.
  const std::vector<Case> cases = {
      {"GetFornMes", {"01", "S1", kJan1, kJan31}, "ana", 0},
      {"GetFornMes", {"03", "S1", kJan1, kJan31}, "ana", ps::rpc::kCompanyDenied},
      {"Login", {"ana", "errada"}, "ana", ps::rpc::kLoginFailed},
      {"Nada", {}, "", ps::rpc::kMethodNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // The login case goes through Call and not LogIn, so token_ stays as it was for the cases
    // after it.
    Call(QLatin1String(c.method), c.params);
    EXPECT_EQ(record().method,
              QLatin1String(ps::rpc::kServerObject) + QLatin1Char('.') + QLatin1String(c.method));
    EXPECT_EQ(record().operatorName, QLatin1String(c.operatorName));
    EXPECT_EQ(record().errorCode, c.code);
  }
  // Without a token there is no session to take the operator from, and the record leaves the name
  // empty.
  token_.clear();
  Call(QStringLiteral("GetFornMes"), {"01", "S1", kJan1, kJan31});
  EXPECT_EQ(record().operatorName, QString());
  EXPECT_EQ(record().errorCode, ps::rpc::kNotAuthenticated);
}

TEST_P(InProcess, ADatabaseFailureIsItsOwnErrorAndStoresNothing) {
  // The tables of sessions and company access stay, so the calls pass those checks and fail where
  // the entries themselves are read or written.
  ctx_->ExecDirect(QStringLiteral("DROP TABLE PREVSAIDA"));
  for (const auto& [method, params] : std::vector<std::pair<const char*, QJsonArray>>{
           {"GetFornForn", {"01", kJan1, kJan31}},
           {"SetFornData", {set(kFornData, {ins(e("01", "S1", d(2024, 1, 2), 10))})}}}) {
    SCOPED_TRACE(method);
    const QJsonObject reply = Call(QLatin1String(method), params);
    EXPECT_EQ(ErrorCode(reply), ps::rpc::kDatabaseError) << json(reply);
    // Only the start is compared, because the message goes on with a reference that differs from
    // one failure to the next.
    EXPECT_TRUE(reply[QStringLiteral("error")][QStringLiteral("message")].toString().startsWith(
        QStringLiteral("Erro no banco de dados; nada foi gravado.")));
  }
  // The connection is still good for the next call.
  EXPECT_EQ(ErrorCode(Call(QStringLiteral("Login"), {"ana", "senha-ana"})), 0);
}

TEST(WireError, EachFailureMapsToItsCode) {
  struct Case {
    const char* name;
    // An exception_ptr can hold anything that can be thrown, the plain int of the last case
    // included.
    std::exception_ptr raised;
    int code;
    // nullptr marks the database failure, whose message has a changing reference and is checked by
    // pattern instead.
    const char* message;
  };
  // The first text is the driver's and the second the database's. QSqlError::text() puts them the
  // other way round, hence "disk full driver" in the expected detail.
  QSqlError sqlError(QStringLiteral("driver"), QStringLiteral("disk full"));
  // The refusal's own text reaches the client as it is, being written for the user. The last three
  // share one fixed message, so the "x" of the other error is not shown.
  const std::vector<Case> cases = {
      {"a rule's refusal",
       std::make_exception_ptr(ps::rpc::ERpcError(ps::rpc::kStale, QStringLiteral("mudou"))),
       ps::rpc::kStale, "mudou"},
      {"the database", std::make_exception_ptr(ps::server::EDbError(sqlError)),
       ps::rpc::kDatabaseError, nullptr},
      {"out of memory", std::make_exception_ptr(std::bad_alloc()), ps::rpc::kInternalError,
       "Erro interno do servidor de aplicação; nada foi gravado."},
      {"another error", std::make_exception_ptr(ps::EPsError(QStringLiteral("x"))),
       ps::rpc::kInternalError, "Erro interno do servidor de aplicação; nada foi gravado."},
      {"not even an exception", std::make_exception_ptr(42), ps::rpc::kInternalError,
       "Erro interno do servidor de aplicação; nada foi gravado."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ps::server::TWireError w = ps::server::WireErrorOf(c.raised);
    EXPECT_EQ(w.code, c.code);
    if (c.message) {
      EXPECT_EQ(w.message, QString::fromUtf8(c.message));
      EXPECT_TRUE(w.detail.isEmpty());
    } else {
      // The database's own text stays in the log, found there by the reply's reference.
      const QRegularExpressionMatch m =
          QRegularExpression(QStringLiteral("^Erro no banco de dados; nada foi gravado\\. "
                                            "Referência: ([0-9a-f]{8})\\.$"))
              .match(w.message);
      // Fatal because the next check uses the captured reference, which would be empty without a
      // match.
      ASSERT_TRUE(m.hasMatch()) << w.message.toStdString();
      // The same eight hex digits must stand in the message and in the detail; that is what lets a
      // user's report be matched to the log entry.
      EXPECT_EQ(w.detail, QStringLiteral("ref=") + m.captured(1) +
                              QStringLiteral(" Erro no banco de dados; nada foi gravado. disk "
                                             "full driver"));
    }
  }
}

// The repeat is found whether the object has few names or many, and whether either
// spelling uses escapes; equal names in different objects are no repeat.
TEST_P(InProcess, ARepeatedMemberIsFoundHoweverManyNamesAndHoweverSpelled) {
  const std::string auth = "Bearer " + token_.toStdString();
  std::string many;  // twenty names of their own
  // With jsonrpc, id, method and params the object comes to 24 names, enough to test a search that
  // works differently for small and large objects.
  for (int i = 1; i <= 20; ++i) many += ",\"x" + std::to_string(i) + "\":0";
  // The extra text goes after params and inside the outer object, so it must bring its own leading
  // comma.
  const auto body = [&](const std::string& extra) {
    return "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"TSR01300.rdmPrevSaida.GetFornMes\","
           "\"params\":[\"01\",\"S1\"," +
           std::to_string(int(kJan1.toDouble())) + "," + std::to_string(int(kJan31.toDouble())) +
           "]" + extra + "}";
  };
  struct Case {
    const char* name;
    std::string extra;
    const char* repeated;  // nullptr: no repeat, the call runs
  };
  const std::vector<Case> cases = {
      {"many names", many, nullptr},
      {"an early name again after many", many + ",\"jsonrpc\":\"2.0\"", "jsonrpc"},
      {"a late name again after many", many + ",\"x18\":1", "x18"},
      {"a name again among few", ",\"x1\":0,\"x2\":0,\"x3\":0,\"x1\":1", "x1"},
      {"escaped first", ",\"\\u0078\\u0031\":0,\"x1\":1", "x1"},
      {"escaped second", ",\"x1\":0,\"\\u0078\\u0031\":1", "x1"},
      {"escaped both", ",\"\\u0078\\u0031\":0,\"\\u0078\\u0031\":1", "x1"},
      {"accented, escaped and not", ",\"\\u00e9\":0,\"\xC3\xA9\":1", "\xC3\xA9"},
      {"accented and decomposed", ",\"\xC3\xA9\":0,\"e\\u0301\":1", nullptr},
      {"same names in sibling objects", ",\"x\":{\"a\":1,\"b\":2},\"y\":{\"a\":1,\"b\":2}",
       nullptr},
      {"a name again around a nested object", ",\"x\":{\"a\":1,\"b\":{\"a\":2},\"a\":3}", "a"},
      {"a name again in an object of a list, spaced out",
       ", \"x\" : [ {\"a\":1} , { \"a\" : 2 , \"b\" : [ ] , \"a\" : 3 } ]", "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QJsonObject r = Post(body(c.extra), auth);
    if (!c.repeated) {
      // A result also shows that members the protocol does not know are let through as long as no
      // name repeats.
      EXPECT_TRUE(r.contains(QStringLiteral("result"))) << json(r);
      continue;
    }
    EXPECT_EQ(ErrorCode(r), ps::rpc::kInvalidRequest) << json(r);
    // The message names the member in its plain form even when the body spelled it with escapes,
    // and gives the nested name without a path.
    EXPECT_EQ(r[QStringLiteral("error")][QStringLiteral("message")].toString(),
              QStringLiteral("Requisição com o membro \"%1\" repetido.")
                  .arg(QString::fromUtf8(c.repeated)));
  }
}

// A plain call is read without a document, into the very request the document path makes
// of it (the same values, integers and doubles alike); any other body is left to that path.
TEST(PlainCall, ReadsWhatTheDocumentPathReadsAndLeavesTheRest) {
  struct Case {
    const char* name;
    std::string body;
    bool plain;
  };
  // False does not mean a bad request: escaped texts and named params are valid JSON that is
  // merely left to the other path. The first long number is above the signed 64-bit limit of
  // 9223372036854775807, while the negative one is exactly the lowest value that fits.
  const std::vector<Case> cases = {
      {"a read",
       R"({"jsonrpc":"2.0","id":1,"method":"TSR01300.rdmPrevSaida.GetDataMes","params":["01",46023,46053]})",
       true},
      {"every scalar, spaced out, any order",
       " {\n \"params\" : [ \"01\" , 1.5 , -0 , 1e3 , 2.0 , true , false , null ] ,\t\"method\" : "
       "\"M\" , \"jsonrpc\" : \"2.0\" , \"id\" : \"abc\" }\r\n",
       true},
      {"a notification", R"({"jsonrpc":"2.0","method":"M","params":[]})", true},
      {"no params, id null", R"({"jsonrpc":"2.0","id":null,"method":"M"})", true},
      {"accented text",
       "{\"jsonrpc\":\"2.0\",\"id\":-7,\"method\":\"M\",\"params\":[\"Jos\xC3\xA9\"]}", true},
      {"numbers past 64 bits and with a fraction",
       R"({"jsonrpc":"2.0","id":1.5,"method":"M","params":[12345678901234567890,-9223372036854775808]})",
       true},
      {"an escaped text", R"({"jsonrpc":"2.0","id":1,"method":"M","params":["a\u0041"]})", false},
      {"an escaped name", R"({"jsonrpc":"2.0","\u0069d":1,"method":"M","params":[]})", false},
      {"a list in params", R"({"jsonrpc":"2.0","id":1,"method":"M","params":[[1]]})", false},
      {"an object in params", R"({"jsonrpc":"2.0","id":1,"method":"M","params":[1,{"a":1}]})",
       false},
      {"named params", R"({"jsonrpc":"2.0","id":1,"method":"M","params":{"a":1}})", false},
      {"another member", R"({"jsonrpc":"2.0","id":1,"method":"M","x":0})", false},
      {"a repeated id", R"({"jsonrpc":"2.0","id":1,"id":2,"method":"M"})", false},
      {"another version", R"({"jsonrpc":"1.0","id":1,"method":"M"})", false},
      {"no version", R"({"id":1,"method":"M"})", false},
      {"no method", R"({"jsonrpc":"2.0","id":1})", false},
      {"an id true", R"({"jsonrpc":"2.0","id":true,"method":"M"})", false},
      {"a method number", R"({"jsonrpc":"2.0","id":1,"method":5})", false},
      {"text after the object", R"({"jsonrpc":"2.0","id":1,"method":"M"} x)", false},
      {"a batch", R"([{"jsonrpc":"2.0","id":1,"method":"M"}])", false},
      {"broken UTF-8", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"M\",\"params\":[\"\xC3(\"]}",
       false},
      {"a leading zero", R"({"jsonrpc":"2.0","id":01,"method":"M"})", false},
      {"cut short", R"({"jsonrpc":"2.0","id":1,"method":"M","params":[1,)", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray body = QByteArray::fromStdString(c.body);
    const std::optional<ps::rpc::TRequest> plain = ps::server::PlainCall(body);
    // Fatal, since the comparisons below read the request and make no sense if the two sides
    // disagree about its being there.
    ASSERT_EQ(plain.has_value(), c.plain);
    // For a body left to the document path there is nothing to compare.
    if (!plain) continue;
    ps::rpc::TRpcFailure failure;
    const std::optional<QJsonValue> doc = ps::rpc::ParseBody(body, &failure);
    ASSERT_TRUE(doc);
    const std::optional<ps::rpc::TRequest> general = ps::rpc::ParseRequest(*doc, &failure);
    ASSERT_TRUE(general);
    EXPECT_EQ(plain->method, general->method);
    EXPECT_EQ(plain->notification, general->notification);
    // Checked apart from the contents because toArray() gives an empty array for missing params
    // too, which would make "no params" and "params":[] look alike.
    EXPECT_EQ(plain->params.isUndefined(), general->params.isUndefined());
    const auto same = [](const QJsonValue& a, const QJsonValue& b) {
      EXPECT_EQ(a, b);
      // Two numbers can be equal in value and still be kept differently, as 2 and 2.0. The type of
      // the variant tells an integer from a double.
      EXPECT_EQ(a.toVariant().typeId(), b.toVariant().typeId());
    };
    same(plain->id, general->id);
    const QJsonArray p = plain->params.toArray(), g = general->params.toArray();
    // Fatal so that the loop does not read past the end of the shorter array.
    ASSERT_EQ(p.size(), g.size());
    for (qsizetype i = 0; i < p.size(); ++i) same(p[i], g[i]);
  }
}

// Days travel as OLE day counts and are kept as ISO texts; the text is the one QDate
// writes, across the whole range the encoding defines, and nothing outside it.
TEST(WireValues, AnOleDayBecomesTheIsoTextQDateWrites) {
  const double first = -657434, last = 2958465;  // 0100-01-01 and 9999-12-31
  // Besides both ends there are day 0, which is 1899-12-30, and its neighbours, where the sign
  // changes, a 29 February, and the two sides of the year 1000. Year 999 must come out as 0999 to
  // keep the text at four digits.
  std::vector<double> days{first,
                           last,
                           0,
                           -1,
                           1,
                           ps::DateToOle(QDate(2024, 2, 29)),
                           ps::DateToOle(QDate(1000, 1, 1)),
                           ps::DateToOle(QDate(999, 12, 31))};
  // Steps of 997 days give 3627 samples over the whole range. As 997 is a prime, they do not keep
  // falling on the same day of the week or month.
  for (double v = first; v <= last; v += 997) days.push_back(v);
  for (double v : days) {
    SCOPED_TRACE(v);
    const auto iso = ps::server::IsoDay(v);
    ASSERT_TRUE(iso.has_value());
    EXPECT_EQ(*iso, ps::OleToDate(v).toString(Qt::ISODate));
  }
  // One day past either end, a day with a time of day in its fraction, values that are not finite,
  // a date already written as text, and null.
  for (const QJsonValue& v : {QJsonValue(first - 1), QJsonValue(last + 1), QJsonValue(1.5),
                              QJsonValue(std::numeric_limits<double>::quiet_NaN()),
                              QJsonValue(std::numeric_limits<double>::infinity()),
                              QJsonValue(QStringLiteral("2024-01-01")), QJsonValue()}) {
    SCOPED_TRACE(json(QJsonArray{v}));
    EXPECT_FALSE(ps::server::IsoDay(v).has_value());
  }
}

// Runs each InProcess test once per backend and ends the test's name with the backend, so a
// failure shows which database it came from.
INSTANTIATE_TEST_SUITE_P(Backends, InProcess, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace pstest
