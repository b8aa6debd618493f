#include "db/DbUrl.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace ps {

QString TDbUrl::driverName() const {
  return isSQLite() ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
}

QString TDbUrl::Display() const {
  if (isSQLite()) return QStringLiteral("sqlite:") + path;
  QString s = QStringLiteral("postgresql://");
  if (!user.isEmpty()) s += user + QLatin1Char('@');
  s += host + QLatin1Char(':') + QString::number(port) + QLatin1Char('/') + database;
  if (!schema.isEmpty()) s += QStringLiteral("?schema=") + schema;
  return s;
}

std::optional<TDbUrl> ParseDbUrl(const QString& text, QString* error) {
  auto fail = [&](const QString& why) -> std::optional<TDbUrl> {
    if (error) *error = why;
    return std::nullopt;
  };
  TDbUrl url;
  if (text.startsWith(QStringLiteral("sqlite:"))) {
    url.kind = TDbUrl::Kind::SQLite;
    url.path = text.mid(7);
    if (url.path.startsWith(QStringLiteral("//"))) url.path = url.path.mid(2);
    if (url.path.isEmpty()) return fail(QStringLiteral("Endereço do banco de dados sem o caminho do arquivo: \"sqlite:CAMINHO\"."));
    return url;
  }
  if (!text.startsWith(QStringLiteral("postgresql://")) && !text.startsWith(QStringLiteral("postgres://")))
    return fail(QStringLiteral("Endereço do banco de dados inválido: use \"sqlite:CAMINHO\" ou \"postgresql://usuário@máquina:porta/banco\"."));
  QUrl u(text, QUrl::StrictMode);
  if (!u.isValid() || u.host().isEmpty())
    return fail(QStringLiteral("Endereço do PostgreSQL inválido: use \"postgresql://usuário[:senha]@máquina:porta/banco\"."));
  url.kind = TDbUrl::Kind::PostgreSQL;
  url.host = u.host();
  url.port = u.port(5432);
  url.user = u.userName(QUrl::FullyDecoded);
  url.password = u.password(QUrl::FullyDecoded);
  url.database = u.path().mid(1);
  if (url.database.isEmpty() || url.database.contains(QLatin1Char('/')))
    return fail(QStringLiteral("Endereço do PostgreSQL sem o nome do banco de dados."));
  const QUrlQuery query(u);
  url.schema = query.queryItemValue(QStringLiteral("schema"));
  // The schema name goes into a SET statement, so only plain identifiers are accepted.
  static const QRegularExpression ident(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
  if (!url.schema.isEmpty() && !ident.match(url.schema).hasMatch())
    return fail(QStringLiteral("Nome de esquema inválido no endereço do PostgreSQL."));
  return url;
}

}  // namespace ps
