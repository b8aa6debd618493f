// Load program for the application server. The real server program runs as its own process
// pinned to two cores (call log on, as it serves by default); the callers are threads of
// this process pinned to other cores. For every read method, with each number of callers:
// p50, p99 and calls/s of the method, and its floor measured the same way:
//   - the method's SQL run in-process on the server's cores (the SQLite C API, or on
//     PostgreSQL a statement prepared on the libpq handle), by as many threads as there are
//     callers; with more callers than cores the SQL part of the floor is callers /
//     statements per second, the time a caller waits for everybody's statements;
//   - a round trip to a minimal keep-alive HTTP server (bench_floor_http, on the same
//     cores, through the same client) with a request and a reply of the method's sizes.
// Then the screen's own mix: leaving the header (supplier list, date list, the first of
// each), scrolling listed suppliers and dates, the count checks, and a change set in every
// second round. Every figure is taken in each of --runs runs; best and median are printed,
// the ratios to the floor last: the worst read's, and the throughput ratio (GetFornData
// calls/s with 8 callers over the minimal server's empty round trips/s, same run).

#include "BenchSupport.h"

#include "common/DateUtils.h"
#include "db/Database.h"
#include "db/PgStatement.h"
#include "server/DbContext.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <QSqlDatabase>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <thread>

using namespace ps::bench;

namespace {

// What a call is about; each method takes the part it needs.
struct TArgs {
  QString company, supplier;
  QDate first, last, day;
  size_t scope = 0;  // company and month, as an index of the lists
};

struct TRead {
  const char* method;
  // The statement the server runs for it (on PostgreSQL without SQLite's index hint).
  const char* sql;
  // The RPC parameters and the SQL's bound values, from the same arguments.
  QJsonArray (*params)(const TArgs&);
  QStringList (*binds)(const TArgs&);
};

QString iso(const QDate& d) {
  return d.toString(Qt::ISODate);
}
double ole(const QDate& d) {
  return ps::DateToOle(d);
}

const std::vector<TRead>& reads() {
  static const std::vector<TRead> all = {
      {"GetFornData",
       "SELECT CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA FROM PREVSAIDA WHERE CDEMPRESA = ? "
       "AND CDFORNECED = ?"
       " AND DTPREVSAIDA BETWEEN ? AND ? ORDER BY DTPREVSAIDA",
       [](const TArgs& a) {
         return QJsonArray{a.company, a.supplier, ole(a.first), ole(a.last)};
       },
       [](const TArgs& a) {
         return QStringList{a.company, a.supplier, iso(a.first), iso(a.last)};
       }},
      {"GetFornForn",
       "SELECT F.NRINSJURFORN, F.NMRAZSOCFORN, F.CDFORNECED, F.IDTPIJURFORN, E.CDEMPRESA"
       " FROM EMPRESA E, FORNECEDOR F INDEXED BY IX_FORNECEDOR_LISTA WHERE E.CDEMPRESA = ? AND "
       "F.CDFORNECED IN"
       " (SELECT CDFORNECED FROM PREVSAIDA WHERE CDEMPRESA = ? AND DTPREVSAIDA BETWEEN ? AND ?)"
       " ORDER BY F.NMRAZSOCFORN, F.CDFORNECED",
       [](const TArgs& a) {
         return QJsonArray{a.company, ole(a.first), ole(a.last)};
       },
       [](const TArgs& a) {
         return QStringList{a.company, a.company, iso(a.first), iso(a.last)};
       }},
      {"GetDataData",
       "SELECT DISTINCT CDEMPRESA, DTPREVSAIDA FROM PREVSAIDA WHERE CDEMPRESA = ? AND DTPREVSAIDA "
       "BETWEEN ? AND ?"
       " ORDER BY DTPREVSAIDA",
       [](const TArgs& a) {
         return QJsonArray{a.company, ole(a.first), ole(a.last)};
       },
       [](const TArgs& a) {
         return QStringList{a.company, iso(a.first), iso(a.last)};
       }},
      {"GetDataForn",
       "SELECT P.CDEMPRESA, P.CDFORNECED, P.VRPREVSAIDA, P.DTPREVSAIDA, F.NRINSJURFORN, "
       "F.NMRAZSOCFORN, F.IDTPIJURFORN"
       " FROM PREVSAIDA P JOIN FORNECEDOR F INDEXED BY IX_FORNECEDOR_LISTA ON F.CDFORNECED = "
       "P.CDFORNECED WHERE P.CDEMPRESA = ? "
       "AND P.DTPREVSAIDA = ?"
       " ORDER BY F.NMRAZSOCFORN, P.CDFORNECED",
       [](const TArgs& a) {
         return QJsonArray{a.company, ole(a.day)};
       },
       [](const TArgs& a) {
         return QStringList{a.company, iso(a.day)};
       }},
      {"GetFornMes",
       "SELECT COUNT(*) FROM PREVSAIDA WHERE CDEMPRESA = ? AND CDFORNECED = ? AND DTPREVSAIDA "
       "BETWEEN ? AND ?",
       [](const TArgs& a) {
         return QJsonArray{a.company, a.supplier, ole(a.first), ole(a.last)};
       },
       [](const TArgs& a) {
         return QStringList{a.company, a.supplier, iso(a.first), iso(a.last)};
       }},
      {"GetDataMes",
       "SELECT COUNT(*) FROM PREVSAIDA WHERE CDEMPRESA = ? AND CDFORNECED = ? AND DTPREVSAIDA = ?",
       [](const TArgs& a) {
         return QJsonArray{a.company, a.supplier, ole(a.day)};
       },
       [](const TArgs& a) {
         return QStringList{a.company, a.supplier, iso(a.day)};
       }},
      // The sums are worked out by the server from the period's entries, read in one pass.
      {"GetTotaisMes",
       "SELECT DTPREVSAIDA, CDFORNECED, VRPREVSAIDA FROM PREVSAIDA WHERE CDEMPRESA = ? AND "
       "DTPREVSAIDA BETWEEN ? AND ? ORDER BY DTPREVSAIDA",
       [](const TArgs& a) {
         return QJsonArray{a.company, ole(a.first), ole(a.last)};
       },
       [](const TArgs& a) {
         return QStringList{a.company, iso(a.first), iso(a.last)};
       }},
      {"GetDataAux", "SELECT DTPREVSAIDA FROM PREVSAIDA WHERE CDEMPRESA = ? AND DTPREVSAIDA = ?",
       [](const TArgs& a) {
         return QJsonArray{a.company, ole(a.day)};
       },
       [](const TArgs& a) {
         return QStringList{a.company, iso(a.day)};
       }},
  };
  return all;
}

// What the screen can ask: a company and month, a listed supplier and a listed day of it.
class TScreenArgs {
 public:
  explicit TScreenArgs(const TBenchData& data) {
    for (int c = 0; c < kCompanies; ++c)
      for (int m = 0; m < 12; ++m) {
        suppliers_.push_back(data.ListedSuppliers(c, m));
        days_.push_back(data.ListedDays(c, m));
      }
  }
  TArgs Scope(std::mt19937& rng) const {
    TArgs a;
    const int company = int(rng() % kCompanies), month = int(rng() % 12);
    a.company = CompanyCode(company);
    a.first = MonthFirst(month);
    a.last = MonthLast(month);
    a.scope = size_t(company * 12 + month);
    return Pick(a, rng);
  }
  // Another listed supplier and day of the same scope.
  TArgs Pick(TArgs a, std::mt19937& rng) const {
    const auto& s = suppliers_[a.scope];
    const auto& d = days_[a.scope];
    a.supplier = s.empty() ? Supplier(0) : Supplier(s[rng() % s.size()]);
    a.day = d.empty() ? a.first : d[rng() % d.size()];
    return a;
  }
  // The first rows of the lists, where leaving the header puts the cursors.
  TArgs First(TArgs a) const {
    if (!suppliers_[a.scope].empty()) a.supplier = Supplier(suppliers_[a.scope].front());
    if (!days_[a.scope].empty()) a.day = days_[a.scope].front();
    return a;
  }

 private:
  std::vector<std::vector<int>> suppliers_;
  std::vector<std::vector<QDate>> days_;
};

// One statement kept prepared on one connection, run with text arguments, every column
// of every row read.
class TSqlRunner {
 public:
  virtual ~TSqlRunner() = default;
  virtual void Run(const QStringList& binds) = 0;
};

class TSqliteRunner : public TSqlRunner {
 public:
  TSqliteRunner(const QString& path, const char* sql) {
    sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                    nullptr);
    sqlite3_busy_timeout(db_, 10000);
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
  }
  ~TSqliteRunner() override {
    sqlite3_finalize(stmt_);
    sqlite3_close(db_);
  }
  void Run(const QStringList& binds) override {
    sqlite3_reset(stmt_);
    for (int i = 0; i < binds.size(); ++i) {
      const QByteArray b = binds[i].toUtf8();
      sqlite3_bind_text(stmt_, i + 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }
    const int cols = sqlite3_column_count(stmt_);
    while (sqlite3_step(stmt_) == SQLITE_ROW)
      for (int c = 0; c < cols; ++c)
        if (sqlite3_column_type(stmt_, c) == SQLITE_TEXT)
          sink_ += sqlite3_column_bytes(stmt_, c) + (sqlite3_column_text(stmt_, c) ? 1 : 0);
        else
          sink_ += int(sqlite3_column_double(stmt_, c));
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  long sink_ = 0;
};

// PostgreSQL: the statement prepared once on the connection's libpq handle, run with its
// values as parameters, every cell's text read (what the server's own reads do).
class TPgRunner : public TSqlRunner {
 public:
  TPgRunner(const ps::TDbUrl& url, const char* sql)
      : ctx_(url), conn_(ps::PgConnectionOf(ctx_.Db())) {
    const ps::TPgResult r = ps::PgPrepare(conn_, "floor",
                                          ps::ToNumberedSql(QString::fromUtf8(sql).remove(
                                              QStringLiteral(" INDEXED BY IX_FORNECEDOR_LISTA"))));
    if (!r.Ok()) throw std::runtime_error(r.Error().text().toStdString());
  }
  void Run(const QStringList& binds) override {
    std::vector<QVariant> values(binds.begin(), binds.end());
    const ps::TPgResult r = ps::PgExecPrepared(conn_, "floor", values);
    for (int row = 0; row < r.RowCount(); ++row)
      for (int c = 0; c < r.ColumnCount(); ++c) sink_ += r.TextLength(row, c) + *r.Text(row, c);
  }

 private:
  ps::server::TDbContext ctx_;
  pg_conn* conn_;
  long sink_ = 0;
};

struct TPhase {
  TStats stats;
  double seconds = 0;
  double perSecond() const { return seconds > 0 ? double(stats.us.size()) / seconds : 0; }
};

constexpr size_t kMaxCallsPerThread = 2'000'000;

// n threads on the given cores, each calling its own operation in a closed loop for the
// given time (and at most kMaxCallsPerThread times); makeOp runs on the thread.
TPhase closedLoop(int n, double seconds, const std::vector<int>& cores,
                  const std::function<std::function<void()>(int)>& makeOp) {
  std::atomic<bool> stop{false};
  std::atomic<int> ready{0};
  std::vector<TStats> per(static_cast<size_t>(n));
  std::vector<std::thread> ts;
  Clock::time_point start;
  for (int t = 0; t < n; ++t)
    ts.emplace_back([&, t] {
      PinThisThread(cores);
      const std::function<void()> op = makeOp(t);
      ++ready;
      while (ready.load() < n) std::this_thread::yield();
      auto& mine = per[size_t(t)].us;
      mine.reserve(1 << 16);
      while (!stop.load(std::memory_order_relaxed) && mine.size() < kMaxCallsPerThread) {
        const auto s = Clock::now();
        op();
        per[size_t(t)].add(Clock::now() - s);
      }
    });
  while (ready.load() < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& t : ts) t.join();
  TPhase out;
  out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (auto& p : per) out.stats.us.insert(out.stats.us.end(), p.us.begin(), p.us.end());
  return out;
}

// Figures of one read at one caller count, one entry per run.
struct TSeries {
  std::vector<double> p50, p99, perSecond, sqlFloor, httpFloor, ratio, serverCpu;
};

// One change set of rows entries on days the data set does not use, inserted, then the
// same entries deleted; the seconds of each call.
std::pair<double, double> bigChangeSet(int port, const std::string& token, int rows, int run) {
  const QJsonArray fields{QJsonObject{{"name", "CDEMPRESA"}, {"type", "string"}, {"size", 2}},
                          QJsonObject{{"name", "CDFORNECED"}, {"type", "string"}, {"size", 21}},
                          QJsonObject{{"name", "DTPREVSAIDA"}, {"type", "datetime"}},
                          QJsonObject{{"name", "VRPREVSAIDA"}, {"type", "float"}}};
  QJsonArray inserts, deletes;
  for (int i = 0; i < rows; ++i) {
    const QJsonArray e{CompanyCode(run % kCompanies), Supplier(i % kSuppliers),
                       ole(QDate(2031, 1, 1).addDays(i / kSuppliers)), 10.0 + i % 100};
    inserts.append(QJsonObject{{"op", "insert"}, {"values", e}});
    deletes.append(QJsonObject{{"op", "delete"}, {"original", e}});
  }
  THttpClient c(port, token);
  auto timed = [&](const QJsonArray& changes) {
    const std::string body =
        Request("SetFornData", {QJsonObject{{"fields", fields}, {"changes", changes}}});
    const auto s = Clock::now();
    const std::string reply = c.Post("/rpc", body);
    const double seconds = std::chrono::duration<double>(Clock::now() - s).count();
    if (reply.find("\"error\"") != std::string::npos)
      std::printf("change set refused: %.200s\n", reply.c_str());
    return seconds;
  };
  const double in = timed(inserts);
  return {in, timed(deletes)};
}

QString loadAverage() {
  QFile f(QStringLiteral("/proc/loadavg"));
  return f.open(QIODevice::ReadOnly)
             ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2)
             : QStringLiteral("?");
}

}  // namespace

const char* const kUsage =
    "bench_server [--quick] [--runs 3] [--seconds 2] [--entries 1000000] [--db URL]\n"
    "             [--callers 1,8] [--methods GetFornData,...] [--change-set 12000]\n"
    "             [--server-cores 0,1] [--client-cores 2-5] [--server PROGRAM]\n"
    "  --quick       0.25 s per phase instead of 2\n"
    "  --runs        runs of every phase; best and median are printed\n"
    "  --entries     size of the generated database (kept between runs of one size)\n"
    "  --db          an SQLite file or a PostgreSQL URL instead of the kept file\n"
    "  --callers     numbers of callers, each measured in turn\n"
    "  --methods     the reads to measure (default: all eight); the mix runs only with all\n"
    "  --change-set  rows of the one large change set per run; 0: none\n"
    "  --server      the server program to measure (default: the one of this build)\n";

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  // Every flag is read (and refused when wrong) before anything is measured.
  CheckFlags(args, kUsage,
             {"--quick", "--runs N", "--seconds S", "--entries N", "--db URL", "--callers LIST",
              "--methods LIST", "--change-set N", "--server-cores LIST", "--client-cores LIST",
              "--server PROGRAM"});
  const bool quick = HasFlag(args, "--quick");
  const int runs = CountFlag(args, "--runs", 3);
  const double seconds = SecondsFlag(args, "--seconds", quick ? 0.25 : 2);
  const int entries = CountFlag(args, "--entries", 1000000);
  const int bigRows = CountFlag(args, "--change-set", 12000, 0);
  const std::vector<int> callerCounts = CountsFlag(args, "--callers", {1, 8});
  const TPlacement place = Place(Flag(args, "--server-cores"), Flag(args, "--client-cores"));
  const QString url = DatabaseUrl(args, entries);
  const ps::TDbUrl db = *ps::ParseDbUrl(url);
  std::vector<TRead> all;
  const QStringList wanted = Flag(args, "--methods").split(QLatin1Char(','), Qt::SkipEmptyParts);
  for (const TRead& r : reads())
    if (wanted.isEmpty() || wanted.contains(QLatin1String(r.method))) all.push_back(r);
  if (all.empty() || all.size() < size_t(wanted.size())) {
    std::fprintf(stderr, "--methods %s: reads such as GetFornData,GetFornForn expected\n",
                 Flag(args, "--methods").toUtf8().constData());
    return 2;
  }
  const bool withMix = all.size() == reads().size();

  PinThisThread(place.clients);
  const auto t0 = Clock::now();
  const TBenchData data(entries);
  const bool filled = data.Prepare(db);
  std::printf("database %s: %d entries, %d companies, %d suppliers, %s in %.1f s\n",
              db.Display().toUtf8().constData(), data.entries(), kCompanies, kSuppliers,
              filled ? "filled" : "kept from an earlier run",
              std::chrono::duration<double>(Clock::now() - t0).count());
  const TScreenArgs screen(data);

  TServerProcess server(ServerProgram(args), url, place.server);
  const int port = server.port();
  const std::string token = Login(port);
  TFloorProcess floor(place.server);
  std::printf(
      "server process on 127.0.0.1:%d pinned to cores %s (call log on); the minimal HTTP "
      "server on 127.0.0.1:%d on the same cores; callers on cores %s\n",
      port, CoresText(place.server).toUtf8().constData(), floor.port(),
      CoresText(place.clients).toUtf8().constData());
  std::printf("%d runs, %.2f s per phase; load average at start %s\n\n", runs, seconds,
              loadAverage().toUtf8().constData());

  // Typical request and reply size of each read: the floor's round trip carries as many
  // bytes each way.
  std::vector<size_t> replyBytes, requestBytes;
  {
    THttpClient c(port, token);
    for (const TRead& r : all) {
      std::mt19937 rng(5);
      size_t reply = 0, request = 0;
      for (int i = 0; i < 50; ++i) {
        const std::string body = Request(r.method, r.params(screen.Scope(rng)));
        request += body.size();
        reply += c.Post("/rpc", body).size();
      }
      replyBytes.push_back(reply / 50);
      requestBytes.push_back(request / 50);
    }
  }

  std::map<std::pair<int, std::string>, TSeries> series;
  std::map<std::pair<int, std::string>, std::vector<double>> mixP50, mixP99;
  std::map<int, std::vector<double>> mixReads, floorEmpty, floorEmptyP50, serverEmpty;
  std::vector<double> throughputRatio;
  std::atomic<long> errors{0};

  auto rpc = [&](const TRead& r) {
    return [&, r = &r](int t) -> std::function<void()> {
      auto c = std::make_shared<THttpClient>(port, token);
      auto rng = std::make_shared<std::mt19937>(unsigned(100 + t));
      return [&errors, &screen, c, rng, r] {
        if (c->Post("/rpc", Request(r->method, r->params(screen.Scope(*rng)))).find("\"error\"") !=
            std::string::npos)
          ++errors;
      };
    };
  };
  // Round trips of a body of request bytes answered with reply bytes, on the floor server
  // (or, for the server's own empty round trip, on a path it answers with a short error).
  auto roundTrip = [&](int p, std::string target, size_t request) {
    return [&, p, target = std::move(target), request](int) -> std::function<void()> {
      auto c = std::make_shared<THttpClient>(p, token);
      auto body = std::make_shared<std::string>(request, 'x');
      return [c, body, target] { c->Post(target, *body); };
    };
  };

  for (int run = 0; run < runs; ++run) {
    for (int n : callerCounts) {
      const TPhase empty = closedLoop(n, seconds, place.clients,
                                      roundTrip(floor.port(), TFloorProcess::Target(0), 0));
      floorEmpty[n].push_back(empty.perSecond());
      TStats emptyStats = empty.stats;
      floorEmptyP50[n].push_back(emptyStats.Pct(0.5));
      serverEmpty[n].push_back(
          closedLoop(n, seconds, place.clients, roundTrip(port, "/vazio", 0)).perSecond());
      for (size_t i = 0; i < all.size(); ++i) {
        const TRead& r = all[i];
        TSeries& s = series[{n, r.method}];
        const TPhase sql =
            closedLoop(n, seconds, place.server, [&](int t) -> std::function<void()> {
              std::shared_ptr<TSqlRunner> runner;
              if (db.isSQLite())
                runner = std::make_shared<TSqliteRunner>(db.path, r.sql);
              else
                runner = std::make_shared<TPgRunner>(db, r.sql);
              auto rng = std::make_shared<std::mt19937>(unsigned(7 + t));
              return [runner, rng, &screen, &r] { runner->Run(r.binds(screen.Scope(*rng))); };
            });
        const TPhase http = closedLoop(
            n, seconds, place.clients,
            roundTrip(floor.port(), TFloorProcess::Target(replyBytes[i]), requestBytes[i]));
        const double cpuBefore = CpuSeconds(server.pid());
        TPhase call = closedLoop(n, seconds, place.clients, rpc(r));
        // The server's CPU per call, all its threads (the call log's writer too).
        s.serverCpu.push_back((CpuSeconds(server.pid()) - cpuBefore) * 1e6 /
                              std::max<size_t>(1, call.stats.us.size()));
        TStats sqlStats = sql.stats, httpStats = http.stats;
        const double sqlFloor = n == 1 ? sqlStats.Pct(0.5) : double(n) * 1e6 / sql.perSecond();
        const double httpFloor = httpStats.Pct(0.5);
        s.sqlFloor.push_back(sqlFloor);
        s.httpFloor.push_back(httpFloor);
        s.p50.push_back(call.stats.Pct(0.5));
        s.p99.push_back(call.stats.Pct(0.99));
        s.perSecond.push_back(call.perSecond());
        s.ratio.push_back(s.p50.back() / (sqlFloor + httpFloor));
        if (n == 8 && !qstrcmp(r.method, "GetFornData"))
          throughputRatio.push_back(call.perSecond() / empty.perSecond());
      }
      if (!withMix) continue;

      // The screen's mix.
      std::vector<std::map<std::string, TStats>> per(static_cast<size_t>(n));
      std::vector<long> readCount(static_cast<size_t>(n), 0);
      const TPhase mix = closedLoop(n, seconds, place.clients, [&](int t) -> std::function<void()> {
        auto c = std::make_shared<THttpClient>(port, token);
        auto rng = std::make_shared<std::mt19937>(unsigned(1000 + t + 100 * run));
        auto round = std::make_shared<int>(0);
        auto* stats = &per[size_t(t)];
        auto* count = &readCount[size_t(t)];
        return [&, c, rng, round, stats, count, t] {
          auto timed = [&](const char* name, const std::string& body, bool read) {
            const auto s = Clock::now();
            const std::string reply = c->Post("/rpc", body);
            (*stats)[name].add(Clock::now() - s);
            if (read) ++*count;
            if (reply.find("\"error\"") != std::string::npos) ++errors;
          };
          auto call = [&](const char* method, const TArgs& a) {
            const TRead& r = *std::find_if(
                all.begin(), all.end(), [&](const TRead& x) { return !qstrcmp(x.method, method); });
            timed(method, Request(method, r.params(a)), true);
          };
          const TArgs scope = screen.Scope(*rng);
          const TArgs first = screen.First(scope);
          call("GetFornForn", first);
          call("GetDataData", first);
          call("GetFornData", first);
          call("GetDataForn", first);
          for (int i = 0; i < 6; ++i) call("GetFornData", screen.Pick(scope, *rng));
          for (int i = 0; i < 2; ++i) call("GetDataForn", screen.Pick(scope, *rng));
          const TArgs check = screen.Pick(scope, *rng);
          call("GetFornMes", check);
          call("GetDataMes", check);
          call("GetDataAux", check);
          if (++*round % 2 == 0) {
            // An entry on a day the data set does not use: inserted, then deleted.
            const QJsonArray e{scope.company, check.supplier,
                               ole(QDate(2030, 1, 1).addDays(t * 1000 + *round % 1000)), 12.34};
            const QJsonArray fields{
                QJsonObject{{"name", "CDEMPRESA"}, {"type", "string"}, {"size", 2}},
                QJsonObject{{"name", "CDFORNECED"}, {"type", "string"}, {"size", 21}},
                QJsonObject{{"name", "DTPREVSAIDA"}, {"type", "datetime"}},
                QJsonObject{{"name", "VRPREVSAIDA"}, {"type", "float"}}};
            timed("SetFornData insert",
                  Request("SetFornData",
                          {QJsonObject{{"fields", fields},
                                       {"changes", QJsonArray{QJsonObject{{"op", "insert"},
                                                                          {"values", e}}}}}}),
                  false);
            timed("SetFornData delete",
                  Request("SetFornData",
                          {QJsonObject{{"fields", fields},
                                       {"changes", QJsonArray{QJsonObject{{"op", "delete"},
                                                                          {"original", e}}}}}}),
                  false);
          }
        };
      });
      std::map<std::string, TStats> merged;
      for (auto& m : per)
        for (auto& [k, v] : m) merged[k].us.insert(merged[k].us.end(), v.us.begin(), v.us.end());
      long totalReads = 0;
      for (long c : readCount) totalReads += c;
      mixReads[n].push_back(double(totalReads) / mix.seconds);
      for (auto& [k, v] : merged) {
        mixP50[{n, k}].push_back(v.Pct(0.5));
        mixP99[{n, k}].push_back(v.Pct(0.99));
      }
    }
    std::printf("run %d of %d done (load average %s)\n", run + 1, runs,
                loadAverage().toUtf8().constData());
    std::fflush(stdout);
  }

  // One large change set per run, as a clerk's import would send.
  std::vector<double> bigIn, bigOut;
  for (int run = 0; run < runs && bigRows > 0; ++run) {
    const auto [in, out] = bigChangeSet(port, token, bigRows, run);
    bigIn.push_back(in);
    bigOut.push_back(out);
  }

  std::printf(
      "\nfigures: best / median of %d runs; floor = SQL in-process on the server cores + a round "
      "trip of the method's request and reply sizes to the minimal HTTP server; srv CPU: the "
      "server process's CPU us per call\n",
      runs);
  std::printf("%-12s %3s %9s %9s %9s %9s %8s %8s %8s %6s %8s\n", "method", "n", "p50 us",
              "(median)", "p99 us", "(median)", "calls/s", "SQL us", "HTTP us", "bytes", "srv CPU");
  for (int n : callerCounts)
    for (size_t i = 0; i < all.size(); ++i) {
      TSeries& s = series[{n, all[i].method}];
      std::printf("%-12s %3d %9.1f %9.1f %9.1f %9.1f %8.0f %8.1f %8.1f %6zu %8.1f\n", all[i].method,
                  n, Best(s.p50), Median(s.p50), Best(s.p99), Median(s.p99), Median(s.perSecond),
                  Median(s.sqlFloor), Median(s.httpFloor), replyBytes[i], Median(s.serverCpu));
    }
  std::printf("\nempty round trips (median of runs):\n");
  for (int n : callerCounts)
    std::printf(
        "  %2d caller%s: minimal HTTP server %8.0f/s (p50 %.1f us); prevsaida-server "
        "%8.0f/s\n",
        n, n == 1 ? " " : "s", Median(floorEmpty[n]), Median(floorEmptyP50[n]),
        Median(serverEmpty[n]));
  if (withMix) {
    std::printf("\nthe screen's mix (p50 / p99 in us, median of runs):\n");
    for (int n : callerCounts) {
      std::printf("  %d caller%s: %.0f reads/s (best %.0f)\n", n, n == 1 ? "" : "s",
                  Median(mixReads[n]), *std::max_element(mixReads[n].begin(), mixReads[n].end()));
      for (auto& [key, v] : mixP50)
        if (key.first == n)
          std::printf("    %-20s p50 %8.1f   p99 %8.1f\n", key.second.c_str(), Median(v),
                      Median(mixP99[key]));
    }
  }
  if (bigRows > 0)
    std::printf(
        "\nchange set of %d rows: insert %.3f s (median %.3f), delete %.3f s (median %.3f)\n",
        bigRows, Best(bigIn), Median(bigIn), Best(bigOut), Median(bigOut));
  if (errors.load() > 0)
    std::printf("\nWARNING: %ld calls answered with an error\n", errors.load());
  std::printf("\nload average at end %s\n", loadAverage().toUtf8().constData());
  std::printf("\nratio of p50 to the floor (best / median of runs):\n");
  double worst = 0;
  std::string worstMethod;
  int worstN = 0;
  for (int n : callerCounts)
    for (const TRead& r : all) {
      TSeries& s = series[{n, r.method}];
      std::printf("  %-12s %2d caller%s  %.2f / %.2f\n", r.method, n, n == 1 ? " " : "s",
                  Best(s.ratio), Median(s.ratio));
      if (Median(s.ratio) > worst) {
        worst = Median(s.ratio);
        worstMethod = r.method;
        worstN = n;
      }
    }
  std::printf("worst read ratio: %.2f (%s, %d caller%s)\n", worst, worstMethod.c_str(), worstN,
              worstN == 1 ? "" : "s");
  if (throughputRatio.empty())
    std::printf("throughput ratio: - (measured on GetFornData with 8 callers)\n");
  else
    std::printf("throughput ratio: %.2f\n", Median(throughputRatio));
  std::fflush(stdout);
  return errors.load() > 0 ? 1 : 0;
}
