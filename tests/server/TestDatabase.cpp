/*
 * Chooses an SQLite file or a PostgreSQL schema name in the constructor; the destructor drops the
 * schema if one was named.
 */
#include "TestDatabase.h"

#include "db/Database.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

namespace pstest {

TTestDatabase::TTestDatabase(const std::string& backend) {
  if (backend == "sqlite") {
    dir_ = std::make_unique<QTemporaryDir>();
    url_ = QStringLiteral("sqlite:") + dir_->filePath(QStringLiteral("prevsaida.db"));
    return;
  }
  baseUrl_ = qEnvironmentVariable("PREVSAIDA_TEST_PG_URL");
  if (baseUrl_.isEmpty()) return;
  // Twenty of the UUID's 32 hex digits give a 22-character name, within PostgreSQL's 63-byte
  // limit.
  schema_ = QStringLiteral("t_") + QUuid::createUuid().toString(QUuid::Id128).left(20);
  url_ = baseUrl_ +
         (baseUrl_.contains(QLatin1Char('?')) ? QStringLiteral("&schema=")
                                              : QStringLiteral("?schema=")) +
         schema_;
}

TTestDatabase::~TTestDatabase() {
  if (schema_.isEmpty()) return;
  const QString name = QStringLiteral("pstest-drop");
  {
    // Qt wants db and its query gone before removeDatabase, hence the inner block.
    QSqlDatabase db = ps::OpenDatabase(baseUrl_, name);
    QSqlQuery(db).exec(QStringLiteral("DROP SCHEMA IF EXISTS \"%1\" CASCADE").arg(schema_));
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
}

}  // namespace pstest
