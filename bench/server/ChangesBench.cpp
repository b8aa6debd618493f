// bench_changes: screens waiting for their colleagues' changes (AguardaAlteracoes). The real
// server program runs as its own process pinned to the server cores; the screens are
// connections of this process on the client cores, each with one call waiting, as a screen
// with an open month keeps one. Printed, on SQLite and (with --pg) on PostgreSQL:
//   - the server's memory (RSS), threads and database connections before the screens and
//     with them all waiting, beside the same number of idle keep-alive connections (each
//     after one request) on the minimal HTTP server bench_floor_http;
//   - the delivery of a change stored by a colleague to every waiting screen of its month:
//     from the colleague's send to each screen's reply, p50 and the last one; beside the
//     minimal server answering as many requests sent at once, and on PostgreSQL a bare
//     NOTIFY heard on a LISTEN connection;
//   - the same change stored through a second server process on the same database;
//   - the read latency of other clerks (GetFornData) with no screen waiting and with all of
//     them waiting.

#include "BenchSupport.h"

#include "common/DateUtils.h"
#include "server/DbContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

using namespace ps::bench;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

const char* const kUsage =
    "bench_changes [--screens 500] [--rounds 5] [--seconds 2] [--pg URL]\n"
    "              [--server-cores 0,1] [--client-cores 2-5] [--server PROGRAM]\n"
    "  --screens       waiting screens, all on one company's month\n"
    "  --rounds        changes delivered to them; best and median are printed\n"
    "  --seconds       time of each read-latency phase\n"
    "  --pg            also on this PostgreSQL database (its data are replaced)\n"
    "  --server        the server program to measure (default: the one of this build)\n";

// A figure of /proc/PID/status ("VmRSS", "Threads"), in its own unit (kB for memory).
long ProcStatus(qint64 pid, const char* key) {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray prefix = QByteArray(key) + ':';
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed().split(' ')[0].toLong();
  return -1;
}

// The process's open descriptors on the SQLite file (its connections), or on PostgreSQL the
// client backends of the database's user.
long DbConnections(qint64 pid, const ps::TDbUrl& url) {
  if (!url.isSQLite()) {
    ps::server::TDbContext ctx(url);
    // Less this bench's own connection.
    return long(ctx.ScalarInt(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE "
                                             "datname = current_database() AND usename = "
                                             "current_user AND backend_type = 'client backend'"),
                              {})) -
           1;
  }
  const QString file = QFileInfo(url.path).canonicalFilePath();
  long n = 0;
  const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
  for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System))
    if (fd.symLinkTarget() == file) ++n;
  return n;
}

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Many keep-alive connections, each sending one request when told and waiting for its reply,
// on one thread pinned to the client cores: the screens with their waiting calls, or the
// floor's idle connections.
class TScreens {
 public:
  TScreens(int n, int port, const std::string& token, const std::vector<int>& cores)
      : work_(ioc_.get_executor()) {
    for (int i = 0; i < n; ++i) {
      auto c = std::make_unique<TConn>(ioc_);
      c->stream.connect(
          asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), quint16(port)));
      c->stream.socket().set_option(asio::ip::tcp::no_delay(true));
      c->req.set(http::field::host, "127.0.0.1");
      c->req.set(http::field::content_type, "application/json");
      if (!token.empty()) c->req.set(http::field::authorization, "Bearer " + token);
      c->req.keep_alive(true);
      conns_.push_back(std::move(c));
    }
    thread_ = std::thread([this, cores] {
      PinThisThread(cores);
      ioc_.run();
    });
  }
  ~TScreens() {
    work_.reset();
    ioc_.stop();
    thread_.join();
  }
  int size() const { return int(conns_.size()); }

  // Every connection sends body to target; returns at once.
  void Send(const std::string& target, const std::string& body) {
    {
      std::lock_guard lock(mutex_);
      pending_ = size();
      failed_ = 0;
    }
    asio::post(ioc_, [this, target, body] {
      for (auto& c : conns_) {
        c->req.target(target);
        c->req.body() = body;
        c->req.prepare_payload();
        c->res = {};
        http::async_write(c->stream, c->req, [this, c = c.get()](beast::error_code ec, size_t) {
          if (ec) return Done(*c, false);
          http::async_read(c->stream, c->buffer, c->res,
                           [this, c](beast::error_code e, size_t) { Done(*c, !e); });
        });
      }
    });
  }
  // Until every reply is in, at most timeout; false when some did not come.
  bool Wait(std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [this] { return pending_ == 0; }) && failed_ == 0;
  }
  // After Wait: each reply's arrival, and its body.
  std::vector<Clock::time_point> Arrivals() const {
    std::vector<Clock::time_point> out;
    for (const auto& c : conns_) out.push_back(c->arrival);
    return out;
  }
  const std::string& Body(int i) const { return conns_[size_t(i)]->res.body(); }

 private:
  struct TConn {
    explicit TConn(asio::io_context& ioc) : stream(ioc) {}
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    http::request<http::string_body> req{http::verb::post, "/rpc", 11};
    http::response<http::string_body> res;
    Clock::time_point arrival;
  };
  void Done(TConn& c, bool ok) {
    c.arrival = Clock::now();
    std::lock_guard lock(mutex_);
    if (!ok) ++failed_;
    if (--pending_ == 0) cv_.notify_all();
  }

  asio::io_context ioc_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::vector<std::unique_ptr<TConn>> conns_;
  std::mutex mutex_;
  std::condition_variable cv_;
  int pending_ = 0;
  int failed_ = 0;
  std::thread thread_;
};

qint64 VersionOf(const std::string& reply) {
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(reply)).object();
  return o["result"]["version"].toInteger(-1);
}

// The delivery of one round: the p50 and the last arrival after sent, in ms.
struct TDelivery {
  double p50 = 0, last = 0;
};
TDelivery DeliveryOf(const std::vector<Clock::time_point>& arrivals, Clock::time_point sent) {
  TStats s;
  for (const auto& a : arrivals) s.add(a - sent);
  return {s.Pct(0.5) / 1000, s.Pct(1.0) / 1000};
}

// A closed loop of GetFornData calls by callers threads on the client cores: p50 and p99 in
// microseconds.
std::pair<double, double> ReadLatency(int port, const std::string& token, int callers,
                                      double seconds, const std::vector<int>& cores) {
  std::atomic<bool> stop{false};
  std::vector<TStats> per(static_cast<size_t>(callers));
  std::vector<std::thread> threads;
  for (int t = 0; t < callers; ++t)
    threads.emplace_back([&, t] {
      PinThisThread(cores);
      THttpClient c(port, token);
      std::mt19937 rng(unsigned(t + 1));
      while (!stop.load(std::memory_order_relaxed)) {
        // Companies and months the screens do not have open.
        const int company = 1 + int(rng() % (kCompanies - 1)), month = int(rng() % 12);
        const std::string body = Request(
            "GetFornData", {CompanyCode(company), Supplier(int(rng() % kSuppliers)),
                            ps::DateToOle(MonthFirst(month)), ps::DateToOle(MonthLast(month))});
        const auto s = Clock::now();
        c.Post("/rpc", body);
        per[size_t(t)].add(Clock::now() - s);
      }
    });
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  TStats all;
  for (auto& s : per) all.us.insert(all.us.end(), s.us.begin(), s.us.end());
  return {all.Pct(0.5), all.Pct(0.99)};
}

// A bare NOTIFY on one connection heard by a LISTEN on another, in ms (median of 20).
double NotifyRoundTrip(const ps::TDbUrl& url) {
  ps::server::TDbContext listener(url), sender(url);
  listener.ExecDirect(QStringLiteral("LISTEN prevsaida_bench_floor"));
  std::vector<double> times;
  for (int i = 0; i < 20; ++i) {
    const auto s = Clock::now();
    sender.ExecDirect(QStringLiteral("NOTIFY prevsaida_bench_floor, 'x'"));
    while (listener.TakeNotifications().empty()) {
      pollfd p{listener.PgSocket(), POLLIN, 0};
      poll(&p, 1, 1000);
    }
    times.push_back(Ms(Clock::now() - s));
  }
  return Median(times);
}

const QJsonArray kFields{QJsonObject{{"name", "CDEMPRESA"}, {"type", "string"}, {"size", 2}},
                         QJsonObject{{"name", "CDFORNECED"}, {"type", "string"}, {"size", 21}},
                         QJsonObject{{"name", "DTPREVSAIDA"}, {"type", "datetime"}},
                         QJsonObject{{"name", "VRPREVSAIDA"}, {"type", "float"}}};

struct TFigures {
  long rssBefore = 0, rssWaiting = 0, threadsBefore = 0, threadsWaiting = 0;
  long dbBefore = 0, dbWaiting = 0;
  long floorBefore = 0, floorIdle = 0;
  std::vector<double> p50, last, otherP50, otherLast, floorLast, colleague;
  double notifyFloor = -1;
  std::pair<double, double> readsAlone, readsWaiting;
  size_t replyBytes = 0;
};

int RunOn(const QString& url, const QStringList& args, const TPlacement& place, int screens,
          int rounds, double seconds) {
  const ps::TDbUrl db = *ps::ParseDbUrl(url);
  const TBenchData data(10000);
  data.Prepare(db);
  const QStringList serve{QStringLiteral("--database"),  url,
                          QStringLiteral("serve"),       QStringLiteral("--listen"),
                          QStringLiteral("127.0.0.1:0"), QStringLiteral("--max-per-address"),
                          QString::number(screens + 100)};
  TPinnedProcess server(ServerProgram(args), serve, place.server);
  TFloorProcess floor(place.server);
  const std::string token = Login(server.port());
  std::printf(
      "\n== %s: server process on 127.0.0.1:%d pinned to cores %s (call log on), "
      "the minimal HTTP server on the same cores; screens and callers on cores %s\n",
      db.Display().toUtf8().constData(), server.port(),
      CoresText(place.server).toUtf8().constData(), CoresText(place.clients).toUtf8().constData());
  std::fflush(stdout);

  TFigures f;
  const QString company = CompanyCode(0);
  const double first = ps::DateToOle(MonthFirst(0)), last = ps::DateToOle(MonthLast(0));
  const QString supplier = Supplier(kSuppliers - 1);
  const double day = ps::DateToOle(MonthFirst(0).addDays(30));
  THttpClient colleague(server.port(), token);
  // The colleague's entry starts absent.
  colleague.Post("/rpc", Request("DeletaDataForn", {company, supplier, first, last}));
  const auto version = [&] {
    return VersionOf(
        colleague.Post("/rpc", Request("AguardaAlteracoes", {company, first, last, 0})));
  };
  double amount = 0;
  // One stored change by the colleague: the entry added, then its amount changed.
  const auto store = [&](THttpClient& through) {
    const double next = 100 + amount + 1;
    const QJsonObject change =
        amount == 0
            ? QJsonObject{{"op", "insert"}, {"values", QJsonArray{company, supplier, day, next}}}
            : QJsonObject{{"op", "modify"},
                          {"original", QJsonArray{company, supplier, day, 100 + amount}},
                          {"values", QJsonArray{company, supplier, day, next}}};
    const std::string reply = through.Post(
        "/rpc", Request("SetFornData",
                        {QJsonObject{{"fields", kFields}, {"changes", QJsonArray{change}}}}));
    if (reply.find("\"error\"") != std::string::npos)
      throw std::runtime_error("change refused: " + reply);
    amount = next - 100;
  };

  // Warm: the server's pages and statements as a working day leaves them.
  f.readsAlone = ReadLatency(server.port(), token, 4, seconds, place.clients);
  f.rssBefore = ProcStatus(server.pid(), "VmRSS");
  f.threadsBefore = ProcStatus(server.pid(), "Threads");
  f.dbBefore = DbConnections(server.pid(), db);
  f.floorBefore = ProcStatus(floor.pid(), "VmRSS");

  TScreens waiting(screens, server.port(), token, place.clients);
  qint64 v = version();
  const auto waitAll = [&](qint64 at) {
    waiting.Send("/rpc", Request("AguardaAlteracoes", {company, first, last, double(at)}));
    // Every call reaches the server and waits before the next change is stored.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  };
  waitAll(v);
  f.rssWaiting = ProcStatus(server.pid(), "VmRSS");
  f.threadsWaiting = ProcStatus(server.pid(), "Threads");
  f.dbWaiting = DbConnections(server.pid(), db);
  f.readsWaiting = ReadLatency(server.port(), token, 4, seconds, place.clients);

  const auto round = [&](THttpClient& through, std::vector<double>& p50s,
                         std::vector<double>& lasts) {
    const auto sent = Clock::now();
    store(through);
    f.colleague.push_back(Ms(Clock::now() - sent));
    if (!waiting.Wait(std::chrono::seconds(30)))
      throw std::runtime_error("a waiting screen got no reply");
    for (int i = 0; i < waiting.size(); ++i)
      if (VersionOf(waiting.Body(i)) != v + 1)
        throw std::runtime_error("a screen got " + waiting.Body(i));
    f.replyBytes = waiting.Body(0).size();
    const TDelivery d = DeliveryOf(waiting.Arrivals(), sent);
    p50s.push_back(d.p50);
    lasts.push_back(d.last);
    ++v;
    waitAll(v);
  };
  for (int r = 0; r < rounds; ++r) round(colleague, f.p50, f.last);

  {
    // The same change stored through another server process on the same database.
    TPinnedProcess other(ServerProgram(args), serve, place.server);
    THttpClient there(other.port(), token);
    std::vector<double> p50s;
    for (int r = 0; r < rounds; ++r) round(there, p50s, f.otherLast);
    f.otherP50 = p50s;
  }

  // The floor: as many idle keep-alive connections on the minimal server, each after one
  // request, then all of them sending one request at once.
  {
    TScreens idle(screens, floor.port(), {}, place.clients);
    idle.Send(TFloorProcess::Target(f.replyBytes), std::string(200, 'x'));
    idle.Wait(std::chrono::seconds(30));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    f.floorIdle = ProcStatus(floor.pid(), "VmRSS");
    for (int r = 0; r < rounds; ++r) {
      const auto sent = Clock::now();
      idle.Send(TFloorProcess::Target(f.replyBytes), std::string(200, 'x'));
      idle.Wait(std::chrono::seconds(30));
      f.floorLast.push_back(DeliveryOf(idle.Arrivals(), sent).last);
    }
  }
  if (!db.isSQLite()) f.notifyFloor = NotifyRoundTrip(db);

  const auto mib = [](long kb) { return double(kb) / 1024; };
  std::printf(
      "memory (RSS): server %.1f MiB before, %.1f MiB with %d screens waiting "
      "(+%.1f MiB, %.1f KiB each); threads %ld -> %ld; database connections %ld -> %ld\n",
      mib(f.rssBefore), mib(f.rssWaiting), screens, mib(f.rssWaiting - f.rssBefore),
      double(f.rssWaiting - f.rssBefore) / screens, f.threadsBefore, f.threadsWaiting, f.dbBefore,
      f.dbWaiting);
  std::printf(
      "  floor: the minimal HTTP server %.1f MiB before, %.1f MiB with %d idle "
      "keep-alive connections (+%.1f MiB, %.1f KiB each)\n",
      mib(f.floorBefore), mib(f.floorIdle), screens, mib(f.floorIdle - f.floorBefore),
      double(f.floorIdle - f.floorBefore) / screens);
  std::printf(
      "delivery of a change to %d waiting screens of its month, from the colleague's "
      "send to each screen's reply (%zu bytes), best / median of %d rounds:\n",
      screens, f.replyBytes, rounds);
  std::printf(
      "  stored on the same server:    p50 %7.1f / %7.1f ms, last %7.1f / %7.1f ms "
      "(the colleague's own call %.1f ms)\n",
      Best(f.p50), Median(f.p50), Best(f.last), Median(f.last), Median(f.colleague));
  std::printf("  stored on another server:     p50 %7.1f / %7.1f ms, last %7.1f / %7.1f ms\n",
              Best(f.otherP50), Median(f.otherP50), Best(f.otherLast), Median(f.otherLast));
  std::printf(
      "  floor: %d requests sent at once to the minimal HTTP server: last reply after "
      "%.1f / %.1f ms\n",
      screens, Best(f.floorLast), Median(f.floorLast));
  if (f.notifyFloor >= 0)
    std::printf("  floor: a bare NOTIFY heard on a LISTEN connection: %.2f ms (median of 20)\n",
                f.notifyFloor);
  std::printf(
      "read latency of other clerks (GetFornData, 4 callers): p50 %.1f us, p99 %.1f us "
      "with no screen waiting; p50 %.1f us, p99 %.1f us with %d waiting (ratio %.2f / "
      "%.2f)\n",
      f.readsAlone.first, f.readsAlone.second, f.readsWaiting.first, f.readsWaiting.second, screens,
      f.readsWaiting.first / f.readsAlone.first, f.readsWaiting.second / f.readsAlone.second);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  CheckFlags(args, kUsage,
             {"--screens N", "--rounds N", "--seconds S", "--pg URL", "--server-cores LIST",
              "--client-cores LIST", "--server PROGRAM"});
  const int screens = CountFlag(args, "--screens", 500);
  const int rounds = CountFlag(args, "--rounds", 5);
  const double seconds = SecondsFlag(args, "--seconds", 2);
  const QString pg = Flag(args, "--pg");
  if (!pg.isEmpty() && !ps::ParseDbUrl(pg)) {
    std::fprintf(stderr, "--pg %s: a PostgreSQL URL expected\n", pg.toUtf8().constData());
    return 2;
  }
  const TPlacement place = Place(Flag(args, "--server-cores"), Flag(args, "--client-cores"));
  PinThisThread(place.clients);
  try {
    RunOn(QStringLiteral("sqlite:") +
              QDir::temp().filePath(QStringLiteral("prevsaida-bench-changes.db")),
          args, place, screens, rounds, seconds);
    if (!pg.isEmpty()) RunOn(pg, args, place, screens, rounds, seconds);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_changes: %s\n", e.what());
    return 1;
  }
  return 0;
}
