// Opening a database connection from its address, with named parameters on every driver.

#include "db/Database.h"

#include "common/Exceptions.h"
#include "common/Log.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

namespace ps {

namespace {

[[noreturn]] void setUpFailed(const QSqlQuery& q, const TDbUrl& url) {
  ThrowWithDetail<EPsError>(
      QStringLiteral("Não foi possível preparar a conexão com o banco de dados %1.")
          .arg(url.Display()),
      q.lastError().text());
}

void execOrThrow(QSqlDatabase& db, const QString& sql, const TDbUrl& url) {
  QSqlQuery q(db);
  if (!q.exec(sql)) setUpFailed(q, url);
}

}  // namespace

QSqlDatabase OpenDatabase(const TDbUrl& url, const QString& connectionName, bool mayCreate) {
  if (QSqlDatabase::contains(connectionName)) {
    {
      QSqlDatabase old = QSqlDatabase::database(connectionName, false);
      old.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
  }
  QSqlDatabase db = QSqlDatabase::addDatabase(url.driverName(), connectionName);
  if (!db.isValid())
    throw EPsError(
        QStringLiteral("O driver %1 do banco de dados não está instalado.").arg(url.driverName()));
  if (url.isSQLite()) {
    if (mayCreate) {
      db.setDatabaseName(url.path);
      db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    } else {
      // SQLite's URI form says "read and write, never create".
      QUrl file = QUrl::fromLocalFile(QFileInfo(url.path).absoluteFilePath());
      file.setQuery(QStringLiteral("mode=rw"));
      db.setDatabaseName(file.toString(QUrl::FullyEncoded));
      db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000;QSQLITE_OPEN_URI"));
    }
  } else {
    // libpq takes several hosts as lists: the names in host, their ports in port.
    QStringList names, ports;
    for (const TDbHost& h : url.hosts) {
      names << h.name;
      ports << QString::number(h.port);
    }
    db.setHostName(names.join(QLatin1Char(',')));
    db.setDatabaseName(url.database);
    db.setUserName(url.user);
    db.setPassword(url.password);
    // Qt writes each option as it stands (";" between them): only checked values go here.
    QStringList options{QStringLiteral("connect_timeout=5"),
                        QStringLiteral("port=") + ports.join(QLatin1Char(','))};
    if (!url.targetSessionAttrs.isEmpty())
      options << QStringLiteral("target_session_attrs=") + url.targetSessionAttrs;
    // The address's libpq options (checked when it was read), quoted as libpq reads them:
    // a file name may hold blanks. An address's own time-out wins over the default, the
    // last one being the one libpq takes.
    for (auto [name, value] : url.options) {
      value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
      value.replace(QLatin1Char('\''), QStringLiteral("\\'"));
      options << name + QStringLiteral("='") + value + QLatin1Char('\'');
    }
    db.setConnectOptions(options.join(QLatin1Char(';')));
  }
  if (!db.open()) {
    const QString why = db.lastError().text();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName);
    ThrowWithDetail<EPsError>(
        QStringLiteral("Não foi possível abrir o banco de dados %1.").arg(url.Display()), why);
  }
  if (url.isSQLite()) {
    execOrThrow(db, QStringLiteral("PRAGMA journal_mode=WAL"), url);
    execOrThrow(db, QStringLiteral("PRAGMA synchronous=NORMAL"), url);
    execOrThrow(db, QStringLiteral("PRAGMA foreign_keys=ON"), url);
  } else {
    execOrThrow(db, QStringLiteral("SET client_min_messages TO WARNING"), url);
    if (!url.schema.isEmpty()) {
      // The schema name was checked to be a plain identifier when the address was parsed.
      // Created only when missing: CREATE SCHEMA needs the right to create in the database
      // even when the schema is there, and the clerks' role has none.
      QSqlQuery exists(db);
      exists.prepare(QStringLiteral("SELECT 1 FROM pg_namespace WHERE nspname = ?"));
      exists.addBindValue(url.schema);
      if (!exists.exec()) setUpFailed(exists, url);
      if (!exists.next())
        execOrThrow(db, QStringLiteral("CREATE SCHEMA IF NOT EXISTS \"%1\"").arg(url.schema), url);
      execOrThrow(db, QStringLiteral("SET search_path TO \"%1\"").arg(url.schema), url);
    }
  }
  return db;
}

QSqlDatabase OpenDatabase(const QString& text, const QString& connectionName) {
  QString error;
  const auto url = ParseDbUrl(text, &error);
  if (!url) throw EPsError(error);
  return OpenDatabase(*url, connectionName);
}

TPositionalSql ToPositionalSql(const QString& sql) {
  TPositionalSql out;
  out.sql = ReplaceSqlParams(sql, [&out](const QString& name) {
    out.names << name;
    return QStringLiteral("?");
  });
  return out;
}

namespace {

// Copies sql, handing each placeholder outside quotes and comments to replacement: ":NAME"
// as the upper-case name, or a "?" (only when questionMarks) as an empty name.
QString scanSqlParams(const QString& sql, bool questionMarks,
                      const std::function<QString(const QString& name)>& replacement) {
  QString out;
  out.reserve(sql.size());
  const int n = int(sql.size());
  auto isNameChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
  for (int i = 0; i < n; ++i) {
    const QChar c = sql[i];
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      // Quoted text or identifier; a doubled quote stays inside.
      int j = i + 1;
      while (j < n) {
        if (sql[j] == c) {
          if (j + 1 < n && sql[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      out += sql.mid(i, j - i + 1);
      i = j;
    } else if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
      int j = sql.indexOf(QLatin1Char('\n'), i);
      if (j < 0) j = n - 1;
      out += sql.mid(i, j - i + 1);
      i = j;
    } else if (c == QLatin1Char(':') && i + 1 < n && sql[i + 1] == QLatin1Char(':')) {
      out += QStringLiteral("::");
      ++i;
    } else if (c == QLatin1Char(':') && i + 1 < n && isNameChar(sql[i + 1]) &&
               !sql[i + 1].isDigit()) {
      int j = i + 1;
      while (j < n && isNameChar(sql[j])) ++j;
      out += replacement(sql.mid(i + 1, j - i - 1).toUpper());
      i = j - 1;
    } else if (questionMarks && c == QLatin1Char('?')) {
      out += replacement(QString());
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

QString ReplaceSqlParams(const QString& sql,
                         const std::function<QString(const QString& name)>& replacement) {
  return scanSqlParams(sql, false, replacement);
}

QString ToNumberedSql(const QString& sql) {
  int n = 0;
  return scanSqlParams(sql, true, [&n](const QString& name) {
    return name.isEmpty() ? QStringLiteral("$%1").arg(++n) : QLatin1Char(':') + name;
  });
}

void OpenDBGeral(const QString& url) {
  OpenDatabase(url, QString::fromLatin1(kDBGeralName));
}

void CloseDBGeral() {
  const QString name = QString::fromLatin1(kDBGeralName);
  if (!QSqlDatabase::contains(name)) return;
  {
    QSqlDatabase db = QSqlDatabase::database(name, false);
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
}

QSqlDatabase dtmDBGeral() {
  const QString name = QString::fromLatin1(kDBGeralName);
  if (!QSqlDatabase::contains(name)) return {};
  return QSqlDatabase::database(name, false);
}

}  // namespace ps
