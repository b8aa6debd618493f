#include "TestDatabase.h"

#include "db/Database.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdio>
#include <exception>

namespace pstest {

namespace {

QString WithSchema(const QString& base, const QString& schema) {
  return base +
         (base.contains(QLatin1Char('?')) ? QStringLiteral("&schema=")
                                          : QStringLiteral("?schema=")) +
         schema;
}

}  // namespace

TTestDatabase::TTestDatabase(const std::string& backend) {
  if (backend == "sqlite") {
    dir_ = std::make_unique<QTemporaryDir>();
    url_ = QStringLiteral("sqlite:") + dir_->filePath(QStringLiteral("prevsaida.db"));
    return;
  }
  baseUrl_ = qEnvironmentVariable("PREVSAIDA_TEST_PG_URL");
  if (baseUrl_.isEmpty()) return;
  schema_ = QStringLiteral("t_") + QUuid::createUuid().toString(QUuid::Id128).left(20);
  url_ = WithSchema(baseUrl_, schema_);
}

TTestDatabase::~TTestDatabase() {
  if (schema_.isEmpty()) return;
  const QString name = QStringLiteral("pstest-drop");
  // A database server gone away leaves its schema behind, which a throw-away cluster takes
  // with it; a throw from here would end the run without its failures' messages.
  try {
    QSqlDatabase db = ps::OpenDatabase(baseUrl_, name);
    QSqlQuery(db).exec(QStringLiteral("DROP SCHEMA IF EXISTS \"%1\" CASCADE").arg(schema_));
    db.close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "test database: schema %s left behind: %s\n", qPrintable(schema_),
                 e.what());
  }
  QSqlDatabase::removeDatabase(name);
}

QString TTestDatabase::ClerkUrl() {
  if (schema_.isEmpty()) return url_;
  const QString clerkBase = qEnvironmentVariable("PREVSAIDA_TEST_PG_CLERK_URL");
  const auto clerk = ps::ParseDbUrl(clerkBase);
  if (!clerk || clerk->user.isEmpty()) {
    ADD_FAILURE() << "PREVSAIDA_TEST_PG_CLERK_URL is not set (scripts/pg-test-cluster.sh sets it)";
    return {};
  }
  const QString name = QStringLiteral("pstest-grant");
  {
    // As the owner of the schema and its tables, the server's role, like an office's set-up.
    QSqlDatabase db = ps::OpenDatabase(url_, name);
    QSqlQuery q(db);
    for (const QString& sql :
         {QStringLiteral("GRANT USAGE ON SCHEMA \"%1\" TO \"%2\"").arg(schema_, clerk->user),
          QStringLiteral("GRANT SELECT ON EMPRESA, FORNECEDOR TO \"%1\"").arg(clerk->user)})
      EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
  return WithSchema(clerkBase, schema_);
}

}  // namespace pstest
