/*
 * Runs two phases against a server process it starts itself, and each returns false after printing
 * what failed. The history phase has eight clients request large batches at once while a sampler
 * thread tracks the server's resident memory, then repeats the load on a minimal server for
 * comparison. The outage phase keeps eight writers busy on a database of its own, takes that
 * database away and brings it back, and times the recovery. It then stops the writers and compares
 * the answers they recorded with the rows found in the tables, so the writers must be joined
 * before their records are read.
 */
#include "OutageBench.h"

#include "PgCluster.h"
#include "common/DateUtils.h"
#include "db/Database.h"
#include "rpc/RpcError.h"
#include "server/DbContext.h"
#include "server/History.h"
#include "server/Operators.h"
#include "server/Schema.h"
#include "server/Secrets.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace ps::bench {

namespace {

using namespace std::chrono_literals;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The JSON-RPC error code of one reply object, 0 for a result, -1 for anything else.
int CodeOf(const QJsonObject& o) {
  if (o.contains(QStringLiteral("result"))) return 0;
  // A reply that is not a JSON object arrives here as an empty one and so yields -1.
  return o.contains(QStringLiteral("error"))
             ? o[QStringLiteral("error")][QStringLiteral("code")].toInt()
             : -1;
}

// The highest resident memory of a process while it runs, sampled every few milliseconds.
class TPeakSampler {
 public:
  // The thread starts in the initializer list, so stop_ and peak_ must stay declared before
  // thread_: members are initialized in declaration order, and the loop reads both at once.
  explicit TPeakSampler(qint64 pid)
      : thread_([this, pid] {
          while (!stop_) {
            // Only this thread writes peak_, so a separate load and store lose nothing. A spike
            // shorter than the 5 ms pause can go unseen.
            peak_ = std::max(peak_.load(), ResidentMb(pid));
            std::this_thread::sleep_for(5ms);
          }
        }) {}
  ~TPeakSampler() { Stop(); }
  // Ends the sampling and returns the peak in MB. The joinable test allows a second call, which
  // the destructor makes after an explicit Stop.
  double Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return peak_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<double> peak_{0};
  std::thread thread_;
};

// 8 clients at once, each running body once per round.
template <class Body>
void EightClients(int rounds, Body body) {
  // The threads share body by reference, which holds because they are joined before this returns.
  // Body runs on eight threads at once, so what it shares must be atomic or locked, and an
  // exception leaving it would end the process. With rounds = 3 it runs 24 times.
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      for (int r = 0; r < rounds; ++r) body(i);
    });
  for (std::thread& t : threads) t.join();
}

}  // namespace

// Fills a month with history rows if needed, then measures the server under the burst and the
// floor under the same load. The verdict rests on the server's figures alone; the floor's are only
// printed. longForm changes nothing but the number of rounds.
bool HistoryBurstPhase(const QString& dbUrl, const TPlacement& place, const QString& program,
                       bool longForm) {
  const int rows = 100000;
  const QString company = CompanyCode(2);
  const QDate first(2041, 1, 1), last(2041, 1, 31);
  {
    server::TDbContext ctx(*ParseDbUrl(dbUrl));
    const QString where =
        QStringLiteral(" FROM PREVSAIDAHIST WHERE CDEMPRESA = ? AND DTPREVSAIDA BETWEEN ? AND ?");
    const std::initializer_list<QVariant> month{company, first.toString(Qt::ISODate),
                                                last.toString(Qt::ISODate)};
    // A month that already holds exactly 100000 rows is reused from an earlier run. Any other
    // count is deleted and refilled in one transaction.
    if (ctx.ScalarInt(QStringLiteral("SELECT COUNT(*)") + where, month) != rows) {
      server::TTransaction tx(ctx);
      ctx.Exec(QStringLiteral("DELETE") + where, month).Finish();
      // Each statement inserts 500 rows of 7 bound values, 3500 in all, and 200 statements make up
      // the 100000 rows. The row count must stay a multiple of the chunk, or the last statement
      // would insert too many.
      const int chunk = 500;
      QString sql = QStringLiteral("INSERT INTO PREVSAIDAHIST (") + server::kHistoryColumns +
                    QStringLiteral(") VALUES ");
      for (int i = 0; i < chunk; ++i)
        sql += (i ? QStringLiteral(",") : QString()) +
               QStringLiteral("(?, 'bench', ?, ?, ?, 'A', ?, ?, 'SetFornData', ?)");
      std::vector<QVariant> values;
      for (int i = 0; i < rows; i += chunk) {
        values.clear();
        // The row number k drives every varying column: k = 255 falls on day 255 % 31 = 7, that is
        // 2041-01-08, with values 255 and 256 and the text 00000000000000ff.
        for (int k = i; k < i + chunk; ++k) {
          values.insert(
              values.end(),
              {QStringLiteral("2041-01-02T10:00:00.000"), company, Supplier(k % kSuppliers),
               first.addDays(k % 31).toString(Qt::ISODate), double(k), double(k + 1),
               QStringLiteral("%1").arg(k, 16, 16, QLatin1Char('0'))});
        }
        ctx.Exec(sql, values).Finish();
      }
      tx.Commit();
    }
  }
  TServerProcess server(program, dbUrl, place.server);
  const std::string token = Login(server.port());
  // One JSON-RPC batch of 50 calls for the same month, built once and posted unchanged by all
  // clients.
  std::string body = "[";
  for (int i = 0; i < 50; ++i) {
    QJsonObject call =
        QJsonDocument::fromJson(
            QByteArray::fromStdString(
                Request("GetHistorico", {company, QString(), DateToOle(first), DateToOle(last)})))
            .object();
    // Replaces the id that Request gave, so the calls of the batch are numbered 1 to 50.
    call[QStringLiteral("id")] = i + 1;
    body += (i ? "," : "") + QJsonDocument(call).toJson(QJsonDocument::Compact).toStdString();
  }
  body += "]";
  const int rounds = longForm ? 10 : 3;
  std::this_thread::sleep_for(300ms);
  // The baseline for the check on memory kept after the burst; the peak is judged by its absolute
  // size.
  const double quiet = ResidentMb(server.pid());
  std::atomic<int> pages{0}, refused{0}, other{0};
  std::atomic<size_t> largest{0};
  const auto t0 = Clock::now();
  TPeakSampler sampler(server.pid());
  EightClients(rounds, [&](int) {
    try {
      // A new client for each round, so a failed connection costs one batch and not the rounds
      // after it.
      THttpClient c(server.port(), token);
      const std::string reply = c.Post("/rpc", body);
      largest = std::max(largest.load(), reply.size());
      for (const QJsonValue& v :
           QJsonDocument::fromJson(QByteArray::fromStdString(reply)).array()) {
        const int code = CodeOf(v.toObject());
        if (code == 0)
          ++pages;
        else if (code == rpc::kReplyTooLarge)
          ++refused;
        else
          ++other;
      }
    } catch (const std::exception&) {
      // A batch that throws counts once here, not 50 times, and one is enough to fail the phase.
      ++other;
    }
  });
  const double took = Seconds(Clock::now() - t0);
  const double peak = sampler.Stop();
  // Gives the server time to release memory before it is measured again.
  std::this_thread::sleep_for(2s);
  const double after = ResidentMb(server.pid());

  // The floor: a minimal server sending replies of the same size to the same clients.
  TFloorProcess floor(place.server);
  // The floor can only run after the burst, since the largest reply seen there sets the size of
  // its replies.
  const size_t size = largest;
  std::this_thread::sleep_for(300ms);
  const double floorQuiet = ResidentMb(floor.pid());
  TPeakSampler floorSampler(floor.pid());
  const auto f0 = Clock::now();
  EightClients(rounds, [&](int) {
    try {
      THttpClient c(floor.port(), {});
      // Failures here are dropped, as the floor takes no part in the verdict.
      c.Post(TFloorProcess::Target(size), "{}");
    } catch (const std::exception&) {
    }
  });
  const double floorTook = Seconds(Clock::now() - f0);
  const double floorPeak = floorSampler.Stop();

  std::printf(
      "history batches: 8 clients x %d batches of 50 history pages of a month of %d rows in %.2f "
      "s: %d pages of 1000 rows, %d refused as over the reply limit, %d otherwise; largest reply "
      "%.2f MB; server %.0f MB quiet, peak %.0f MB, %.0f MB 2 s after (floor, a minimal server "
      "sending the same replies: %.0f MB quiet, peak %.0f MB, %.2f s)\n",
      rounds, rows, took, pages.load(), refused.load(), other.load(), double(size) / 1e6, quiet,
      peak, after, floorQuiet, floorPeak, floorTook);
  bool ok = true;
  if (peak >= 200) {
    std::printf("FAIL: server at 200 MB or more during the history batches\n");
    ok = false;
  }
  // Refusals for size are accepted, but at least one page must have come through. The size limit
  // is 4 MiB plus 400 bytes for each of the 50 entries: 4194304 + 20000 = 4214304 bytes.
  if (other > 0 || pages == 0 || size > (size_t(4) << 20) + 50 * 400) {
    std::printf("FAIL: a history batch got another answer than pages and -32014, or too large\n");
    ok = false;
  }
  if (after - quiet > 64) {
    std::printf("FAIL: the server kept more than 64 MB after the burst\n");
    ok = false;
  }
  return ok;
}

namespace {

// Eight clients writing entries of their own supplier on consecutive days and reading them
// back; what each write was told is kept by day.
class TWriters {
 public:
  // The threads start in the constructor body, when all members are initialized, including those
  // declared after threads_.
  TWriters(int port, std::string token) : port_(port), token_(std::move(token)) {
    for (int i = 0; i < 8; ++i) threads_.emplace_back([this, i] { Run(i); });
  }
  ~TWriters() { Stop(); }
  // Waits for each client to finish the round it is in. Can be called again, as the destructor
  // does.
  void Stop() {
    stop_ = true;
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }
  // Seconds from at until every client has had a write and a read succeed after it; a
  // negative number when one has not within the deadline.
  double RecoveredAfter(Clock::time_point at, Clock::duration deadline) {
    {
      std::lock_guard lock(mutex_);
      // Starts a new measurement: clearing firstOk_ makes each client report its next success, so
      // one object serves several outages. A default time_point means not yet.
      mark_ = at;
      firstOk_.assign(8, Clock::time_point{});
    }
    // The deadline runs from this call, while the result counts from at, which the caller may have
    // taken earlier.
    const auto end = Clock::now() + deadline;
    while (Clock::now() < end) {
      {
        std::lock_guard lock(mutex_);
        if (std::none_of(firstOk_.begin(), firstOk_.end(),
                         [](Clock::time_point t) { return t == Clock::time_point{}; }))
          return Seconds(*std::max_element(firstOk_.begin(), firstOk_.end()) - at);
      }
      std::this_thread::sleep_for(5ms);
    }
    return -1;
  }
  static QString SupplierOf(int client) { return Supplier(client); }
  static QDate Day(int n) { return QDate(2042, 1, 1).addDays(n); }

  // Guards told_, codes_, mark_ and firstOk_ while the clients run. After Stop has joined them,
  // told_ and codes_ can be read without it.
  std::mutex mutex_;
  // The last answer to the write of each client and day number; 0 means stored.
  std::map<std::pair<int, int>, int> told_;
  // How often each answer came, reads and writes together.
  std::map<int, int> codes_;

 private:
  // Writes one entry, reads the days so far, records both answers, and moves to the next day
  // unless the write has to be repeated.
  void Run(int client) {
    std::unique_ptr<THttpClient> c;
    int day = 0;
    const QJsonArray fields{QJsonObject{{"name", "CDEMPRESA"}, {"type", "string"}, {"size", 2}},
                            QJsonObject{{"name", "CDFORNECED"}, {"type", "string"}, {"size", 21}},
                            QJsonObject{{"name", "DTPREVSAIDA"}, {"type", "datetime"}},
                            QJsonObject{{"name", "VRPREVSAIDA"}, {"type", "float"}}};
    // Connects on first use and drops the client after an exception, so the next call opens a new
    // connection with the same token.
    auto call = [&](const std::string& body) {
      try {
        if (!c) c = std::make_unique<THttpClient>(port_, token_);
        return CodeOf(
            QJsonDocument::fromJson(QByteArray::fromStdString(c->Post("/rpc", body))).object());
      } catch (const std::exception&) {
        c.reset();
        return -1;
      }
    };
    while (!stop_) {
      const int wrote = call(Request(
          "SetFornData",
          {QJsonObject{
              {"fields", fields},
              {"changes",
               QJsonArray{QJsonObject{{"op", "insert"},
                                      {"values", QJsonArray{CompanyCode(0), SupplierOf(client),
                                                            DateToOle(Day(day)), 1.0 + day}}}}}}}));
      const int read = call(Request("GetFornData", {CompanyCode(0), SupplierOf(client),
                                                    DateToOle(Day(0)), DateToOle(Day(day + 1))}));
      {
        std::lock_guard lock(mutex_);
        // A repeated write overwrites the earlier answer: day 7 refused twice and then stored ends
        // as 0. codes_ still counts all three.
        told_[{client, day}] = wrote;
        ++codes_[wrote];
        ++codes_[read];
        const auto now = Clock::now();
        // Before the first RecoveredAfter, mark_ is the largest time and firstOk_ is empty, so
        // nothing is recorded. Later only the first round in which both calls succeed counts.
        if (wrote == 0 && read == 0 && now > mark_ && !firstOk_.empty() &&
            firstOk_[size_t(client)] == Clock::time_point{})
          firstOk_[size_t(client)] = now;
      }
      // Nothing stored, or no reply at all (before the server read it): the same entry again.
      if (wrote != rpc::kDatabaseUnavailable && wrote != -1) ++day;
      // Keeps a client from spinning while the database is away; after a successful write it goes
      // on at once.
      if (wrote != 0) std::this_thread::sleep_for(10ms);
    }
  }

  int port_;
  std::string token_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
  Clock::time_point mark_ = Clock::time_point::max();
  std::vector<Clock::time_point> firstOk_;
};

// The registers and the bench operator in an empty database.
void Prepare(const QString& url) {
  // Company 0 and suppliers 0 to 7 are the ones TWriters uses in its entries, so they are
  // registered before the clients start.
  server::InitSecrets();
  server::TDbContext ctx(*ParseDbUrl(url));
  server::MigrateSchema(ctx);
  ctx.Exec(QStringLiteral("INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES (?, 'Bench')"),
           {CompanyCode(0)})
      .Finish();
  for (int i = 0; i < 8; ++i)
    ctx.Exec(QStringLiteral("INSERT INTO FORNECEDOR (CDFORNECED, NRINSJURFORN, NMRAZSOCFORN, "
                            "IDTPIJURFORN) VALUES (?, ?, ?, 'J')"),
             {Supplier(i), QStringLiteral("1122233300%1").arg(i), Supplier(i)})
        .Finish();
  server::SetOperator(ctx, QString::fromLatin1(kOperator), QStringList{CompanyCode(0)},
                      QString::fromLatin1(kPassword));
}

// Seconds a fresh connection of the database library alone takes to open.
double FreshConnection(const QString& url) {
  // The inner block ends before the clock is read again, so the time covers opening, one small
  // query and closing.
  const auto t0 = Clock::now();
  {
    server::TDbContext ctx(*ParseDbUrl(url));
    ctx.ScalarInt(QStringLiteral("SELECT COUNT(*) FROM PS_SCHEMA"), {});
  }
  return Seconds(Clock::now() - t0);
}

}  // namespace

// Returns true when the clients recovered in time after each outage and their records agree with
// the tables.
bool DatabaseOutagePhase(const QString& dbUrl, const TPlacement& place, const QString& program,
                         bool) {
  // dbUrl only selects the kind of database. The outage strikes a cluster or temporary file
  // created here, never the database it names.
  const bool pg = !ParseDbUrl(dbUrl)->isSQLite();
  std::unique_ptr<pstest::TPgCluster> cluster;
  // Declared before the server and the writers, as the cluster is, so that both are destroyed
  // after them.
  QTemporaryDir dir;
  QString url;
  if (pg) {
    cluster = std::make_unique<pstest::TPgCluster>();
    if (!cluster->available()) {
      std::printf("FAIL: no PostgreSQL cluster of the bench's own: %s\n",
                  cluster->why().toUtf8().constData());
      return false;
    }
    url = cluster->url();
  } else {
    url = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("outage.db"));
  }
  Prepare(url);
  TServerProcess server(program, url, place.server);
  TWriters writers(server.port(), Login(server.port()));
  // Lets the clients store entries before the outage, so the later checks also cover rows written
  // before it.
  std::this_thread::sleep_for(1s);

  struct TOutage {
    const char* what;
    double recovered = 0, floor = 0;
  };
  std::vector<TOutage> outages;
  if (pg) {
    cluster->Run("restart");
    // Recovery is counted from here, so it includes the time FreshConnection takes before
    // RecoveredAfter is called.
    const auto back = Clock::now();
    outages.push_back({"restarted (pg_ctl restart)", 0, FreshConnection(url)});
    outages.back().recovered = writers.RecoveredAfter(back, 30s);
    cluster->Run("halt");
    std::this_thread::sleep_for(5s);
    cluster->Run("resume");
    const auto again = Clock::now();
    outages.push_back({"stopped, started 5 s later", 0, FreshConnection(url)});
    outages.back().recovered = writers.RecoveredAfter(again, 30s);
  } else {
    const QString file = ParseDbUrl(url)->path;
    const QString away = dir.filePath(QStringLiteral("away.db"));
    // The same file returns after 3 s, with the entries stored so far still in it.
    QFile::rename(file, away);
    std::this_thread::sleep_for(3s);
    QFile::rename(away, file);
    const auto back = Clock::now();
    outages.push_back({"file moved away for 3 s and back", 0, FreshConnection(url)});
    outages.back().recovered = writers.RecoveredAfter(back, 30s);
  }
  // Must come before the checks: it ends the writes, so the tables stand still and told_ and
  // codes_ can be read without the lock.
  writers.Stop();

  // Every write told stored is there; none twice; a write told "nothing stored" is not.
  server::TDbContext ctx(*ParseDbUrl(url));
  // Holds the same keys as told_, client and day number, turned back from the supplier code
  // without its first character and from the days since Day(0).
  std::set<std::pair<int, int>> stored;
  TDbRows& q = ctx.Exec(QStringLiteral("SELECT CDFORNECED, DTPREVSAIDA FROM PREVSAIDA"), {});
  while (q.Next())
    stored.insert(
        {q.Value(0).toString().mid(1).toInt(), int(TWriters::Day(0).daysTo(q.Value(1).toDate()))});
  q.Finish();
  // The set above folds equal entries into one, so duplicates are looked for in the history, where
  // two insert records for one supplier and day reveal them.
  const qint64 twice = ctx.ScalarInt(
      QStringLiteral(
          "SELECT COUNT(*) FROM (SELECT CDFORNECED, DTPREVSAIDA FROM PREVSAIDAHIST "
          "WHERE IDOPERACAO = 'I' GROUP BY CDFORNECED, DTPREVSAIDA HAVING COUNT(*) > 1) T"),
      {});
  int toldStored = 0, missing = 0, wronglyStored = 0;
  // Only definite answers are checked. An unknown outcome or a missing reply allows either state,
  // so those entries count neither as missing nor as wrongly stored.
  for (const auto& [key, code] : writers.told_) {
    if (code == 0) {
      ++toldStored;
      missing += !stored.count(key);
    } else if (code == rpc::kDatabaseUnavailable) {
      wronglyStored += stored.count(key) > 0;
    }
  }
  QStringList answers;
  bool unexpected = false;
  for (const auto& [code, n] : writers.codes_) {
    answers << QStringLiteral("%1 x%2")
                   .arg(code == 0 ? QStringLiteral("ok") : QString::number(code))
                   .arg(n);
    // -1 is tolerated, since a call may get no reply during an outage.
    unexpected = unexpected || !(code == 0 || code == rpc::kDatabaseUnavailable ||
                                 code == rpc::kOutcomeUnknown || code == -1);
  }
  bool ok = true;
  for (const TOutage& o : outages) {
    std::printf(
        "database %s (%s): every one of 8 clients read and wrote again %.2f s after the database "
        "accepted connections (floor, a fresh connection alone: %.3f s)\n",
        o.what, pg ? "PostgreSQL" : "SQLite", o.recovered, o.floor);
    // RecoveredAfter waits up to 30 s although 5 s is the limit, so a recovery after 12 s is
    // printed as 12.00 and fails, while -1 means none within the wait.
    if (o.recovered < 0 || o.recovered > 5) {
      std::printf("FAIL: calls did not succeed again within 5 s\n");
      ok = false;
    }
  }
  std::printf(
      "database outage: %d writes reported stored, %d of them missing, %d entries stored twice, %d "
      "told not stored but there; answers: %s\n",
      toldStored, missing, int(twice), wronglyStored,
      answers.join(QStringLiteral(", ")).toUtf8().constData());
  // With no write reported stored, the other counts could all be zero without proving anything, so
  // that fails too.
  if (missing || twice || wronglyStored || unexpected || toldStored == 0) {
    std::printf(
        "FAIL: a write lost, stored twice or misreported, or an answer other than ok, "
        "-32021 or -32022\n");
    ok = false;
  }
  return ok;
}

}  // namespace ps::bench
