// The protocol library on its own: requests read as JSON-RPC 2.0 says, wire names resolved
// to their method and nothing else, replies' errors found.

#include "rpc/Envelope.h"
#include "rpc/Methods.h"
#include "rpc/RpcError.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Checks the JSON-RPC layer in memory, with text literals for bodies and no connection. The helper
// here turns text into a JSON value and fails the running test if the text isn't JSON;
// ParseRequest then judges whether that value is a request. Another test builds a request, encodes
// it and sends it down the same path, which holds writer and reader to each other. The method and
// code tests walk the library's own tables, so a new entry is checked without a change here.
QJsonValue parse(const char* text) {
  ps::rpc::TRpcFailure failure;
  const auto v = ps::rpc::ParseBody(QByteArray(text), &failure);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(QJsonValue());
}

TEST(Envelope, RequestsAreCheckedAsTheStandardSays) {
  struct Case {
    const char* body;
    bool valid;
    bool notification;
  };
  // A missing id makes a notification, but an id of null does not: compare the third row with the
  // fourth. Params may be left out, yet params of null are refused.
  const std::vector<Case> cases = {
      {R"({"jsonrpc":"2.0","method":"m","params":[1],"id":1})", true, false},
      {R"({"jsonrpc":"2.0","method":"m","id":"a"})", true, false},
      {R"({"jsonrpc":"2.0","method":"m","params":{"a":1},"id":null})", true, false},
      {R"({"jsonrpc":"2.0","method":"m","params":[]})", true, true},
      {R"({"jsonrpc":"1.0","method":"m","id":1})", false, false},
      {R"({"method":"m","id":1})", false, false},
      {R"({"jsonrpc":"2.0","method":1,"id":1})", false, false},
      {R"({"jsonrpc":"2.0","method":"m","params":"x","id":1})", false, false},
      {R"({"jsonrpc":"2.0","method":"m","params":null,"id":1})", false, false},
      {R"({"jsonrpc":"2.0","method":"m","id":[1]})", false, false},
      {R"({"jsonrpc":"2.0","method":"m","id":{}})", false, false},
      {"[1]", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ps::rpc::TRpcFailure failure;
    const QJsonValue v = parse(c.body);
    // For the array body the first element is judged, here the number 1. The body is good JSON, so
    // the refusal comes from ParseRequest with kInvalidRequest.
    const QJsonValue element = v.isArray() ? v.toArray().first() : v;
    const auto req = ps::rpc::ParseRequest(element, &failure);
    EXPECT_EQ(req.has_value(), c.valid);
    if (req) {
      EXPECT_EQ(req->method, QStringLiteral("m"));
      EXPECT_EQ(req->notification, c.notification);
    } else {
      EXPECT_EQ(failure.code, ps::rpc::kInvalidRequest);
      EXPECT_FALSE(failure.message.isEmpty());
    }
  }
  ps::rpc::TRpcFailure failure;
  // Cut-off text fails one step earlier, in ParseBody, and gets the other code. The parse helper
  // can't be used here because it expects a value.
  EXPECT_FALSE(ps::rpc::ParseBody(QByteArray("{\"jsonrpc\":"), &failure));
  EXPECT_EQ(failure.code, ps::rpc::kParseError);
}

TEST(Envelope, ABuiltRequestReadsBackAndRepliesCarryTheirError) {
  const QJsonObject request = ps::rpc::Request(QStringLiteral("X.Y"), {1, "a"}, 7);
  ps::rpc::TRpcFailure failure;
  const auto req = ps::rpc::ParseRequest(parse(ps::rpc::Encode(request).constData()), &failure);
  ASSERT_TRUE(req);
  EXPECT_EQ(req->method, QStringLiteral("X.Y"));
  EXPECT_EQ(req->params, QJsonValue(QJsonArray{1, "a"}));
  EXPECT_EQ(req->id, QJsonValue(7));

  const auto error = ps::rpc::ReplyError(
      ps::rpc::ErrorReply(7, ps::rpc::kStale, QStringLiteral("alterada por outro usuário")));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, ps::rpc::kStale);
  EXPECT_EQ(error->message, QStringLiteral("alterada por outro usuário"));
  // An empty object is still a result, so it must not be taken for an error.
  EXPECT_FALSE(ps::rpc::ReplyError(ps::rpc::ResultReply(7, QJsonObject{})));
}

TEST(Methods, WireNamesResolveOnlyOnTheServerObject) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"TSR01300.rdmPrevSaida.GetFornForn", "GetFornForn"},
      {"TSR01300.rdmPrevSaida.Login", "Login"},
      {"TSR01300.rdmPrevSaida.", nullptr},
      {"TSR01300.rdmPrevSaida", nullptr},
      {"TSR01300.rdmPrevSaidaGetFornForn", nullptr},
      {"TSR01300.rdmPrevSaida.getfornforn", nullptr},
      {"X.GetFornForn", nullptr},
      {"GetFornForn", nullptr},
      {"TSR01300.rdmPrevSaida.Nada", nullptr},
  };
  // A null name marks a wire name that must not resolve. The prefix has to match up to its last
  // dot, and the rest must be a method name in the same case.
  for (const auto& [wire, name] : cases) {
    SCOPED_TRACE(wire);
    const ps::rpc::TMethodDesc* m = ps::rpc::FindWireMethod(QLatin1String(wire));
    if (name) {
      ASSERT_NE(m, nullptr);
      EXPECT_STREQ(m->name, name);
    } else {
      EXPECT_EQ(m, nullptr);
    }
  }
}

// Only what cannot change anything may be sent twice; only Login goes without a session.
TEST(Methods, OnlyReadsMayBeResentAndOnlyLoginNeedsNoSession) {
  for (const ps::rpc::TMethodDesc& m : ps::rpc::Methods()) {
    SCOPED_TRACE(m.name);
    // The flag must agree both ways: a method with one of these four result types has to be
    // marked, and a method with another type must not be.
    EXPECT_EQ(m.resendSafe, m.result == ps::rpc::TResultType::Packet ||
                                m.result == ps::rpc::TResultType::Page ||
                                m.result == ps::rpc::TResultType::Definition ||
                                m.result == ps::rpc::TResultType::Changes);
    EXPECT_EQ(m.needsSession, QLatin1String(m.name) != QLatin1String("Login"));
    // Addresses are compared, so the look-up must return the table's own entry; two methods
    // sharing a name would fail for one of them.
    EXPECT_EQ(ps::rpc::FindMethod(QLatin1String(m.name)), &m);
  }
}

TEST(Codes, EveryCodeHasItsOwnName) {
  QStringList names;
  for (ps::rpc::RpcCode code : ps::rpc::AllCodes()) {
    const QString name = ps::rpc::CodeName(code);
    EXPECT_FALSE(name.isEmpty()) << code;
    EXPECT_FALSE(names.contains(name)) << name.toStdString();
    names << name;
  }
  EXPECT_TRUE(ps::rpc::CodeName(12345).isEmpty());
}

}  // namespace
