#pragma once
// The real application server on a fresh SQLite file with the demo data and the build's
// report definitions, listening on a free loopback port, and the session pointed at it. The
// demo operator's password is made up per run. Given a certificate and its key, the server
// answers HTTPS and the session trusts that certificate.

#include "db/DbUrl.h"
#include "net/Session.h"
#include "server/DbContext.h"
#include "server/DemoData.h"
#include "server/HttpServer.h"
#include "server/Schema.h"
#include "server/Secrets.h"

#include <QDate>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>

#ifndef PS_SHIPPED_REPORTS
#error "PS_SHIPPED_REPORTS must name the build's report definitions"
#endif

namespace pstest {

class TDemoServer {
 public:
  explicit TDemoServer(const QString& tlsCert = {}, const QString& tlsKey = {}) {
    ps::server::InitSecrets();
    url_ = QStringLiteral("sqlite:") + dir_.filePath(QStringLiteral("prevsaida.db"));
    password_ = QUuid::createUuid().toString(QUuid::Id128);
    {
      ps::server::TDbContext ctx(*ps::ParseDbUrl(url_));
      ps::server::MigrateSchema(ctx);
      ps::server::CreateDemoData(ctx, QDate::currentDate(), password_);
    }
    ps::server::TServerConfig config;
    config.database = *ps::ParseDbUrl(url_);
    config.listenPort = 0;
    config.threads = 2;
    config.service.reportsDir = QStringLiteral(PS_SHIPPED_REPORTS);
    config.tlsCertFile = tlsCert;
    config.tlsKeyFile = tlsKey;
    server_ = std::make_unique<ps::server::TServer>(config);
    server_->Start();
    ps::TSession::Instance().settings.host = QStringLiteral("127.0.0.1");
    ps::TSession::Instance().settings.port = server_->Port();
    ps::TSession::Instance().settings.tls = !tlsCert.isEmpty();
    ps::TSession::Instance().settings.caFile = tlsCert;
  }
  ~TDemoServer() { ps::TSession::Instance().settings = ps::TSessionSettings{}; }

  const QString& url() const { return url_; }
  const QString& password() const { return password_; }
  QString dir() const { return dir_.path(); }
  int port() const { return server_->Port(); }

 private:
  QTemporaryDir dir_;
  QString url_;
  QString password_;
  std::unique_ptr<ps::server::TServer> server_;
};

}  // namespace pstest
