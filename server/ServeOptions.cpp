// The options of "serve", from one table, for the command line, the file and the help.

#include "server/ServeOptions.h"

#include "server/AddressList.h"

#include <array>
#include <limits>
#include <optional>

namespace ps::server {

namespace {

// Turns the text options of serve into fields of TServeSettings. Each row of kOptions pairs a flag
// with a function that checks its text and stores it, returning an empty string when accepted and
// a message otherwise. ParseServeArguments walks the arguments, finds each row through
// FindServeOption and calls its function. ServeUsage and ConfigKeysText read the same rows in
// table order, so a new row reaches both help texts without further edits.
constexpr qint64 kMaxTokenTtlSeconds = 30 * 24 * 3600;
constexpr qlonglong kMaxBodyLimit = 64LL << 20;
constexpr qlonglong kMaxReplyLimit = 256LL << 20;

// An integer from least to most, else nothing.
std::optional<qlonglong> Number(const QString& value, qlonglong least, qlonglong most) {
  // ok turns false for empty text, for anything that is not a whole number and for one too large
  // for 64 bits, so one test refuses them all.
  bool ok = false;
  const qlonglong n = value.toLongLong(&ok);
  if (!ok || n < least || n > most) return std::nullopt;
  return n;
}

QString Listen(TServeSettings& s, const QString& v) {
  const qsizetype colon = v.lastIndexOf(QLatin1Char(':'));
  // The last colon splits host from port, so the colons inside a bracketed IPv6 address stay in
  // the host. Without a colon the index is -1, and with an empty host (":8213") it is 0; both are
  // refused here.
  if (colon <= 0) return QStringLiteral("--listen espera MÁQUINA:PORTA.");
  QString host = v.left(colon);
  // An IPv6 address is written in brackets before its port: [::1]:8213.
  if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
    host = host.mid(1, host.size() - 2);
  const auto port = Number(v.mid(colon + 1), 0, 65535);
  if (!port) return QStringLiteral("Porta inválida em --listen.");
  // Written only once both parts have passed, so a refused value leaves the earlier host and port
  // as they were.
  s.server.listenHost = host;
  s.server.listenPort = int(*port);
  return {};
}

// Both bounded above too: one request or reply must not take the memory of the host.
QString Bytes(size_t& out, const char* flag, qlonglong least, qlonglong most, const QString& v) {
  const auto n = Number(v, least, most);
  if (!n)
    return QStringLiteral("%1 espera um número de bytes de %2 a %3.")
        .arg(QLatin1String(flag))
        .arg(least)
        .arg(most);
  out = size_t(*n);
  return {};
}

QString Addresses(TAddressList& out, const char* flag, const QString& v) {
  QString why;
  const auto list = TAddressList::Parse(v, &why);
  if (!list)
    return QStringLiteral("%1 espera endereços ou redes separados por vírgula: %2")
        .arg(QLatin1String(flag), why);
  // Replaces the whole list, so when the flag is repeated the last one counts; a list that fails
  // to parse leaves out untouched.
  out = *list;
  return {};
}

// Keep the size equal to the number of rows: an extra row does not compile, but a missing one
// leaves a last entry with a null name and a null apply. A null second member marks a switch,
// which takes no argument on the command line.
const std::array<TServeOption, 16> kOptions{{
    {"listen", "MÁQUINA:PORTA", &Listen},
    {"threads", "N",
     [](TServeSettings& s, const QString& v) {
       const auto n = Number(v, 1, 256);
       if (!n) return QStringLiteral("--threads espera um número de 1 a 256.");
       s.server.threads = int(*n);
       return QString();
     }},
    {"token-ttl", "SEGUNDOS",
     [](TServeSettings& s, const QString& v) {
       const auto n = Number(v, 1, kMaxTokenTtlSeconds);
       if (!n)
         return QStringLiteral("--token-ttl espera um número de segundos de 1 a %1 (30 dias).")
             .arg(kMaxTokenTtlSeconds);
       s.server.service.tokenTtlSeconds = *n;
       return QString();
     }},
    {"max-body", "BYTES",
     [](TServeSettings& s, const QString& v) {
       return Bytes(s.server.maxBodyBytes, "--max-body", 1024, kMaxBodyLimit, v);
     }},
    {"max-reply", "BYTES",
     [](TServeSettings& s, const QString& v) {
       return Bytes(s.server.service.maxReplyBytes, "--max-reply", 65536, kMaxReplyLimit, v);
     }},
    {"max-connections", "N",
     [](TServeSettings& s, const QString& v) {
       // The upper bound keeps the narrowing to int below from overflowing.
       const auto n = Number(v, 1, std::numeric_limits<int>::max());
       if (!n) return QStringLiteral("--max-connections espera um número a partir de 1.");
       s.server.maxConnections = int(*n);
       return QString();
     }},
    {"max-per-address", "N",
     [](TServeSettings& s, const QString& v) {
       const auto n = Number(v, 1, std::numeric_limits<int>::max());
       if (!n) return QStringLiteral("--max-per-address espera um número a partir de 1.");
       s.server.maxConnectionsPerPeer = int(*n);
       return QString();
     }},
    {"tls-cert", "ARQUIVO",
     [](TServeSettings& s, const QString& v) {
       // The test for empty text also covers a flag given last with no value, since
       // ParseServeArguments passes an empty string then.
       if (v.isEmpty()) return QStringLiteral("--tls-cert espera um arquivo PEM.");
       s.server.tlsCertFile = v;
       return QString();
     }},
    {"tls-key", "ARQUIVO",
     [](TServeSettings& s, const QString& v) {
       if (v.isEmpty()) return QStringLiteral("--tls-key espera um arquivo PEM.");
       s.server.tlsKeyFile = v;
       return QString();
     }},
    {"allow-origin", "ORIGEM,...",
     [](TServeSettings& s, const QString& v) {
       if (v.isEmpty())
         return QStringLiteral("--allow-origin espera origens (https://máquina:porta,...).");
       // Origins are added to those already set, so a repeated flag extends the list instead of
       // replacing it. "a,,b" adds a and b.
       for (const QString& o : v.split(QLatin1Char(','), Qt::SkipEmptyParts))
         s.server.allowedOrigins << o.trimmed();
       return QString();
     }},
    {"allow-plain-http", nullptr,
     [](TServeSettings& s, const QString&) {
       s.allowPlainHttp = true;
       return QString();
     }},
    {"trusted-proxies", "LISTA",
     [](TServeSettings& s, const QString& v) {
       return Addresses(s.server.trustedProxies, "--trusted-proxies", v);
     }},
    {"metrics-allow", "LISTA",
     [](TServeSettings& s, const QString& v) {
       return Addresses(s.server.metricsFrom, "--metrics-allow", v);
     }},
    {"quiet", nullptr,
     [](TServeSettings& s, const QString&) {
       s.quiet = true;
       return QString();
     }},
    {"reports", "PASTA",
     [](TServeSettings& s, const QString& v) {
       if (v.isEmpty()) return QStringLiteral("--reports espera uma pasta.");
       s.server.service.reportsDir = v;
       return QString();
     }},
    {"report-time-limit", "SEGUNDOS",
     [](TServeSettings& s, const QString& v) {
       const auto n = Number(v, 1, 3600);
       if (!n)
         return QStringLiteral("--report-time-limit espera um número de segundos de 1 a 3600.");
       s.server.service.reportTimeLimitSeconds = int(*n);
       return QString();
     }},
}};

}  // namespace

std::span<const TServeOption> ServeOptions() {
  return kOptions;
}

// The pointer leads into kOptions, so it stays valid for the whole run and must not be deleted.
const TServeOption* FindServeOption(const QString& name) {
  for (const TServeOption& o : ServeOptions())
    if (name == QLatin1String(o.name)) return &o;
  return nullptr;
}

// Stops at the first refusal, but the options before it are already applied: after a message,
// settings may be partly changed.
QString ParseServeArguments(const QStringList& args, TServeSettings& settings) {
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    const TServeOption* o = a.startsWith(QLatin1String("--")) ? FindServeOption(a.mid(2)) : nullptr;
    if (!o) return QStringLiteral("Opção desconhecida para serve: %1").arg(a);
    QString value;
    if (o->value && i + 1 >= args.size()) {
      // No value: told as an empty one, which every option refuses.
      const QString why = o->apply(settings, QString());
      return why.isEmpty() ? QStringLiteral("%1 espera um valor.").arg(a) : why;
    }
    // The next argument is taken whatever it looks like: "--threads --quiet" hands "--quiet" to
    // threads, which refuses it as no number.
    if (o->value) value = args[++i];
    if (const QString why = o->apply(settings, value); !why.isEmpty()) return why;
  }
  return {};
}

QString ServeUsage(const QString& start, int indent, int width) {
  QStringList lines{start};
  for (const TServeOption& o : ServeOptions()) {
    QString item = QStringLiteral("[--%1").arg(QString::fromUtf8(o.name));
    if (o.value) item += QLatin1Char(' ') + QString::fromUtf8(o.value);
    item += QLatin1Char(']');
    // The 1 is the joining blank. At width 80 a line of 60 still takes an item of 19, while one of
    // 20 starts a new line. An item wider than the limit is not cut.
    if (lines.last().size() + 1 + item.size() > width)
      lines << QString(indent, QLatin1Char(' ')) + item;
    else
      lines.last() += QLatin1Char(' ') + item;
  }
  return lines.join(QLatin1Char('\n'));
}

QString ConfigKeysText() {
  // database has no row in kOptions, so it is put in by hand.
  QStringList values{QStringLiteral("database")}, switches;
  for (const TServeOption& o : ServeOptions())
    (o.value ? values : switches) << QString::fromUtf8(o.name);
  return values.join(QStringLiteral(", ")) + QStringLiteral(" e as chaves ") +
         switches.join(QStringLiteral(" e ")) + QStringLiteral(" = yes|no");
}

}  // namespace ps::server
