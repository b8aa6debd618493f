// A clerk's client for the failover test (scripts/failover-test.sh), and the accounting of
// what the clerks were told against what the database holds afterwards.
//
//   failover_clerk run --server HOST:PORT --operator NAME --company 01 --supplier CODE
//                      --first-day OLE --log FILE --stop-file FILE [--seconds 600]
//       The password comes on standard input. Writes one new entry after another through
//       the real client library, each on a key of its own (the supplier and the next day),
//       and reads each acknowledged one back. A refused write is typed again; a write whose
//       outcome is unknown is read again first, as the screen tells the clerk to, and typed
//       again only when it is not there. Every attempt goes to the log with its times.
//   failover_clerk check --db URL --events FILE LOG...
//       Counts, per key, what the clerks were told and what PREVSAIDA and its history hold,
//       and for each kill in the events file the seconds until every clerk wrote again.
//       Exit status 0 only when nothing acknowledged is missing, nothing is stored twice,
//       nothing refused as "not stored" is there, and writes resumed within 30 s each time.

#include "common/DateUtils.h"
#include "db/Database.h"
#include "net/Session.h"
#include "net/TNetConnection.h"
#include "rpc/Envelope.h"
#include "rpc/Methods.h"
#include "rpc/RpcError.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr double kMaxSecondsToWrites = 30.0;

qint64 NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

QString Flag(const QStringList& args, const char* name, const QString& fallback = {}) {
  const int i = int(args.indexOf(QLatin1String(name)));
  return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}

[[noreturn]] void Fail(const QString& why) {
  std::fprintf(stderr, "failover_clerk: %s\n", qPrintable(why));
  std::exit(2);
}

// What one attempt of a write (or a read of it) came to.
enum class TKind {
  Ok,
  Refused,
  Unknown,
  Duplicate,
  RereadPresent,
  RereadAbsent,
  ReadOk,
  ReadMissing,
  ReadFailed,
  TokenRefused
};

constexpr const char* kKindNames[] = {
    "ok",      "refused",      "unknown",     "duplicate",    "reread-present", "reread-absent",
    "read-ok", "read-missing", "read-failed", "token-refused"};

const char* KindName(TKind k) {
  return kKindNames[int(k)];
}

std::optional<TKind> KindOf(const QString& name) {
  for (int i = 0; i < int(std::size(kKindNames)); ++i)
    if (name == QLatin1String(kKindNames[i])) return TKind(i);
  return std::nullopt;
}

// ---- run ----------------------------------------------------------------------------------

class TClerk {
 public:
  TClerk(const QStringList& args) {
    const QString server = Flag(args, "--server");
    const qsizetype colon = server.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) Fail(QStringLiteral("--server HOST:PORT"));
    ps::TSession::Instance().settings.host = server.left(colon);
    ps::TSession::Instance().settings.port = server.mid(colon + 1).toInt();
    company_ = Flag(args, "--company", QStringLiteral("01"));
    supplier_ = Flag(args, "--supplier");
    bool ok = false;
    firstDay_ = Flag(args, "--first-day").toInt(&ok);
    if (supplier_.isEmpty() || !ok) Fail(QStringLiteral("--supplier CODE --first-day OLE"));
    stopFile_ = Flag(args, "--stop-file");
    deadline_ = NowMs() + qint64(Flag(args, "--seconds", QStringLiteral("600")).toDouble() * 1000);
    log_.setFileName(Flag(args, "--log"));
    if (stopFile_.isEmpty() || !log_.open(QIODevice::WriteOnly | QIODevice::Truncate))
      Fail(QStringLiteral("--log FILE --stop-file FILE"));
    net_.ServerName = QLatin1String(ps::rpc::kServerObject);
    net_.BeforeConnect = [](ps::TNetConnection& c) {
      c.Host = ps::TSession::Instance().settings.host;
      c.Port = ps::TSession::Instance().settings.port;
    };
    net_.CallTimeoutMs = 20000;
  }

  int Run(const QString& operatorName, const QString& password) {
    const QString why = ps::Login(operatorName, password);
    if (!why.isEmpty()) Fail(QStringLiteral("login: ") + why);
    Header();
    int key = 0;
    while (Going()) {
      const qint64 t0 = NowMs();
      const QJsonObject reply = net_.AppServer().Call(QStringLiteral("SetFornData"), {Insert(key)});
      const qint64 t1 = NowMs();
      const auto error = ps::rpc::ReplyError(reply);
      if (!error) {
        Log(t0, t1, key, TKind::Ok, 0);
        ReadBack(key);
        ++key;
        continue;
      }
      if (error->code == ps::rpc::kNotAuthenticated) {
        // The session lives in the database: a token that stops working is a fault here.
        Log(t0, t1, key, TKind::TokenRefused, error->code);
        return 1;
      }
      if (error->code == ps::rpc::kDuplicate) {
        Log(t0, t1, key, TKind::Duplicate, error->code);
        ++key;
        continue;
      }
      if (ps::rpc::OutcomeUnknown(error->code)) {
        Log(t0, t1, key, TKind::Unknown, error->code);
        if (const auto present = ReadAgain(key)) {
          if (*present) ++key;
          continue;
        }
        break;
      }
      Log(t0, t1, key, TKind::Refused, error->code);
      Pause();
    }
    return 0;
  }

 private:
  bool Going() const { return NowMs() < deadline_ && !QFile::exists(stopFile_); }
  void Pause() const { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }
  int Day(int key) const { return firstDay_ + key; }

  void Header() {
    log_.write(QStringLiteral("# %1\t%2\t%3\n").arg(company_, supplier_).arg(firstDay_).toUtf8());
    log_.flush();
  }

  void Log(qint64 t0, qint64 t1, int key, TKind kind, int code) {
    log_.write(QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                   .arg(t0)
                   .arg(t1)
                   .arg(key)
                   .arg(QLatin1String(KindName(kind)))
                   .arg(code)
                   .toUtf8());
    log_.flush();
  }

  QJsonObject Insert(int key) const {
    static const QJsonArray fields{
        QJsonObject{{"name", "CDEMPRESA"}, {"type", "string"}, {"size", 2}},
        QJsonObject{{"name", "CDFORNECED"}, {"type", "string"}, {"size", 21}},
        QJsonObject{{"name", "DTPREVSAIDA"}, {"type", "datetime"}},
        QJsonObject{{"name", "VRPREVSAIDA"}, {"type", "float"}}};
    const QJsonArray values{company_, supplier_, Day(key), 100.0 + key % 900 + 0.25};
    return {{"fields", fields},
            {"changes", QJsonArray{QJsonObject{{"op", "insert"}, {"values", values}}}}};
  }

  // The number of entries of the key as the server reads it; nothing when the read failed.
  std::optional<int> Count(int key) {
    const QJsonObject reply =
        net_.AppServer().Call(QStringLiteral("GetDataMes"), {company_, supplier_, Day(key)});
    if (ps::rpc::ReplyError(reply)) return std::nullopt;
    const QJsonArray rows =
        reply[QStringLiteral("result")][QStringLiteral("data")][QStringLiteral("rows")].toArray();
    if (rows.size() != 1) return std::nullopt;
    return rows[0].toArray()[0].toInt();
  }

  // An acknowledged write, read back at once (through the balancer, often on the other
  // server): it must be there.
  void ReadBack(int key) {
    const qint64 t0 = NowMs();
    const std::optional<int> n = Count(key);
    const TKind kind = !n ? TKind::ReadFailed : *n == 1 ? TKind::ReadOk : TKind::ReadMissing;
    Log(t0, NowMs(), key, kind, 0);
  }

  // Reads the key until the server answers; whether it is stored, or nothing when the run
  // ended first.
  std::optional<bool> ReadAgain(int key) {
    while (Going()) {
      const qint64 t0 = NowMs();
      if (const std::optional<int> n = Count(key)) {
        Log(t0, NowMs(), key, *n ? TKind::RereadPresent : TKind::RereadAbsent, 0);
        return *n > 0;
      }
      Pause();
    }
    return std::nullopt;
  }

  QString company_, supplier_, stopFile_;
  int firstDay_ = 0;
  qint64 deadline_ = 0;
  QFile log_;
  ps::TNetConnection net_{QStringLiteral("netPrevSaida")};
};

// ---- check --------------------------------------------------------------------------------

struct TAttempt {
  qint64 t0, t1;
  TKind kind;
  int code;
};

struct TClerkLog {
  QString company, supplier;
  int firstDay = 0;
  std::map<int, std::vector<TAttempt>> keys;  // every attempt and read, in order
  std::vector<TAttempt> writes;               // write attempts only, in order
  std::vector<int> writeKeys;
};

TClerkLog ReadLog(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) Fail(QStringLiteral("cannot read ") + path);
  TClerkLog log;
  QTextStream in(&f);
  while (!in.atEnd()) {
    const QString line = in.readLine();
    if (line.startsWith(QLatin1String("# "))) {
      const QStringList h = line.mid(2).split(QLatin1Char('\t'));
      if (h.size() != 3) Fail(QStringLiteral("bad header in ") + path);
      log.company = h[0];
      log.supplier = h[1];
      log.firstDay = h[2].toInt();
      continue;
    }
    const QStringList p = line.split(QLatin1Char('\t'));
    const auto kind = p.size() == 5 ? KindOf(p[3]) : std::nullopt;
    if (!kind) Fail(QStringLiteral("bad line in %1: %2").arg(path, line));
    const TAttempt a{p[0].toLongLong(), p[1].toLongLong(), *kind, p[4].toInt()};
    log.keys[p[2].toInt()].push_back(a);
    if (*kind == TKind::Ok || *kind == TKind::Refused || *kind == TKind::Unknown ||
        *kind == TKind::Duplicate) {
      log.writes.push_back(a);
      log.writeKeys.push_back(p[2].toInt());
    }
  }
  if (log.supplier.isEmpty()) Fail(QStringLiteral("no header in ") + path);
  return log;
}

struct TEvent {
  qint64 at;
  QString kind, label;
};

std::vector<TEvent> ReadEvents(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) Fail(QStringLiteral("cannot read ") + path);
  std::vector<TEvent> out;
  QTextStream in(&f);
  while (!in.atEnd()) {
    const QStringList p = in.readLine().split(QLatin1Char('\t'));
    if (p.size() != 3) continue;
    out.push_back({qint64(p[0].toDouble() * 1000), p[1], p[2]});
  }
  return out;
}

// Per key of the clerk: rows of the entry in PREVSAIDA and insert rows of its history.
struct TStored {
  int rows = 0, inserts = 0;
};

std::map<int, TStored> ReadStored(QSqlDatabase& db, const TClerkLog& log) {
  std::map<int, TStored> out;
  const QDate first = ps::OleToDate(log.firstDay);
  auto count = [&](const QString& sql, int TStored::*member) {
    QSqlQuery q(db);
    q.prepare(sql);
    q.addBindValue(log.company);
    q.addBindValue(log.supplier);
    q.addBindValue(first);
    if (!q.exec()) Fail(QStringLiteral("database: ") + q.lastError().text());
    while (q.next()) out[int(first.daysTo(q.value(0).toDate()))].*member += q.value(1).toInt();
  };
  count(QStringLiteral("SELECT DTPREVSAIDA, COUNT(*) FROM PREVSAIDA WHERE CDEMPRESA = ? AND "
                       "CDFORNECED = ? AND DTPREVSAIDA >= ? GROUP BY DTPREVSAIDA"),
        &TStored::rows);
  count(QStringLiteral("SELECT DTPREVSAIDA, COUNT(*) FROM PREVSAIDAHIST WHERE CDEMPRESA = ? AND "
                       "CDFORNECED = ? AND DTPREVSAIDA >= ? AND IDOPERACAO = 'I' GROUP BY "
                       "DTPREVSAIDA"),
        &TStored::inserts);
  return out;
}

struct TTotals {
  int acknowledged = 0, lost = 0, duplicated = 0, refusedPresent = 0, unknown = 0,
      unknownStored = 0, unknownNotStored = 0, readsMissing = 0, tokens = 0, refused = 0,
      strays = 0;
};

void Account(const TClerkLog& log, const std::map<int, TStored>& stored, TTotals& t) {
  for (const auto& [key, attempts] : log.keys) {
    const auto s = stored.find(key);
    const TStored here = s == stored.end() ? TStored{} : s->second;
    bool ok = false, unknown = false, refused = false;
    int oks = 0;
    for (const TAttempt& a : attempts) {
      switch (a.kind) {
        case TKind::Ok:
          ok = true;
          ++oks;
          break;
        case TKind::Unknown:
          unknown = true;
          ++t.unknown;
          break;
        case TKind::Refused:
          refused = true;
          ++t.refused;
          break;
        case TKind::Duplicate:
          // Only an earlier attempt of this clerk can have stored the key: told "unknown",
          // that is the answer; told "not stored", it was stored all the same.
          if (!unknown) ++t.refusedPresent;
          break;
        case TKind::RereadPresent:
          ++t.unknownStored;
          break;
        case TKind::RereadAbsent:
          ++t.unknownNotStored;
          break;
        case TKind::ReadMissing:
          ++t.readsMissing;
          break;
        case TKind::TokenRefused:
          ++t.tokens;
          break;
        case TKind::ReadOk:
        case TKind::ReadFailed:
          break;
      }
    }
    if (ok) ++t.acknowledged;
    if (ok && here.rows == 0) ++t.lost;
    t.duplicated +=
        std::max(0, here.rows - 1) + std::max(0, here.inserts - 1) + std::max(0, oks - 1);
    if (here.rows > 0 && !ok && !unknown && refused &&
        std::none_of(attempts.begin(), attempts.end(),
                     [](const TAttempt& a) { return a.kind == TKind::Duplicate; }))
      ++t.refusedPresent;
  }
  // Entries of the clerk's keys that no attempt of the clerk names.
  for (const auto& [key, s] : stored)
    if (s.rows > 0 && !log.keys.count(key)) ++t.strays;
}

// Seconds from at until the clerk's first acknowledged write that began after it (in a
// later millisecond); nothing when it wrote nothing after.
std::optional<double> SecondsToWrite(const TClerkLog& log, qint64 at) {
  for (const TAttempt& a : log.writes)
    if (a.kind == TKind::Ok && a.t0 > at) return (a.t1 - at) / 1000.0;
  return std::nullopt;
}

int Check(const QStringList& args) {
  const QString url = Flag(args, "--db");
  const std::vector<TEvent> events = ReadEvents(Flag(args, "--events"));
  std::vector<TClerkLog> logs;
  for (int i = 1; i < args.size(); ++i) {
    if (args[i].startsWith(QLatin1String("--"))) {
      ++i;
      continue;
    }
    logs.push_back(ReadLog(args[i]));
  }
  if (logs.empty() || url.isEmpty()) Fail(QStringLiteral("check --db URL --events FILE LOG..."));
  QSqlDatabase db = ps::OpenDatabase(url, QStringLiteral("check"));
  TTotals t;
  for (const TClerkLog& log : logs) Account(log, ReadStored(db, log), t);

  bool passed = true;
  double worstDb = 0;
  int failovers = 0;
  for (const TEvent& e : events) {
    double worst = 0;
    bool resumed = true;
    for (const TClerkLog& log : logs) {
      const auto s = SecondsToWrite(log, e.at);
      if (!s) resumed = false;
      worst = std::max(worst, s.value_or(0));
    }
    const bool inTime = resumed && worst <= kMaxSecondsToWrites;
    passed = passed && inTime;
    if (e.kind == QLatin1String("db")) {
      ++failovers;
      worstDb = std::max(worstDb, worst);
    }
    std::printf("%s %s: %s\n",
                qPrintable(e.kind == QLatin1String("db") ? QStringLiteral("database")
                                                         : QStringLiteral("server")),
                qPrintable(e.label),
                resumed ? qPrintable(QStringLiteral("every clerk wrote again %1 s after the kill")
                                         .arg(worst, 0, 'f', 1))
                        : "a clerk never wrote again");
  }
  std::printf(
      "clerks: %zu, write attempts refused (nothing stored): %d, outcome unknown: %d (read "
      "again: %d stored, %d not stored), refused but stored: %d, reads missing an acknowledged "
      "write: %d, tokens refused: %d, entries no attempt names: %d\n",
      logs.size(), t.refused, t.unknown, t.unknownStored, t.unknownNotStored, t.refusedPresent,
      t.readsMissing, t.tokens, t.strays);
  passed = passed && failovers > 0 && t.acknowledged > 0 && t.lost == 0 && t.duplicated == 0 &&
           t.refusedPresent == 0 && t.readsMissing == 0 && t.tokens == 0 && t.strays == 0;
  std::printf("failover: %.1f s to writes, %d acknowledged, %d lost, %d duplicated\n", worstDb,
              t.acknowledged, t.lost, t.duplicated);
  return passed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.value(0) == QLatin1String("run")) {
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) Fail(QStringLiteral("no standard input"));
    const QString password = QString::fromUtf8(in.readLine()).trimmed();
    TClerk clerk(args);
    return clerk.Run(Flag(args, "--operator"), password);
  }
  if (args.value(0) == QLatin1String("check")) return Check(args);
  Fail(QStringLiteral("usage: failover_clerk run ... | check ..."));
}
