// The server's counters for GET /metrics.

#include "server/Metrics.h"

#include "rpc/Methods.h"
#include "rpc/RpcError.h"
#include "server/DbContext.h"

#include <array>
#include <atomic>
#include <cstdio>

namespace ps::server {

namespace {

// Upper bounds of the duration buckets, in seconds.
constexpr std::array<double, 14> kBuckets{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                          0.1,    0.25,  0.5,    1,     2.5,  5,     10};
// Fixed sizes let a call find its counter by index, without a lock or an allocation. The slot of
// unknown methods is Methods().size(), so up to 31 methods leave "outro" a slot of its own; with
// 32 it would share the last one.
constexpr size_t kMethodSlots = 32;   // every described method, then "outro"
constexpr size_t kOutcomeSlots = 32;  // success, every code, then any other code
constexpr const char* kRefusals[] = {"espera", "bloqueio", "ocupado"};

}  // namespace

// Each counter is atomic by itself, but nothing ties them together: a scrape that runs during a
// call may see it in one array and not yet in another.
struct TMetrics::TCounters {
  std::array<std::array<std::atomic<qint64>, kOutcomeSlots>, kMethodSlots> calls{};
  // A call counts in one bucket only; Text adds them up. The extra bucket takes durations above
  // the last bound.
  std::array<std::array<std::atomic<qint64>, kBuckets.size() + 1>, kMethodSlots> buckets{};
  // Whole microseconds, so that the sum of the durations is an integer addition like the other
  // counters.
  std::array<std::atomic<qint64>, kMethodSlots> microseconds{};
  std::array<std::atomic<qint64>, std::size(kRefusals)> refusals{};
  std::atomic<qint64> lockouts{0};
};

namespace {

// The slot is the distance from the start of the table, so FindWireMethod must return a pointer
// into Methods() itself, not to a copy. Names not in the table share one slot, which keeps a
// client from adding labels by inventing methods.
size_t MethodSlot(const QString& wire) {
  const rpc::TMethodDesc* m = rpc::FindWireMethod(wire);
  if (!m) return rpc::Methods().size();
  return size_t(m - rpc::Methods().data());
}

QByteArray MethodLabel(size_t slot) {
  return slot < rpc::Methods().size() ? QByteArray(rpc::Methods()[slot].name)
                                      : QByteArrayLiteral("outro");
}

// Slot 0 is success, so a listed code sits one past its index: the code at index 2 gets slot 3.
// OutcomeLabel undoes this and must change with it.
size_t OutcomeSlot(int code) {
  if (code == 0) return 0;
  const auto codes = rpc::AllCodes();
  for (size_t i = 0; i < codes.size(); ++i)
    if (codes[i] == code) return i + 1;
  return codes.size() + 1;
}

QByteArray OutcomeLabel(size_t slot) {
  const auto codes = rpc::AllCodes();
  if (slot == 0) return "ok";
  if (slot <= codes.size()) return rpc::CodeName(codes[slot - 1]).toLatin1();
  return "outro";
}

QByteArray Number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

}  // namespace

TMetrics::TMetrics() : c_(std::make_unique<TCounters>()) {}
// Defined here, where TCounters is complete: the unique_ptr cannot delete the type the header only
// declares.
TMetrics::~TMetrics() = default;

void TMetrics::Call(const QString& method, int code, double seconds) {
  static_assert(kMethodSlots > 17 && kOutcomeSlots > 20);
  TCounters& c = *c_;
  // The clamp here and on the outcome keeps the index inside the arrays should the tables outgrow
  // them; the surplus then counts in the last slot.
  const size_t m = std::min(MethodSlot(method), kMethodSlots - 1);
  ++c.calls[m][std::min(OutcomeSlot(code), kOutcomeSlots - 1)];
  // Finds the first bound not below the duration, since a Prometheus bound includes its own value:
  // 0.001 s goes to index 1, 0.003 s to index 3 (0.005), and 12 s to index 14, past the last
  // bound.
  size_t b = 0;
  while (b < kBuckets.size() && seconds > kBuckets[b]) ++b;
  ++c.buckets[m][b];
  c.microseconds[m] += qint64(seconds * 1e6);
}

// Compares the text, not the pointer, so any equal string counts. A reason not in kRefusals is
// dropped without an error.
void TMetrics::LoginRefused(const char* reason) {
  for (size_t i = 0; i < std::size(kRefusals); ++i)
    if (qstrcmp(reason, kRefusals[i]) == 0) ++c_->refusals[i];
}

void TMetrics::Lockouts(int n) {
  c_->lockouts += n;
}

QByteArray TMetrics::Text(const TGauges& g) const {
  const TCounters& c = *c_;
  QByteArray out;
  out +=
      "# HELP prevsaida_calls_total Calls by method and outcome (ok or the error's name).\n"
      "# TYPE prevsaida_calls_total counter\n";
  // Pairs never counted are left out, as most of the 32 by 32 would be zeros. The value is loaded
  // once, so the number tested is the number written.
  for (size_t m = 0; m < kMethodSlots; ++m)
    for (size_t o = 0; o < kOutcomeSlots; ++o)
      if (const qint64 n = c.calls[m][o].load())
        out += "prevsaida_calls_total{method=\"" + MethodLabel(m) + "\",outcome=\"" +
               OutcomeLabel(o) + "\"} " + QByteArray::number(n) + '\n';
  out +=
      "# HELP prevsaida_call_duration_seconds How long calls took, by method.\n"
      "# TYPE prevsaida_call_duration_seconds histogram\n";
  for (size_t m = 0; m < kMethodSlots; ++m) {
    qint64 total = 0;
    for (size_t b = 0; b <= kBuckets.size(); ++b) total += c.buckets[m][b].load();
    if (total == 0) continue;
    const QByteArray label = "method=\"" + MethodLabel(m) + "\"";
    // A Prometheus bucket holds every call up to its bound, so the counts are summed on the way: 3
    // calls in the first bucket and 2 in the second give 3, 5, then 5 up to +Inf.
    qint64 cumulative = 0;
    for (size_t b = 0; b <= kBuckets.size(); ++b) {
      cumulative += c.buckets[m][b].load();
      out += "prevsaida_call_duration_seconds_bucket{" + label + ",le=\"" +
             (b < kBuckets.size() ? Number(kBuckets[b]) : QByteArrayLiteral("+Inf")) + "\"} " +
             QByteArray::number(cumulative) + '\n';
    }
    out += "prevsaida_call_duration_seconds_sum{" + label + "} " +
           Number(double(c.microseconds[m].load()) / 1e6) + '\n';
    // Uses the running sum, not total: a call counted between the two loops would otherwise make
    // the count differ from the +Inf bucket.
    out += "prevsaida_call_duration_seconds_count{" + label + "} " +
           QByteArray::number(cumulative) + '\n';
  }
  out +=
      "# HELP prevsaida_login_refusals_total Logins refused before their password was "
      "checked, by reason.\n# TYPE prevsaida_login_refusals_total counter\n";
  // Unlike the calls, these are written at zero too, so each reason has a series from the first
  // scrape.
  for (size_t i = 0; i < std::size(kRefusals); ++i)
    out += QByteArray("prevsaida_login_refusals_total{reason=\"") + kRefusals[i] + "\"} " +
           QByteArray::number(c.refusals[i].load()) + '\n';
  out +=
      "# HELP prevsaida_login_lockouts_total Addresses locked out after failed logins.\n"
      "# TYPE prevsaida_login_lockouts_total counter\n"
      "prevsaida_login_lockouts_total " +
      QByteArray::number(c.lockouts.load()) + '\n';
  out +=
      "# HELP prevsaida_open_connections Client connections open now.\n"
      "# TYPE prevsaida_open_connections gauge\n"
      "prevsaida_open_connections " +
      QByteArray::number(g.openConnections) + '\n';
  out +=
      "# HELP prevsaida_waiting_calls Calls waiting for changes of the entries now.\n"
      "# TYPE prevsaida_waiting_calls gauge\n"
      "prevsaida_waiting_calls " +
      QByteArray::number(g.waitingCalls) + '\n';
  // Without a number the series is left out: a zero would read as nobody logged in.
  if (g.sessions)
    out +=
        "# HELP prevsaida_sessions Sessions not expired in the database.\n"
        "# TYPE prevsaida_sessions gauge\n"
        "prevsaida_sessions " +
        QByteArray::number(*g.sessions) + '\n';
  out +=
      "# HELP prevsaida_database_up Whether the database answered this scrape.\n"
      "# TYPE prevsaida_database_up gauge\n"
      "prevsaida_database_up " +
      QByteArray(g.databaseReady ? "1" : "0") + '\n';
  out +=
      "# HELP prevsaida_database_reconnects_total Database connections opened again after "
      "a break.\n# TYPE prevsaida_database_reconnects_total counter\n"
      "prevsaida_database_reconnects_total " +
      QByteArray::number(TDbContext::Reconnects()) + '\n';
  out +=
      "# HELP prevsaida_database_reconnect_failures_total Attempts to open a broken "
      "connection again that failed.\n"
      "# TYPE prevsaida_database_reconnect_failures_total counter\n"
      "prevsaida_database_reconnect_failures_total " +
      QByteArray::number(TDbContext::FailedReconnects()) + '\n';
  return out;
}

}  // namespace ps::server
