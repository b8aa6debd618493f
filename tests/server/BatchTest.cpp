// JSON-RPC 2.0 as other programs see it, over loopback on the real server: the standard's
// own examples with this server's methods, batches, their bounds and per-call checks.

#include "ServerFixture.h"
#include "TestPackets.h"
#include "server/RpcHandler.h"

#include <QJsonDocument>

#include <chrono>

namespace pstest {
namespace {

using namespace std::chrono_literals;

std::string W(const char* method) {
  return std::string("TSR01300.rdmPrevSaida.") + method;
}

std::string Num(const QJsonValue& v) {
  return std::to_string(qint64(v.toDouble()));
}

// The JSON text of a call; id empty for a notification, params as JSON text.
std::string CallText(const char* method, const std::string& params, const std::string& id) {
  return "{\"jsonrpc\":\"2.0\",\"method\":\"" + W(method) + "\",\"params\":" + params +
         (id.empty() ? "" : ",\"id\":" + id) + "}";
}

// The count of S1's (or S2's) January entries of company 01, by position.
std::string MesParams(const char* supplier, const char* company = "01") {
  return "[\"" + std::string(company) + "\",\"" + supplier + "\"," + Num(kJan1) + "," +
         Num(kJan31) + "]";
}

class Batches : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    if (IsSkipped()) return;
    seeded_ = SeedEntries();
    auth_ = "Bearer " + ps::TSession::Instance().token.toStdString();
  }
  TRawReply Post(const std::string& body) { return RawPost(port_, body, auth_); }
  // The reply array of a batch; fails the test for anything else.
  QJsonArray PostBatch(const std::string& body) {
    const TRawReply r = Post(body);
    EXPECT_EQ(r.status, 200) << r.body;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.body));
    EXPECT_TRUE(doc.isArray()) << r.body;
    return doc.array();
  }
  // The result a call sent alone through the real client gets.
  QJsonValue Lone(const QString& method, const QJsonArray& params) {
    const QJsonObject reply = Call(method, params);
    EXPECT_TRUE(reply.contains(QStringLiteral("result"))) << json(reply);
    return reply[QStringLiteral("result")];
  }
  std::string auth_;
  int seeded_ = 0;
};

// A reply object as the standard writes it: "jsonrpc", the id, and exactly one of a result
// or an error object with an integer code and a text message.
void ExpectReply(const QJsonValue& reply, const QJsonValue& id, int code,
                 const QJsonValue& result = {}) {
  SCOPED_TRACE(json(reply));
  ASSERT_TRUE(reply.isObject());
  const QJsonObject o = reply.toObject();
  EXPECT_EQ(o.value(QStringLiteral("jsonrpc")), QJsonValue(QStringLiteral("2.0")));
  EXPECT_EQ(o.value(QStringLiteral("id")), id);
  EXPECT_EQ(o.size(), 3);
  if (code == 0) {
    EXPECT_EQ(o.value(QStringLiteral("result")), result);
    return;
  }
  const QJsonObject error = o.value(QStringLiteral("error")).toObject();
  EXPECT_TRUE(error.value(QStringLiteral("code")).isDouble());
  EXPECT_EQ(error.value(QStringLiteral("code")).toInt(), code);
  EXPECT_FALSE(error.value(QStringLiteral("message")).toString().isEmpty());
  for (const QString& key : error.keys())
    EXPECT_TRUE(key == QLatin1String("code") || key == QLatin1String("message"))
        << key.toStdString();
}

// The reply of a batch with the given id (the order of replies is free).
QJsonValue ById(const QJsonArray& replies, const QJsonValue& id) {
  QJsonValue found;
  int n = 0;
  for (const QJsonValue& r : replies)
    if (r[QStringLiteral("id")] == id) {
      found = r;
      ++n;
    }
  EXPECT_EQ(n, 1) << json(id) << " in " << json(replies);
  return found;
}

TEST_P(Batches, TheStandardsExamplesGetTheStandardsAnswers) {
  const QJsonValue s1 = Lone(QStringLiteral("GetFornMes"), {"01", "S1", kJan1, kJan31});
  const QJsonValue s2 = Lone(QStringLiteral("GetFornMes"), {"01", "S2", kJan1, kJan31});
  const QJsonValue day = Lone(QStringLiteral("GetDataMes"), {"01", "S2", kJan15});
  ASSERT_NE(s1, s2);
  const std::string named = "{\"company\":\"01\",\"supplier\":\"S1\",\"first\":" + Num(kJan1) +
                            ",\"last\":" + Num(kJan31) + "}";
  const std::string namedReversed = "{\"last\":" + Num(kJan31) + ",\"first\":" + Num(kJan1) +
                                    ",\"supplier\":\"S1\",\"company\":\"01\"}";
  const QJsonValue null(QJsonValue::Null);

  struct Single {
    const char* name;
    std::string body;
    QJsonValue id;
    int code;
    QJsonValue result;
  };
  const std::vector<Single> singles = {
      {"positional parameters", CallText("GetFornMes", MesParams("S1"), "1"), 1, 0, s1},
      {"positional parameters, others", CallText("GetFornMes", MesParams("S2"), "2"), 2, 0, s2},
      {"named parameters", CallText("GetFornMes", named, "3"), 3, 0, s1},
      {"named parameters in another order", CallText("GetFornMes", namedReversed, "4"), 4, 0, s1},
      {"non-existent method",
       "{\"jsonrpc\":\"2.0\",\"method\":\"foobar\",\"id\":\"1\"}",
       "1",
       ps::rpc::kMethodNotFound,
       {}},
      {"invalid JSON",
       R"({"jsonrpc": "2.0", "method": "foobar, "params": "bar", "baz])",
       null,
       ps::rpc::kParseError,
       {}},
      {"invalid request object",
       R"({"jsonrpc": "2.0", "method": 1, "params": "bar"})",
       null,
       ps::rpc::kInvalidRequest,
       {}},
      {"batch, invalid JSON",
       "[{\"jsonrpc\": \"2.0\", \"method\": \"" + W("GetFornMes") + "\", \"params\": " +
           MesParams("S1") + ", \"id\": \"1\"},{\"jsonrpc\": \"2.0\", \"method\"]",
       null,
       ps::rpc::kParseError,
       {}},
      {"empty array", "[]", null, ps::rpc::kInvalidRequest, {}},
  };
  for (const Single& c : singles) {
    SCOPED_TRACE(c.name);
    const TRawReply r = Post(c.body);
    EXPECT_EQ(r.status, 200);
    ExpectReply(r.json, c.id, c.code, c.result);
  }

  // Notifications get no reply, not even an error: a known method and an unknown one.
  for (const std::string& body : {CallText("GetFornMes", MesParams("S1"), {}),
                                  std::string(R"({"jsonrpc":"2.0","method":"foobar"})")}) {
    const TRawReply r = Post(body);
    EXPECT_EQ(r.status, 204) << body;
    EXPECT_EQ(r.body, "") << body;
  }

  // An invalid batch of one, and of three: one error per element.
  for (const std::string& body : {std::string("[1]"), std::string("[1,2,3]")}) {
    SCOPED_TRACE(body);
    const QJsonArray replies = PostBatch(body);
    ASSERT_EQ(replies.size(), body == "[1]" ? 1 : 3);
    for (const QJsonValue& r : replies) ExpectReply(r, null, ps::rpc::kInvalidRequest);
  }

  // The mixed batch: calls, a notification, an invalid object and an unknown method.
  const QJsonArray mixed = PostBatch(
      "[" + CallText("GetFornMes", MesParams("S1"), "\"1\"") + "," +
      CallText("GetFornMes", MesParams("S2"), {}) + "," +
      CallText("GetFornMes", MesParams("S2"), "\"2\"") + ",{\"foo\": \"boo\"}," +
      R"({"jsonrpc": "2.0", "method": "foo.get", "params": {"name": "myself"}, "id": "5"},)" +
      CallText("GetDataMes", "[\"01\",\"S2\"," + Num(kJan15) + "]", "\"9\"") + "]");
  ASSERT_EQ(mixed.size(), 5) << json(mixed);
  ExpectReply(ById(mixed, "1"), "1", 0, s1);
  ExpectReply(ById(mixed, "2"), "2", 0, s2);
  ExpectReply(ById(mixed, null), null, ps::rpc::kInvalidRequest);
  ExpectReply(ById(mixed, "5"), "5", ps::rpc::kMethodNotFound);
  ExpectReply(ById(mixed, "9"), "9", 0, day);

  // A batch of notifications only: no body at all.
  const TRawReply quiet =
      Post("[" + CallText("GetFornMes", MesParams("S1"), {}) + "," +
           CallText("GetDataMes", "[\"01\",\"S2\"," + Num(kJan15) + "]", {}) + "]");
  EXPECT_EQ(quiet.status, 204);
  EXPECT_EQ(quiet.body, "");
  EXPECT_EQ(Count(), seeded_);
}

TEST_P(Batches, EachCallOfABatchGetsTheChecksOfACallSentAlone) {
  const QJsonValue null(QJsonValue::Null);
  const QJsonArray replies = PostBatch(
      "[" + CallText("GetFornMes", MesParams("S1"), "1") + "," +
      // The same member twice: the reader would keep one, the checks could see the other.
      "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"" + W("GetFornMes") +
      "\",\"params\":" + MesParams("S1", "03") + ",\"params\":" + MesParams("S1") + "}," +
      CallText("GetFornMes", "[\"01\",\"S1\\u0000\"," + Num(kJan1) + "," + Num(kJan31) + "]", "3") +
      "," +
      CallText("GetFornMes", "[\"01\",\"S\\ud800\"," + Num(kJan1) + "," + Num(kJan31) + "]", "4") +
      "," + CallText("GetFornMes", "{\"company\":\"01\",\"supplier\":\"S1\",\"first\":1}", "5") +
      "," + CallText("GetFornMes", "[\"001\",\"S1\",1,2]", "6") + "]");
  ASSERT_EQ(replies.size(), 6) << json(replies);
  EXPECT_TRUE(ById(replies, 1).toObject().contains(QStringLiteral("result")));
  ExpectReply(ById(replies, null), null, ps::rpc::kInvalidRequest);
  for (int id : {3, 4, 5, 6}) {
    SCOPED_TRACE(id);
    ExpectReply(ById(replies, id), id, ps::rpc::kInvalidParams);
  }
}

TEST_P(Batches, AChangeSetInABatchIsAllOrNothingOnItsOwnAndCallsRunInOrder) {
  const QJsonValue feb10 = d(2024, 2, 10), feb11 = d(2024, 2, 11);
  // json() writes its value inside a list: the params of a change-set method.
  const auto setText = [](const QJsonArray& changes) { return json(set(kFornData, changes)); };
  const QJsonArray replies = PostBatch(
      "[" +
      // A new entry and one that exists: neither is stored.
      CallText("SetFornData",
               setText({ins(e("01", "S2", feb10, 5)), ins(e("01", "S1", kJan1, 100))}), "1") +
      "," + CallText("SetFornData", setText({ins(e("01", "S2", feb11, 6))}), "2") + "," +
      CallText("GetFornData", "[\"01\",\"S2\"," + Num(kFeb1) + "," + Num(kFeb29) + "]", "3") + "," +
      CallText("DeletaDataForn", "[\"01\",\"S2\"," + Num(kJan1) + "," + Num(kJan31) + "]", {}) +
      "]");
  ASSERT_EQ(replies.size(), 3) << json(replies);
  ExpectReply(ById(replies, 1), 1, ps::rpc::kDuplicate);
  ExpectReply(ById(replies, 2), 2, 0, QJsonObject{});
  // The read after the stored set sees it, and sees nothing of the refused one.
  const QJsonArray rows =
      ById(replies, 3)[QStringLiteral("result")][QStringLiteral("data")][QStringLiteral("rows")]
          .toArray();
  ASSERT_EQ(rows.size(), 1) << json(rows);
  EXPECT_EQ(rows[0][2], feb11);
  // The removal sent as a notification ran too: S2's one January entry is gone, its new
  // February one stays.
  EXPECT_EQ(Count(), seeded_);
  EXPECT_EQ(Count(QStringLiteral("CDFORNECED = 'S2'")), 1);
}

TEST_P(Batches, EveryCallOfABatchIsCheckedForItsSessionAndCompany) {
  const std::string body = "[" + CallText("GetFornMes", MesParams("S1"), "1") + "," +
                           CallText("GetFornMes", MesParams("S1", "03"), "2") + "," +
                           CallText("DeletaFornData", "[\"03\"," + Num(d(2024, 1, 10)) + "]", "3") +
                           "," + CallText("GetFornMes", MesParams("S1", "02"), "4") + "]";
  const QJsonArray replies = PostBatch(body);
  ASSERT_EQ(replies.size(), 4);
  EXPECT_TRUE(ById(replies, 1).toObject().contains(QStringLiteral("result")));
  ExpectReply(ById(replies, 2), 2, ps::rpc::kCompanyDenied);
  ExpectReply(ById(replies, 3), 3, ps::rpc::kCompanyDenied);
  EXPECT_TRUE(ById(replies, 4).toObject().contains(QStringLiteral("result")));
  // Without a session, or with a forged one, every call is refused with its own id.
  for (const std::string& authorization :
       {std::string(), auth_.substr(0, auth_.size() - 1) + (auth_.back() == 'x' ? "y" : "x")}) {
    const TRawReply r = RawPost(port_, body, authorization);
    const QJsonArray refused = QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).array();
    ASSERT_EQ(refused.size(), 4) << r.body;
    for (int id = 1; id <= 4; ++id) ExpectReply(ById(refused, id), id, ps::rpc::kNotAuthenticated);
  }
  EXPECT_EQ(Count(), seeded_);
}

TEST_P(Batches, BoundsOnCallsAndSize) {
  std::string fifty = "[", fiftyOne;
  for (int i = 1; i <= ps::server::kMaxBatchCalls; ++i)
    fifty += (i > 1 ? "," : "") + CallText("GetFornMes", MesParams("S1"), std::to_string(i));
  fifty += "]";
  const QJsonArray replies = PostBatch(fifty);
  ASSERT_EQ(replies.size(), ps::server::kMaxBatchCalls);
  for (int i = 1; i <= ps::server::kMaxBatchCalls; ++i)
    EXPECT_TRUE(ById(replies, i).toObject().contains(QStringLiteral("result"))) << i;

  // One more, a removal, and nothing of it runs.
  fiftyOne = fifty.substr(0, fifty.size() - 1) + "," +
             CallText("DeletaFornData", "[\"01\"," + Num(kJan15) + "]", "51") + "]";
  const TRawReply over = Post(fiftyOne);
  EXPECT_EQ(over.status, 200);
  ExpectReply(over.json, QJsonValue::Null, ps::rpc::kInvalidRequest);
  EXPECT_TRUE(over.json[QStringLiteral("error")][QStringLiteral("message")].toString().contains(
      QStringLiteral("máximo é 50")));

  // A batch over the body limit is refused before any call is read.
  ps::server::TServerConfig small;
  small.maxBodyBytes = 4096;
  StartServer(small);
  auth_ = "Bearer " + ps::TSession::Instance().token.toStdString();
  std::string big = "[";
  for (int i = 1; i <= ps::server::kMaxBatchCalls; ++i)
    big += (i > 1 ? "," : "") +
           CallText("DeletaFornData", "[\"01\"," + Num(kJan15) + "]", std::to_string(i));
  big += "]";
  ASSERT_GT(big.size(), small.maxBodyBytes);
  const TRawReply tooBig = Post(big);
  EXPECT_EQ(tooBig.status, 413);
  ExpectReply(tooBig.json, QJsonValue::Null, ps::rpc::kInvalidRequest);
  EXPECT_EQ(Count(), seeded_);
}

TEST_P(Batches, ALoginGoesAloneThroughTheLoginThrottle) {
  TCallLog log;
  ps::server::TServerConfig config;
  log.Attach(config);
  config.loginLimits.freeFailures = 1;
  config.loginLimits.firstDelay = 30s;
  config.loginRefusalPause = 10ms;
  StartServer(config);
  auth_.clear();
  // A batch of guesses, the right password among them: none is checked, no token comes.
  std::string guesses = "[";
  for (int i = 1; i <= 5; ++i)
    guesses += (i > 1 ? "," : "") +
               CallText("Login", i == 3 ? "[\"ana\",\"senha-ana\"]" : "[\"ana\",\"errada\"]",
                        std::to_string(i));
  guesses += "]";
  const QJsonArray replies = PostBatch(guesses);
  ASSERT_EQ(replies.size(), 5);
  for (int id = 1; id <= 5; ++id) ExpectReply(ById(replies, id), id, ps::rpc::kInvalidRequest);

  // Alone, a login spelled with an escape or with named parameters is throttled like any
  // other: after one failure even the right password waits.
  const TRawReply first = Post(
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"TSR01300.rdmPrevSaida.\\u004cogin\","
      "\"params\":[\"ana\",\"errada\"]}");
  ExpectReply(first.json, 1, ps::rpc::kLoginFailed);
  EXPECT_EQ(first.json[QStringLiteral("error")][QStringLiteral("message")].toString(),
            QStringLiteral("Operador ou senha inválidos."));
  const TRawReply second =
      Post(CallText("Login", "{\"password\":\"senha-ana\",\"operator\":\"ana\"}", "2"));
  ExpectReply(second.json, 2, ps::rpc::kLoginFailed);
  EXPECT_TRUE(second.json[QStringLiteral("error")][QStringLiteral("message")].toString().contains(
      QStringLiteral("tente de novo")))
      << second.body;

  // The call log: one line per call, those of the batch marked with their place.
  const QStringList lines = log.Lines();
  const QStringList batchLines = lines.filter(QStringLiteral(" lote="));
  ASSERT_EQ(batchLines.size(), 5) << lines.join(QLatin1Char('\n')).toStdString();
  for (int i = 1; i <= 5; ++i) {
    EXPECT_TRUE(batchLines[i - 1].contains(QStringLiteral("Login operador=- ")));
    EXPECT_TRUE(batchLines[i - 1].endsWith(QStringLiteral("erro -32600 lote=%1/5").arg(i)))
        << batchLines[i - 1].toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, Batches, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace pstest
