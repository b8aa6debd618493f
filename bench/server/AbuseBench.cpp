// bench_abuse: the server program under hostile clients, with the figures it must keep.
//   1. 2,000 sockets that trickle their headers and reconnect when dropped (from 40 loopback
//      addresses, 50 each), while a normal client opens a fresh connection per request:
//      at least 99% of its requests are served within 100 ms.
//   2. 64 connections flooding logins with wrong passwords (64 addresses): reads of a
//      logged-in client stay within twice their quiet median, the server below 200 MB.
// Short by default (CI); --long runs each phase for a minute. Exit status 1 when a figure
// is missed. Every loop stops at its deadline.
//   bench_abuse [--long] [--db URL] [--slow N] [--server-cores LIST] [--client-cores LIST]

#include "BenchSupport.h"

#include "common/DateUtils.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <QCoreApplication>
#include <QFile>

#include <sys/resource.h>

#include <atomic>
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

// The server's resident memory, from /proc.
double residentMb(qint64 pid, const char* field = "VmRSS:") {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(field))
      return line.mid(qsizetype(strlen(field))).trimmed().split(' ')[0].toDouble() / 1024;
  return 0;
}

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

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  const bool longForm = HasFlag(args, "--long");
  const auto phase = longForm ? 60s : 15s;
  const int slowCount = Flag(args, "--slow", QStringLiteral("2000")).toInt();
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
    const double quietMb = residentMb(proc.pid());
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
      peakMb = std::max(peakMb, residentMb(proc.pid()));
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
        residentMb(proc.pid(), "VmHWM:"));
    if (l50 > 2 * q50) {
      std::printf("FAIL: reads slower than twice their quiet median\n");
      ok = false;
    }
    if (peakMb >= 200) {
      std::printf("FAIL: server at 200 MB or more\n");
      ok = false;
    }
  }
  return ok ? 0 : 1;
}
