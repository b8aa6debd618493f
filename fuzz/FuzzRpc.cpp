// Whole JSON-RPC bodies through the in-process handler, on a real SQLite database with demo
// data and a logged-in operator's token: every reply is one JSON object (or nothing for a
// notification), never a crash.

#include "db/DbUrl.h"
#include "server/DbContext.h"
#include "server/DemoData.h"
#include "server/RpcHandler.h"
#include "server/Schema.h"
#include "server/Secrets.h"

#include <QCoreApplication>
#include <QDate>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// dir comes before ctx so that the folder exists before the database in it is opened.
struct TFixture {
  QTemporaryDir dir;
  std::unique_ptr<ps::server::TDbContext> ctx;
  ps::server::TServiceOptions options;
  QByteArray authorization;
};
// Built once in LLVMFuzzerInitialize and shared by every input.
TFixture* g = nullptr;

}  // namespace

// libFuzzer calls this once, before the first input. The order matters: the schema must exist
// before the demo data is written, and the demo data before the operator demo can log in with the
// password given to CreateDemoData.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  g = new TFixture;
  ps::server::InitSecrets();
  const auto url = ps::ParseDbUrl(QStringLiteral("sqlite:") + g->dir.filePath("fuzz.db"));
  g->ctx = std::make_unique<ps::server::TDbContext>(*url);
  ps::server::MigrateSchema(*g->ctx);
  ps::server::CreateDemoData(*g->ctx, QDate::currentDate(), QStringLiteral("senha-fuzz"));
  std::vector<ps::server::TCallRecord> records;
  const QByteArray login = ps::server::HandleRpc(
      *g->ctx, g->options,
      R"({"jsonrpc":"2.0","id":1,"method":"TSR01300.rdmPrevSaida.Login","params":["demo","senha-fuzz"]})",
      {}, records);
  const QString token = QJsonDocument::fromJson(login)
                            .object()[QStringLiteral("result")][QStringLiteral("token")]
                            .toString();
  // A reply without result.token gives an empty string here, so a failed login stops the run at
  // once.
  if (token.isEmpty()) std::abort();
  g->authorization = "Bearer " + token.toLatin1();
  return 0;
}

// The database is kept between inputs, so what one body stores can affect the replies to later
// ones.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
  std::vector<ps::server::TCallRecord> records;
  const QByteArray out =
      ps::server::HandleRpc(*g->ctx, g->options, body, g->authorization, records);
  // An array is accepted as well as an object, since a JSON-RPC batch is answered with an array.
  if (!out.isEmpty()) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(out, &error);
    if (error.error != QJsonParseError::NoError || (!doc.isObject() && !doc.isArray()))
      std::abort();
  }
  return 0;
}
