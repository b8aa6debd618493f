// The published OpenRPC document against the method descriptions it is made from: the
// committed file must be exactly what the generator writes, and every reference in it must
// lead somewhere.

#include "rpc/Methods.h"
#include "rpc/OpenRpc.h"
#include "rpc/RpcError.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// An unreadable file gives empty bytes, which fail the comparison in the first test and stop the
// second at its isEmpty check.
QByteArray Committed() {
  QFile f(QStringLiteral(PS_SOURCE_DIR "/docs/openrpc.json"));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The object a local reference ("#/components/...") names in doc; empty when none.
QJsonObject Resolve(const QJsonObject& doc, const QJsonValue& ref) {
  const QString path = ref[QStringLiteral("$ref")].toString();
  if (!path.startsWith(QLatin1String("#/"))) return {};
  QJsonValue at = doc;
  // Indexing a value that lacks the key gives undefined, and so does indexing undefined, so a
  // broken path needs no check here: it ends as an empty object. "#/components/schemas/X" steps
  // through components, schemas and X.
  for (const QString& part : path.mid(2).split(QLatin1Char('/'))) at = at[part];
  return at.toObject();
}

TEST(OpenRpc, TheCommittedDocumentIsWhatTheDescriptionsGive) {
  // Compared byte for byte, so spacing and line ends count as well. EXPECT_TRUE keeps a failure to
  // the message below instead of printing both documents.
  EXPECT_TRUE(Committed() == ps::rpc::OpenRpcText())
      << "docs/openrpc.json no longer matches the method descriptions in platform/rpc; "
         "regenerate it with: cmake --build build --target openrpc";
}

TEST(OpenRpc, EveryMethodHasItsParamsResultAndErrors) {
  const QJsonObject doc = QJsonDocument::fromJson(Committed()).object();
  ASSERT_FALSE(doc.isEmpty());
  EXPECT_TRUE(doc[QStringLiteral("openrpc")].toString().startsWith(QLatin1String("1.3.")));
  EXPECT_FALSE(doc[QStringLiteral("info")][QStringLiteral("title")].toString().isEmpty());
  EXPECT_FALSE(doc[QStringLiteral("info")][QStringLiteral("version")].toString().isEmpty());
  const QJsonArray methods = doc[QStringLiteral("methods")].toArray();
  // Equal counts, together with the lookup of each description by name, also rule out methods that
  // only the document has, as long as the names are distinct.
  ASSERT_EQ(size_t(methods.size()), ps::rpc::Methods().size());
  for (const ps::rpc::TMethodDesc& m : ps::rpc::Methods()) {
    SCOPED_TRACE(m.name);
    const QString wire =
        QLatin1String(ps::rpc::kServerObject) + QLatin1Char('.') + QLatin1String(m.name);
    const auto it = std::find_if(methods.begin(), methods.end(), [&](const QJsonValue& v) {
      return v[QStringLiteral("name")].toString() == wire;
    });
    ASSERT_NE(it, methods.end());
    const QJsonObject method = it->toObject();
    const QJsonArray params = method[QStringLiteral("params")].toArray();
    // Must hold before the loop, which indexes both lists by the same position; parameter order is
    // therefore checked as well.
    ASSERT_EQ(size_t(params.size()), m.params.size());
    for (size_t i = 0; i < m.params.size(); ++i) {
      const QJsonObject p = params[qsizetype(i)].toObject();
      EXPECT_EQ(p[QStringLiteral("name")].toString(), QLatin1String(m.params[i].name));
      EXPECT_EQ(p[QStringLiteral("required")].toBool(), !m.params[i].optional);
      QJsonObject schema = p[QStringLiteral("schema")].toObject();
      // A schema may be written in place or as a reference; a dead reference becomes an empty
      // object, whose empty type then fails the checks below.
      if (schema.contains(QStringLiteral("$ref"))) schema = Resolve(doc, schema);
      const QString type = schema[QStringLiteral("type")].toString();
      switch (m.params[i].type) {
        case ps::rpc::TParamType::Date:
          EXPECT_EQ(type, QLatin1String("integer"));
          break;
        case ps::rpc::TParamType::Key:
        case ps::rpc::TParamType::PageSize:
          EXPECT_EQ(type, QLatin1String("integer"));
          EXPECT_EQ(schema[QStringLiteral("default")].toInteger(),
                    ps::rpc::ParamDefault(m.params[i].type));
          break;
        case ps::rpc::TParamType::ChangeSet:
        case ps::rpc::TParamType::ReportParams:
          EXPECT_EQ(type, QLatin1String("object"));
          break;
        case ps::rpc::TParamType::Version:
          EXPECT_EQ(type, QLatin1String("integer"));
          // The fallback of -1 keeps a missing minimum from reading as the expected 0.
          EXPECT_EQ(schema[QStringLiteral("minimum")].toInt(-1), 0);
          break;
        // Types not named above are expected to be strings with a length limit, so a new parameter
        // type of another kind needs its own case.
        default:
          EXPECT_EQ(type, QLatin1String("string"));
          EXPECT_EQ(schema[QStringLiteral("maxLength")].toInt(),
                    ps::rpc::MaxLength(m.params[i].type));
      }
    }
    const QJsonObject result = method[QStringLiteral("result")].toObject();
    EXPECT_FALSE(result[QStringLiteral("name")].toString().isEmpty());
    const QJsonObject resultSchema = result[QStringLiteral("schema")].toObject();
    EXPECT_EQ(
        (resultSchema.contains(QStringLiteral("$ref")) ? Resolve(doc, resultSchema)
                                                       : resultSchema)[QStringLiteral("type")],
        QJsonValue(QStringLiteral("object")));
    std::vector<int> codes;
    for (const QJsonValue& e : method[QStringLiteral("errors")].toArray()) {
      // A reference that leads nowhere resolves to an empty object, so its empty message fails the
      // next check, which prints the reference.
      const QJsonObject error = Resolve(doc, e);
      EXPECT_FALSE(error[QStringLiteral("message")].toString().isEmpty())
          << e[QStringLiteral("$ref")].toString().toStdString();
      codes.push_back(error[QStringLiteral("code")].toInt());
    }
    std::vector<int> expected;
    for (ps::rpc::RpcCode c : ps::rpc::MethodErrors(m)) expected.push_back(int(c));
    // Vectors are equal only element by element, so the document must list the codes in the order
    // MethodErrors gives them, with none extra or missing.
    EXPECT_EQ(codes, expected);
  }
}

// Checks MethodErrors against a table written by hand, since the test above takes its expected
// codes from MethodErrors itself and would agree with a wrong rule there.
TEST(OpenRpc, MethodsListTheErrorsTheirCallsCanGet) {
  using namespace ps::rpc;
  struct Case {
    const char* method;
    // The two lists need not cover every code, and one in neither goes unchecked: for Login,
    // kStale could come or go without a failure.
    std::vector<RpcCode> has, hasNot;
  };
  const std::vector<Case> cases = {
      {"Login",
       {kInvalidParams, kLoginFailed, kDatabaseError},
       {kNotAuthenticated, kCompanyDenied}},
      {"GetFornForn",
       {kNotAuthenticated, kCompanyDenied, kInvalidParams, kReplyTooLarge, kDatabaseUnavailable},
       {kLoginFailed, kStale, kOutcomeUnknown}},
      {"DeletaFornData",
       {kNotAuthenticated, kCompanyDenied, kDatabaseUnavailable, kOutcomeUnknown},
       {kDuplicate, kReplyTooLarge}},
      {"SetFornData",
       {kCompanyDenied, kDuplicate, kStale, kInvalidValue, kNotRegistered, kOutcomeUnknown},
       {kReplyTooLarge}},
      {"SetFornForn", {kCompanyDenied, kInvalidValue}, {kDuplicate, kStale}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    const TMethodDesc* m = FindMethod(QLatin1String(c.method));
    // An assertion, because m is dereferenced next; it ends the whole test, so later cases are not
    // run.
    ASSERT_NE(m, nullptr);
    const std::vector<RpcCode> errors = MethodErrors(*m);
    for (RpcCode code : c.has)
      EXPECT_NE(std::find(errors.begin(), errors.end(), code), errors.end()) << code;
    for (RpcCode code : c.hasNot)
      EXPECT_EQ(std::find(errors.begin(), errors.end(), code), errors.end()) << code;
  }
}

}  // namespace
