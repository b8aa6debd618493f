// Database addresses as the suite writes them.

#include "db/DbUrl.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace ps {

QString TDbUrl::driverName() const {
  return isSQLite() ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
}

QString TDbUrl::Display() const {
  if (isSQLite()) return QStringLiteral("sqlite:") + path;
  QString s = QStringLiteral("postgresql://");
  if (!user.isEmpty()) s += user + QLatin1Char('@');
  for (size_t i = 0; i < hosts.size(); ++i) {
    if (i) s += QLatin1Char(',');
    s += hosts[i].name + QLatin1Char(':') + QString::number(hosts[i].port);
  }
  s += QLatin1Char('/') + database;
  QStringList options;
  if (!schema.isEmpty()) options << QStringLiteral("schema=") + schema;
  if (!targetSessionAttrs.isEmpty())
    options << QStringLiteral("target_session_attrs=") + targetSessionAttrs;
  for (const auto& [name, value] : this->options) options << name + QLatin1Char('=') + value;
  if (!options.isEmpty()) s += QLatin1Char('?') + options.join(QLatin1Char('&'));
  return s;
}

namespace {

// libpq's options an address may carry besides schema, target_session_attrs and password,
// with the values each takes: a list, a whole number, or any text (a file, a name).
struct TOption {
  const char* name;
  QStringList values;
  bool number = false;
};

const std::vector<TOption>& LibpqOptions() {
  static const std::vector<TOption> all = {
      {"sslmode", {"disable", "allow", "prefer", "require", "verify-ca", "verify-full"}},
      {"sslrootcert", {}},
      {"sslcert", {}},
      {"sslkey", {}},
      {"sslcrl", {}},
      {"sslcrldir", {}},
      {"sslsni", {"0", "1"}},
      {"ssl_min_protocol_version", {"TLSv1", "TLSv1.1", "TLSv1.2", "TLSv1.3"}},
      {"ssl_max_protocol_version", {"TLSv1", "TLSv1.1", "TLSv1.2", "TLSv1.3"}},
      {"channel_binding", {"disable", "prefer", "require"}},
      {"gssencmode", {"disable", "prefer", "require"}},
      {"requirepeer", {}},
      {"krbsrvname", {}},
      {"passfile", {}},
      {"application_name", {}},
      {"connect_timeout", {}, true},
      {"keepalives", {"0", "1"}},
      {"keepalives_idle", {}, true},
      {"keepalives_interval", {}, true},
      {"keepalives_count", {}, true},
      {"tcp_user_timeout", {}, true},
  };
  return all;
}

// One "host[:port]" of the host list, with IPv6 addresses in brackets; nothing when it is
// not a host name or address with an optional port.
std::optional<TDbHost> ParseHost(const QString& text) {
  const QUrl u(QStringLiteral("postgresql://") + text, QUrl::StrictMode);
  if (text.isEmpty() || !u.isValid() || u.host().isEmpty() || !u.userInfo().isEmpty() ||
      !u.path().isEmpty() || u.hasQuery() || u.hasFragment())
    return std::nullopt;
  return TDbHost{u.host(), u.port(5432)};
}

}  // namespace

QStringList KnownDbUrlOptions() {
  QStringList out{QStringLiteral("schema"), QStringLiteral("target_session_attrs"),
                  QStringLiteral("password")};
  for (const TOption& o : LibpqOptions()) out << QLatin1String(o.name);
  return out;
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
    if (url.path.isEmpty())
      return fail(QStringLiteral(
          "Endereço do banco de dados sem o caminho do arquivo: \"sqlite:CAMINHO\"."));
    return url;
  }
  const qsizetype scheme = text.indexOf(QStringLiteral("://"));
  const QString prefix = text.left(scheme);
  if (scheme < 0 || (prefix != QLatin1String("postgresql") && prefix != QLatin1String("postgres")))
    return fail(
        QStringLiteral("Endereço do banco de dados inválido: use \"sqlite:CAMINHO\" ou "
                       "\"postgresql://usuário@máquina:porta/banco\"."));
  const QString invalid = QStringLiteral(
      "Endereço do PostgreSQL inválido: use "
      "\"postgresql://usuário[:senha]@máquina[:porta][,máquina[:porta]...]/banco\".");
  // The host list (several hosts are separated by commas) is read apart; QUrl reads the
  // rest with one stand-in host.
  const qsizetype authority = scheme + 3;
  qsizetype end = text.indexOf(QLatin1Char('/'), authority);
  if (end < 0) end = text.size();
  const qsizetype at = text.lastIndexOf(QLatin1Char('@'), end - 1);
  const qsizetype hostsAt = at >= authority ? at + 1 : authority;
  for (const QString& part : text.mid(hostsAt, end - hostsAt).split(QLatin1Char(','))) {
    const auto host = ParseHost(part);
    if (!host) return fail(invalid);
    url.hosts.push_back(*host);
  }
  const QUrl u(text.left(hostsAt) + QStringLiteral("host") + text.mid(end), QUrl::StrictMode);
  if (!u.isValid()) return fail(invalid);
  url.kind = TDbUrl::Kind::PostgreSQL;
  url.user = u.userName(QUrl::FullyDecoded);
  url.password = u.password(QUrl::FullyDecoded);
  url.database = u.path().mid(1);
  if (url.database.isEmpty() || url.database.contains(QLatin1Char('/')))
    return fail(QStringLiteral("Endereço do PostgreSQL sem o nome do banco de dados."));
  const QUrlQuery query(u);
  QStringList seen;
  for (const auto& [rawName, rawValue] : query.queryItems(QUrl::FullyDecoded)) {
    const QString& name = rawName;
    const QString& value = rawValue;
    if (seen.contains(name))
      return fail(
          QStringLiteral("Opção \"%1\" repetida no endereço do PostgreSQL.").arg(name.left(40)));
    seen << name;
    if (name == QLatin1String("schema") || name == QLatin1String("target_session_attrs")) continue;
    if (name == QLatin1String("password")) {
      if (!url.password.isEmpty())
        return fail(QStringLiteral("Senha dada duas vezes no endereço do PostgreSQL."));
      url.password = value;
      continue;
    }
    const auto known =
        std::find_if(LibpqOptions().begin(), LibpqOptions().end(),
                     [&](const TOption& o) { return name == QLatin1String(o.name); });
    if (known == LibpqOptions().end())
      return fail(QStringLiteral("Opção desconhecida no endereço do PostgreSQL: \"%1\" (aceitas: "
                                 "%2).")
                      .arg(name.left(40), KnownDbUrlOptions().join(QStringLiteral(", "))));
    // Qt's driver splits its options at ';'; no option takes a control character.
    bool ok = !value.isEmpty() && std::none_of(value.begin(), value.end(), [](QChar c) {
      return c == QLatin1Char(';') || c.unicode() < 0x20 || c.unicode() == 0x7f;
    });
    if (ok && known->number) value.toUInt(&ok);
    if (ok && !known->values.isEmpty()) ok = known->values.contains(value);
    if (!ok)
      return fail(
          QStringLiteral("Valor inválido para a opção \"%1\" do endereço do PostgreSQL: \"%2\"%3.")
              .arg(
                  name, value.left(80),
                  known->values.isEmpty()
                      ? QString()
                      : QStringLiteral(" (use %1)").arg(known->values.join(QStringLiteral(", ")))));
    url.options.emplace_back(name, value);
  }
  url.schema = query.queryItemValue(QStringLiteral("schema"));
  // The schema name goes into a SET statement, so only plain identifiers are accepted.
  static const QRegularExpression ident(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
  if (!url.schema.isEmpty() && !ident.match(url.schema).hasMatch())
    return fail(QStringLiteral("Nome de esquema inválido no endereço do PostgreSQL."));
  url.targetSessionAttrs = query.queryItemValue(QStringLiteral("target_session_attrs"));
  static const QStringList attrs{QStringLiteral("any"),       QStringLiteral("read-write"),
                                 QStringLiteral("read-only"), QStringLiteral("primary"),
                                 QStringLiteral("standby"),   QStringLiteral("prefer-standby")};
  if (query.hasQueryItem(QStringLiteral("target_session_attrs")) &&
      !attrs.contains(url.targetSessionAttrs))
    return fail(QStringLiteral("Valor inválido de target_session_attrs no endereço do PostgreSQL: "
                               "use %1.")
                    .arg(attrs.join(QStringLiteral(", "))));
  return url;
}

}  // namespace ps
