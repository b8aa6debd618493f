// Load program for the application server: a database of entries (by default 1,000,000:
// 100 companies, 5,000 suppliers, one year), N keep-alive clients on loopback for a fixed
// time, and beside their figures the floor measured in the same run: the same SQL run
// in-process and an empty HTTP round trip through the same server, once by one caller and
// once by as many concurrent callers as there are clients (with N closed-loop callers on
// fewer cores, latency is mostly queueing, so only the second floor compares like for like).
//
//   bench_server [--clients 8] [--seconds 5] [--threads 0] [--entries 1000000] [--db URL]

#include "DbContext.h"
#include "HttpServer.h"
#include "Schema.h"
#include "Secrets.h"
#include "Admin.h"
#include "common/DateUtils.h"
#include "db/DbUrl.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <QCoreApplication>
#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Clock = std::chrono::steady_clock;
using namespace ps::server;

namespace {

constexpr int kCompanies = 100;
constexpr int kSuppliers = 5000;
const QDate kYear(2024, 1, 1);

QString company(int i) { return QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0')).right(2); }
// 100 companies need codes "01".."99" and "00".
QString companyCode(int i) { return i == 99 ? QStringLiteral("00") : company(i); }
QString supplier(int i) { return QStringLiteral("F%1").arg(i, 6, 10, QLatin1Char('0')); }

void fill(TDbContext& ctx, int entries) {
  MigrateSchema(ctx);
  TTransaction tx(ctx);
  for (int c = 0; c < kCompanies; ++c)
    ctx.exec(QStringLiteral("INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES (?, ?)"), {companyCode(c), QStringLiteral("Empresa %1").arg(c)}).finish();
  for (int s = 0; s < kSuppliers; ++s)
    ctx.exec(QStringLiteral("INSERT INTO FORNECEDOR (CDFORNECED, NRINSJURFORN, NMRAZSOCFORN, IDTPIJURFORN) VALUES (?, ?, ?, 'J')"),
             {supplier(s), CompleteCnpj(QStringLiteral("%1").arg(10000000 + s, 8, 10, QLatin1Char('0')) + QStringLiteral("0001")),
              QStringLiteral("Fornecedor %1 Ltda").arg(s)}).finish();
  // Each company: every supplier on entries/(companies*suppliers) dates spread over the year.
  const int perPair = std::max(1, entries / (kCompanies * kSuppliers));
  int n = 0;
  for (int c = 0; c < kCompanies && n < entries; ++c)
    for (int s = 0; s < kSuppliers && n < entries; ++s)
      for (int k = 0; k < perPair && n < entries; ++k, ++n) {
        const QDate day = kYear.addDays((s * 7 + c * 13 + k * 181) % 366);
        ctx.exec(QStringLiteral("INSERT INTO PREVSAIDA (CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA) VALUES (?, ?, ?, ?)"),
                 {companyCode(c), supplier(s), day.toString(Qt::ISODate), 100.0 + (n % 1000)}).finish();
      }
  tx.commit();
  QStringList all;
  for (int c = 0; c < kCompanies; ++c) all << companyCode(c);
  SetOperator(ctx, QStringLiteral("bench"), all, QStringLiteral("bench-only-password"));
}

// A keep-alive client doing plain synchronous POSTs.
class TClient {
 public:
  TClient(int port, std::string token) : stream_(ioc_), token_(std::move(token)) {
    stream_.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), quint16(port)));
    stream_.socket().set_option(asio::ip::tcp::no_delay(true));
  }
  // Returns the reply body; target "/rpc" or anything else for the empty round trip.
  std::string post(const std::string& target, const std::string& body) {
    http::request<http::string_body> req(http::verb::post, target, 11);
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::content_type, "application/json");
    if (!token_.empty()) req.set(http::field::authorization, "Bearer " + token_);
    req.keep_alive(true);
    req.body() = body;
    req.prepare_payload();
    http::write(stream_, req);
    http::response<http::string_body> res;
    http::read(stream_, buffer_, res);
    return std::move(res.body());
  }

 private:
  asio::io_context ioc_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::string token_;
};

std::string request(const char* method, const QJsonArray& params) {
  return QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", 1}, {"method", QStringLiteral("TSR01300.rdmPrevSaida.") + QLatin1String(method)},
                                   {"params", params}})
      .toJson(QJsonDocument::Compact).toStdString();
}

struct TStats {
  std::vector<double> us;
  void add(Clock::duration d) { us.push_back(std::chrono::duration<double, std::micro>(d).count()); }
  double pct(double p) {
    if (us.empty()) return 0;
    std::sort(us.begin(), us.end());
    return us[std::min(us.size() - 1, size_t(p * double(us.size())))];
  }
};

void print(const char* name, TStats& s, double seconds) {
  const size_t n = s.us.size();
  std::printf("  %-26s %9zu calls %10.0f /s   p50 %8.1f us   p99 %8.1f us\n", name, n, seconds > 0 ? double(n) / seconds : 0,
              s.pct(0.50), s.pct(0.99));
}

struct TMonth {
  double first, last;
};
TMonth month(int m) {
  const QDate f = kYear.addMonths(m);
  return {ps::DateToOle(f), ps::DateToOle(f.addMonths(1).addDays(-1))};
}

const QString kFornDataSql = QStringLiteral("SELECT CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA FROM PREVSAIDA"
                                           " WHERE CDEMPRESA = ? AND CDFORNECED = ? AND DTPREVSAIDA BETWEEN ? AND ? ORDER BY DTPREVSAIDA");

// One GetFornData statement with random arguments, on ctx.
void fornDataSql(TDbContext& ctx, std::mt19937& rng) {
  const TMonth m = month(int(rng() % 12));
  const QString first = ps::OleToDate(m.first).toString(Qt::ISODate), last = ps::OleToDate(m.last).toString(Qt::ISODate);
  QSqlQuery& q = ctx.exec(kFornDataSql, {companyCode(int(rng() % kCompanies)), supplier(int(rng() % kSuppliers)), first, last});
  while (q.next()) (void)q.value(3);
  q.finish();
}

// n threads calling their own operation in a closed loop for the given time; makeOp runs
// on the thread, so each may open its own connection.
TStats closedLoop(int n, int seconds, const std::function<std::function<void()>(int)>& makeOp) {
  std::atomic<bool> stop{false};
  std::atomic<int> ready{0};
  std::vector<TStats> per(static_cast<size_t>(n));
  std::vector<std::thread> ts;
  for (int t = 0; t < n; ++t)
    ts.emplace_back([&, t] {
      const std::function<void()> op = makeOp(t);
      ++ready;
      while (ready.load() < n) std::this_thread::yield();
      while (!stop.load(std::memory_order_relaxed)) {
        const auto s = Clock::now();
        op();
        per[size_t(t)].add(Clock::now() - s);
      }
    });
  while (ready.load() < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  for (auto& t : ts) t.join();
  TStats all;
  for (auto& p : per) all.us.insert(all.us.end(), p.us.begin(), p.us.end());
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int clients = 8, seconds = 5, threads = 0, entries = 1000000;
  QString url;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == QLatin1String("--clients")) clients = args[i + 1].toInt();
    else if (args[i] == QLatin1String("--seconds")) seconds = args[i + 1].toInt();
    else if (args[i] == QLatin1String("--threads")) threads = args[i + 1].toInt();
    else if (args[i] == QLatin1String("--entries")) entries = args[i + 1].toInt();
    else if (args[i] == QLatin1String("--db")) url = args[i + 1];
  }
  InitSecrets();
  QTemporaryDir dir;
  if (url.isEmpty()) url = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("bench.db"));
  const ps::TDbUrl db = *ps::ParseDbUrl(url);

  auto t0 = Clock::now();
  TDbContext ctx(db);
  fill(ctx, entries);
  std::printf("database %s: %d entries, %d companies, %d suppliers, filled in %.1f s\n", db.Display().toUtf8().constData(),
              entries, kCompanies, kSuppliers, std::chrono::duration<double>(Clock::now() - t0).count());

  TServerConfig config;
  config.database = db;
  config.listenPort = 0;
  config.threads = threads;
  TServer server(config);
  server.Start();
  const int port = server.Port();
  std::string token;
  {
    TClient c(port, {});
    const QJsonObject r = QJsonDocument::fromJson(QByteArray::fromStdString(
        c.post("/rpc", request("Login", {"bench", "bench-only-password"})))).object();
    token = r["result"]["token"].toString().toStdString();
  }
  std::printf("server on 127.0.0.1:%d, %d usable cores, %d clients, %d s per phase\n\n", port, UsableCores(), clients,
              seconds);

  // Floor: the GetFornData statement in-process, and an empty round trip, by one caller
  // and by as many as there are clients.
  double floorP50 = 0;
  {
    std::mt19937 rng(1);
    TStats sql, empty;
    for (int i = 0; i < 20000; ++i) {
      const auto s = Clock::now();
      fornDataSql(ctx, rng);
      sql.add(Clock::now() - s);
    }
    TClient c(port, token);
    for (int i = 0; i < 20000; ++i) {
      const auto s = Clock::now();
      c.post("/ping", {});
      empty.add(Clock::now() - s);
    }
    std::printf("floor (1 caller):\n");
    print("SQL in-process", sql, 0);
    print("empty HTTP round trip", empty, 0);
    std::printf("  floor p50 (SQL + round trip) %.1f us\n\n", sql.pct(0.5) + empty.pct(0.5));

    TStats sqlN = closedLoop(clients, seconds, [&](int t) -> std::function<void()> {
      auto own = std::make_shared<TDbContext>(db);
      auto r = std::make_shared<std::mt19937>(unsigned(t + 7));
      return [own, r] { fornDataSql(*own, *r); };
    });
    TStats emptyN = closedLoop(clients, seconds, [&](int) -> std::function<void()> {
      auto client = std::make_shared<TClient>(port, token);
      return [client] { client->post("/ping", {}); };
    });
    std::printf("floor (%d concurrent callers):\n", clients);
    print("SQL in-process", sqlN, double(seconds));
    print("empty HTTP round trip", emptyN, double(seconds));
    floorP50 = sqlN.pct(0.5) + emptyN.pct(0.5);
    std::printf("  floor p50 (SQL + round trip) %.1f us\n\n", floorP50);
  }

  auto phase = [&](const char* title, bool mixed, bool lists) {
    std::atomic<bool> stop{false};
    std::vector<std::map<std::string, TStats>> per;
    per.resize(size_t(clients));
    std::vector<std::thread> ts;
    for (int t = 0; t < clients; ++t)
      ts.emplace_back([&, t] {
        TClient c(port, token);
        std::mt19937 rng(unsigned(100 + t));
        auto& mine = per[size_t(t)];
        int round = 0;
        while (!stop.load(std::memory_order_relaxed)) {
          const QString co = companyCode(int(rng() % kCompanies));
          const TMonth m = month(int(rng() % 12));
          auto timed = [&](const char* name, const std::string& body) {
            const auto s = Clock::now();
            const std::string r = c.post("/rpc", body);
            mine[name].add(Clock::now() - s);
            if (r.find("\"error\"") != std::string::npos) mine[std::string(name) + " (errors)"].add(Clock::duration{});
          };
          timed("GetFornData", request("GetFornData", {co, supplier(int(rng() % kSuppliers)), m.first, m.last}));
          if (!mixed) continue;
          if (++round % 4 == 0 && lists) timed("GetFornForn", request("GetFornForn", {co, m.first, m.last}));
          // An entry in a year the data set does not use: inserted, then deleted.
          const QJsonArray e{co, supplier(int(rng() % kSuppliers)), ps::DateToOle(QDate(2030, 1, 1).addDays(t * 1000 + round % 1000)), 12.34};
          const QJsonArray fields{QJsonObject{{"name", "CDEMPRESA"}, {"type", "string"}, {"size", 2}},
                                  QJsonObject{{"name", "CDFORNECED"}, {"type", "string"}, {"size", 21}},
                                  QJsonObject{{"name", "DTPREVSAIDA"}, {"type", "datetime"}},
                                  QJsonObject{{"name", "VRPREVSAIDA"}, {"type", "float"}}};
          timed("SetFornData insert", request("SetFornData", {QJsonObject{{"fields", fields}, {"changes", QJsonArray{QJsonObject{{"op", "insert"}, {"values", e}}}}}}));
          timed("SetFornData delete", request("SetFornData", {QJsonObject{{"fields", fields}, {"changes", QJsonArray{QJsonObject{{"op", "delete"}, {"original", e}}}}}}));
        }
      });
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (auto& t : ts) t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::map<std::string, TStats> all;
    for (auto& m : per)
      for (auto& [k, v] : m) all[k].us.insert(all[k].us.end(), v.us.begin(), v.us.end());
    std::printf("%s:\n", title);
    for (auto& [k, v] : all) print(k.c_str(), v, elapsed);
    if (all.count("GetFornData"))
      std::printf("  GetFornData p50 / floor p50 at %d callers: %.2f\n", clients, all["GetFornData"].pct(0.5) / floorP50);
    std::printf("\n");
  };
  phase("reads only (GetFornData)", false, false);
  phase("reads and writes (GetFornData, SetFornData insert + delete)", true, false);
  phase("mixed (GetFornData, GetFornForn, SetFornData insert + delete)", true, true);
  server.Stop();
  return 0;
}
