// bench_abuse: the server program under hostile clients, with the figures it must keep.
//   1. 2,000 sockets that trickle their headers and reconnect when dropped (from 40 loopback
//      addresses, 50 each), while a normal client opens a fresh connection per request:
//      at least 99% of its requests are served within 100 ms.
//   2. 64 connections flooding logins with wrong passwords (64 addresses): reads of a
//      logged-in client stay within twice their quiet median, the server below 200 MB.
//   3. The server killed (SIGKILL) while it writes a 12,000-row change set, at points spread
//      over the time the change set takes: afterwards the database holds all of its rows
//      or none, never a part.
//   4. Eight clients insert the same entry at once, round after round: exactly one wins,
//      the others are told it already exists.
//   5. and 6. History batches past the reply limit, and the database going away
//      (OutageBench.h).
// Short by default (CI); --long runs phases 1 and 2 for a minute each and more rounds of
// 3 and 4. Exit status 1 when a figure is missed. Every loop stops at its deadline.
//   bench_abuse [--long] [--db URL] [--slow N] [--server-cores LIST] [--client-cores LIST]

#include "BenchSupport.h"
#include "OutageBench.h"

#include "common/DateUtils.h"
#include "rpc/RpcError.h"
#include "server/DbContext.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/resource.h>

#include <atomic>
#include <barrier>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

using namespace ps::bench;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

tcp::endpoint server(int port) {
  return {asio::ip::make_address("127.0.0.1"), quint16(port)};
}

// One slow socket: connects from its address, sends a request line, then one header byte a
// second, forever; when the server drops it, it comes back.
class TSlowSocket : public std::enable_shared_from_this<TSlowSocket> {
 public:
  TSlowSocket(asio::io_context& ioc, std::string from, int port, std::atomic<int>& reconnects)
      : ioc_(ioc),
        socket_(ioc),
        timer_(ioc),
        from_(std::move(from)),
        port_(port),
        reconnects_(reconnects) {}
  void start() {
    beast::error_code ec;
    socket_ = tcp::socket(ioc_);
    socket_.open(tcp::v4(), ec);
    socket_.bind({asio::ip::make_address(from_), 0}, ec);
    socket_.async_connect(server(port_), [self = shared_from_this()](beast::error_code e) {
      if (e) return self->again();
      self->sent_ = 0;
      self->write("POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    });
  }

 private:
  void write(std::string text) {
    auto buf = std::make_shared<std::string>(std::move(text));
    asio::async_write(socket_, asio::buffer(*buf),
                      [self = shared_from_this(), buf](beast::error_code e, size_t) {
                        if (e) return self->again();
                        self->timer_.expires_after(1s);
                        self->timer_.async_wait([self](beast::error_code te) {
                          if (te) return;
                          self->write(std::string(1, "X-Slow: aaaaaaaa\r\n"[self->sent_++ % 18]));
                        });
                      });
  }
  void again() {
    ++reconnects_;
    beast::error_code ignored;
    socket_.close(ignored);
    timer_.expires_after(100ms);
    timer_.async_wait([self = shared_from_this()](beast::error_code te) {
      if (!te) self->start();
    });
  }
  asio::io_context& ioc_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  std::string from_;
  int port_;
  std::atomic<int>& reconnects_;
  size_t sent_ = 0;
};

// A keep-alive client bound to a source address; post gives the status, 0 when broken.
class TBoundClient {
 public:
  TBoundClient(int port, const std::string& from) : stream_(ioc_) {
    beast::error_code ec;
    stream_.socket().open(tcp::v4(), ec);
    stream_.socket().bind({asio::ip::make_address(from), 0}, ec);
    stream_.expires_after(5s);
    stream_.connect(server(port), ec);
    ok_ = !ec;
  }
  int post(const std::string& body) {
    if (!ok_) return 0;
    http::request<http::string_body> req(http::verb::post, "/rpc", 11);
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::content_type, "application/json");
    req.body() = body;
    req.prepare_payload();
    beast::error_code ec;
    stream_.expires_after(10s);
    http::write(stream_, req, ec);
    http::response<http::string_body> res;
    if (!ec) http::read(stream_, buffer_, res, ec);
    if (ec) ok_ = false;
    return ec ? 0 : res.result_int();
  }

 private:
  asio::io_context ioc_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  bool ok_ = false;
};

// A change set inserting `rows` entries of one company and supplier on consecutive days
// from `first`.
std::string insertChangeSet(const QString& company, const QString& supplier, QDate first,
                            int rows) {
  QJsonArray changes;
  for (int i = 0; i < rows; ++i)
    changes.append(QJsonObject{
        {"op", "insert"},
        {"values", QJsonArray{company, supplier, ps::DateToOle(first.addDays(i)), 10.0 + i % 7}}});
  const QJsonArray fields{QJsonObject{{"name", "CDEMPRESA"}, {"type", "string"}, {"size", 2}},
                          QJsonObject{{"name", "CDFORNECED"}, {"type", "string"}, {"size", 21}},
                          QJsonObject{{"name", "DTPREVSAIDA"}, {"type", "datetime"}},
                          QJsonObject{{"name", "VRPREVSAIDA"}, {"type", "float"}}};
  return Request("SetFornData", {QJsonObject{{"fields", fields}, {"changes", changes}}});
}

// Entries of a company and supplier from a day on, straight from the database.
qint64 entriesFrom(ps::server::TDbContext& ctx, const QString& company, const QString& supplier,
                   QDate first) {
  ps::TDbRows& rows = ctx.Exec(
      QStringLiteral("SELECT COUNT(*) FROM PREVSAIDA WHERE CDEMPRESA = ? AND CDFORNECED = ? AND "
                     "DTPREVSAIDA >= ?"),
      {company, supplier, first.toString(Qt::ISODate)});
  const qint64 n = rows.Next() ? rows.Value(0).toLongLong() : -1;
  rows.Finish();
  return n;
}

void removeFrom(ps::server::TDbContext& ctx, const QString& company, const QString& supplier,
                QDate first) {
  ctx.Exec(QStringLiteral("DELETE FROM PREVSAIDA WHERE CDEMPRESA = ? AND CDFORNECED = ? AND "
                          "DTPREVSAIDA >= ?"),
           {company, supplier, first.toString(Qt::ISODate)})
      .Finish();
}

// The JSON-RPC error code of a reply, 0 for a result, -1 for anything else.
int replyCode(const std::string& body) {
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
  if (o.contains(QStringLiteral("result"))) return 0;
  return o.contains(QStringLiteral("error"))
             ? o[QStringLiteral("error")][QStringLiteral("code")].toInt()
             : -1;
}

}  // namespace

const char* const kUsage =
    "bench_abuse [--long] [--db URL] [--slow 2000] [--server-cores LIST] [--client-cores LIST]\n"
    "            [--server PROGRAM]\n"
    "  --long   phases of a minute and more rounds, instead of the short form CI runs\n"
    "  --slow   sockets that trickle their headers in phase 1\n"
    "Exit status 1 when a figure is missed.\n";

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  CheckFlags(args, kUsage,
             {"--long", "--db URL", "--slow N", "--server-cores LIST", "--client-cores LIST",
              "--server PROGRAM"});
  const bool longForm = HasFlag(args, "--long");
  const auto phase = longForm ? 60s : 15s;
  const int slowCount = CountFlag(args, "--slow", 2000);
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);

  const int entries = 20000;
  const QString url = DatabaseUrl(args, entries);
  const TBenchData data(entries);
  data.Prepare(*ps::ParseDbUrl(url));
  const TPlacement place = Place(Flag(args, "--server-cores"), Flag(args, "--client-cores"));
  PinThisThread(place.clients);
  TServerProcess proc(ServerProgram(args), url, place.server);
  const int port = proc.port();
  const std::string token = Login(port);
  const std::string read = Request(
      "GetFornMes",
      {CompanyCode(0), Supplier(0), ps::DateToOle(MonthFirst(0)), ps::DateToOle(MonthLast(0))});
  std::printf("server on 127.0.0.1:%d (cores %s), %s, phases of %lld s, open files %llu\n", port,
              CoresText(place.server).toUtf8().constData(), url.toUtf8().constData(),
              (long long)std::chrono::duration_cast<std::chrono::seconds>(phase).count(),
              (unsigned long long)limit.rlim_cur);
  bool ok = true;

  // ---- 1. slow clients -------------------------------------------------------------------
  {
    asio::io_context ioc;
    std::atomic<int> reconnects{0};
    std::vector<std::shared_ptr<TSlowSocket>> slow;
    for (int i = 0; i < slowCount; ++i) {
      const std::string from = "127.0.0." + std::to_string(2 + i / 50);
      slow.push_back(std::make_shared<TSlowSocket>(ioc, from, port, reconnects));
      slow.back()->start();
    }
    std::thread attacker([&] { ioc.run_for(phase + 5s); });
    std::this_thread::sleep_for(3s);  // every slow socket connected
    const int before = reconnects.load();
    TStats probes;
    int served = 0, total = 0;
    const auto end = Clock::now() + phase;
    while (Clock::now() < end) {
      const auto t0 = Clock::now();
      bool good = false;
      try {
        THttpClient c(port, token);
        good = c.Post("/rpc", read).find("\"result\"") != std::string::npos;
      } catch (const std::exception&) {
      }
      const auto took = Clock::now() - t0;
      probes.add(took);
      ++total;
      if (good && took <= 100ms) ++served;
      std::this_thread::sleep_for(50ms);
    }
    ioc.stop();
    attacker.join();
    const double ratio = 100.0 * served / std::max(1, total);
    std::printf(
        "slow clients: %d sockets from %d addresses, %d dropped and back; %d fresh-connection "
        "requests, %d (%.1f%%) served within 100 ms; p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
        slowCount, (slowCount + 49) / 50, reconnects.load() - before, total, served, ratio,
        probes.Pct(0.5) / 1000, probes.Pct(0.99) / 1000, probes.Pct(1.0) / 1000);
    if (ratio < 99) {
      std::printf("FAIL: fewer than 99%% served within 100 ms\n");
      ok = false;
    }
  }

  // ---- 2. login flood --------------------------------------------------------------------
  {
    THttpClient reader(port, token);
    TStats quiet;
    for (int i = 0; i < 300; ++i) {
      const auto t0 = Clock::now();
      reader.Post("/rpc", read);
      quiet.add(Clock::now() - t0);
      std::this_thread::sleep_for(5ms);  // paced as under the flood, so caches compare
    }
    const double quietMb = ResidentMb(proc.pid());
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::vector<std::thread> flood;
    for (int i = 0; i < 64; ++i)
      flood.emplace_back([&, i] {
        const std::string from = "127.0.1." + std::to_string(i + 1);
        const std::string body =
            Request("Login", {QStringLiteral("flood%1").arg(i), QStringLiteral("errada")});
        while (!stop) {
          TBoundClient c(port, from);
          while (!stop && c.post(body) != 0) ++answered;
          if (!stop) std::this_thread::sleep_for(50ms);
        }
      });
    TStats loaded;
    double peakMb = 0;
    const auto end = Clock::now() + phase;
    while (Clock::now() < end) {
      const auto t0 = Clock::now();
      reader.Post("/rpc", read);
      loaded.add(Clock::now() - t0);
      peakMb = std::max(peakMb, ResidentMb(proc.pid()));
      std::this_thread::sleep_for(5ms);
    }
    stop = true;
    for (std::thread& t : flood) t.join();
    const double q50 = quiet.Pct(0.5) / 1000, l50 = loaded.Pct(0.5) / 1000;
    std::printf(
        "login flood: 64 connections from 64 addresses, %d refusals answered in %lld s; "
        "reads p50 %.3f ms quiet, %.3f ms under the flood (%.2fx), p99 %.3f ms; server "
        "%.0f MB quiet, peak %.0f MB (high-water %.0f MB)\n",
        answered.load(), (long long)std::chrono::duration_cast<std::chrono::seconds>(phase).count(),
        q50, l50, l50 / q50, loaded.Pct(0.99) / 1000, quietMb, peakMb,
        ResidentMb(proc.pid(), "VmHWM:"));
    if (l50 > 2 * q50) {
      std::printf("FAIL: reads slower than twice their quiet median\n");
      ok = false;
    }
    if (peakMb >= 200) {
      std::printf("FAIL: server at 200 MB or more\n");
      ok = false;
    }
  }

  // Far past the generated year, so the bench data's own entries are never touched.
  const QDate far(2040, 1, 1);
  ps::server::TDbContext ctx(*ps::ParseDbUrl(url));

  // ---- 3. killed during a change set -------------------------------------------------------
  {
    const int rows = 12000;
    const int rounds = longForm ? 40 : 4;
    const QString company = CompanyCode(0);
    // How long the whole change set takes, on a supplier of its own, to spread the kills.
    const QString timing = Supplier(kSuppliers - 1);
    removeFrom(ctx, company, timing, far);
    double fullMs = 0;
    {
      THttpClient c(port, token);
      const std::string body = insertChangeSet(company, timing, far, rows);
      const auto t0 = Clock::now();
      const int code = replyCode(c.Post("/rpc", body));
      fullMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      if (code != 0 || entriesFrom(ctx, company, timing, far) != rows) {
        std::printf("FAIL: the timing change set was not written whole (code %d)\n", code);
        ok = false;
      }
      removeFrom(ctx, company, timing, far);
    }
    int none = 0, all = 0, partial = 0, unknown = 0;
    for (int r = 0; r < rounds; ++r) {
      const QString supplier = Supplier(r % (kSuppliers - 1));
      removeFrom(ctx, company, supplier, far);
      const std::string body = insertChangeSet(company, supplier, far, rows);
      {
        TServerProcess victim(ServerProgram(args), url, place.server);
        std::thread writer([&] {
          try {
            THttpClient c(victim.port(), token);
            c.Post("/rpc", body);
          } catch (const std::exception&) {
          }
        });
        // From the request going out to a little past the whole change set.
        const double at = fullMs * 1.2 * (r + 0.5) / rounds;
        std::this_thread::sleep_for(std::chrono::microseconds(qint64(at * 1000)));
        ::kill(pid_t(victim.pid()), SIGKILL);
        writer.join();
      }
      const qint64 n = entriesFrom(ctx, company, supplier, far);
      if (n == 0)
        ++none;
      else if (n == rows)
        ++all;
      else if (n > 0)
        ++partial;
      else
        ++unknown;
      removeFrom(ctx, company, supplier, far);
    }
    std::printf(
        "killed during a change set: %d rounds of %d rows (%.0f ms whole), kill at points up "
        "to %.0f ms: %d with none, %d with all, %d with a part, %d unreadable\n",
        rounds, rows, fullMs, fullMs * 1.2, none, all, partial, unknown);
    if (partial + unknown > 0) {
      std::printf("FAIL: a killed change set left a part of its rows\n");
      ok = false;
    }
  }

  // ---- 4. duplicate races ------------------------------------------------------------------
  {
    const int racers = 8;
    const int rounds = longForm ? 1000 : 100;
    const QString company = CompanyCode(1);
    const QString supplier = Supplier(0);
    removeFrom(ctx, company, supplier, far);
    std::vector<std::unique_ptr<THttpClient>> clients;
    for (int i = 0; i < racers; ++i) clients.push_back(std::make_unique<THttpClient>(port, token));
    std::vector<int> codes(racers);
    std::vector<std::string> bodies;
    for (int r = 0; r < rounds; ++r)
      bodies.push_back(insertChangeSet(company, supplier, far.addDays(r), 1));
    std::barrier start(racers);
    int oneWinner = 0, other = 0;
    std::vector<int> odd;  // codes of the rounds that went wrong
    for (int r = 0; r < rounds; ++r) {
      std::vector<std::thread> threads;
      for (int i = 0; i < racers; ++i)
        threads.emplace_back([&, i] {
          start.arrive_and_wait();
          try {
            codes[size_t(i)] = replyCode(clients[size_t(i)]->Post("/rpc", bodies[size_t(r)]));
          } catch (const std::exception&) {
            codes[size_t(i)] = -1;
          }
        });
      for (std::thread& t : threads) t.join();
      const int wins = int(std::count(codes.begin(), codes.end(), 0));
      const int duplicates = int(std::count(codes.begin(), codes.end(), int(ps::rpc::kDuplicate)));
      if (wins == 1 && duplicates == racers - 1) {
        ++oneWinner;
      } else {
        ++other;
        if (odd.size() < 8) odd.insert(odd.end(), codes.begin(), codes.end());
      }
    }
    const qint64 stored = entriesFrom(ctx, company, supplier, far);
    removeFrom(ctx, company, supplier, far);
    std::printf(
        "duplicate races: %d rounds of %d clients inserting the same entry: %d with exactly one "
        "winner and %d told it exists, %d otherwise; %lld entries stored\n",
        rounds, racers, oneWinner, racers - 1, other, (long long)stored);
    if (other > 0 || stored != rounds) {
      QStringList seen;
      for (int c : odd) seen << QString::number(c);
      std::printf("FAIL: a race without exactly one winner (codes %s)\n",
                  seen.join(QLatin1Char(',')).toUtf8().constData());
      ok = false;
    }
  }
  // ---- 5. history batches, 6. the database going away (OutageBench.h) ---------------------
  ok = HistoryBurstPhase(url, place, ServerProgram(args), longForm) && ok;
  ok = DatabaseOutagePhase(url, place, ServerProgram(args), longForm) && ok;
  return ok ? 0 : 1;
}
