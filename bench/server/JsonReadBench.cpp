// Run: flock <lock> taskset -c 0-5 build/bin/bench_json_read
// Each benchmark runs 5 times; the "_min" line is the best run, "_median" the typical one.
//
// The JSON read path, text in, no DOM: the dataset reading a month's packet from its reply,
// the client finding a reply's payload and a batch's replies, the server finding the
// member a request repeats and the calls of a batch. Each against two floors on the same
// text: QJsonDocument (what the code would use otherwise) and RapidJSON's SAX reader with a
// handler that keeps nothing (the bare cost of reading the text as JSON).

#include "data/PacketCodec.h"
#include "data/TClientDataSet.h"
#include "net/ReplyScan.h"
#include "server/RequestScan.h"

#include "Figures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>
#include <rapidjson/reader.h>

#include <vector>

using namespace ps;

namespace {

double Min(const std::vector<double>& v) {
  return bench::Best(v);
}

dataset::FieldSpecs Specs() {
  return {{"CDEMPRESA", TFieldType::ftString, 2},     {"CDFORNECED", TFieldType::ftString, 21},
          {"VRPREVSAIDA", TFieldType::ftFloat, 0},    {"DTPREVSAIDA", TFieldType::ftDateTime, 0},
          {"NRINSJURFORN", TFieldType::ftString, 20}, {"NMRAZSOCFORN", TFieldType::ftString, 40},
          {"IDTPIJURFORN", TFieldType::ftString, 1}};
}

QJsonArray FieldDefs() {
  return dataset::EncodeFieldDefs(Specs());
}

QJsonArray Row(int i) {
  return {"01",
          QStringLiteral("%1").arg(i % 3000, 10, 10, QChar(u'0')),
          100.0 + (i % 1000) * 1.25,
          45292 + (i % 366),
          QStringLiteral("%1").arg(10000000000000LL + i % 3000),
          QStringLiteral("Fornecedor %1 Comércio Ltda").arg(i % 3000),
          "J"};
}

QByteArray Compact(const QJsonValue& v) {
  return v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                     : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
}

// A reply carrying a packet of `rows` rows, as the server sends a month of entries.
QByteArray PacketReply(int rows, int id = 1) {
  QJsonArray data;
  for (int i = 0; i < rows; ++i) data.append(Row(i));
  const QJsonObject packet{{"fields", FieldDefs()}, {"rows", data}};
  return Compact(QJsonObject{
      {"jsonrpc", "2.0"}, {"id", id}, {"result", QJsonObject{{"data", packet}, {"version", 7}}}});
}

const QByteArray& BigReply() {
  static const QByteArray text = PacketReply(100000);
  return text;
}

// A batch reply: 40 packets of 250 rows.
const QByteArray& BatchReply() {
  static const QByteArray text = [] {
    QByteArray out = "[";
    for (int i = 0; i < 40; ++i) out += (i ? "," : "") + PacketReply(250, i + 1);
    return out + "]";
  }();
  return text;
}

QJsonObject ChangeSetCall(int changes, int id) {
  QJsonArray list;
  for (int i = 0; i < changes; ++i)
    list.append(QJsonObject{{"op", "modify"}, {"original", Row(i)}, {"values", Row(i + 1)}});
  const QJsonObject changeSet{{"fields", FieldDefs()}, {"changes", list}};
  return {{"jsonrpc", "2.0"},
          {"id", id},
          {"method", "SetFornData"},
          {"params", QJsonObject{{"changeSet", changeSet}}}};
}

// One call storing a month's changes: 20,000 changed lines.
const QByteArray& BigRequest() {
  static const QByteArray text = Compact(ChangeSetCall(20000, 1));
  return text;
}

// A batch of 40 calls of 250 changed lines each.
const QByteArray& BatchRequest() {
  static const QByteArray text = [] {
    QJsonArray calls;
    for (int i = 0; i < 40; ++i) calls.append(ChangeSetCall(250, i + 1));
    return Compact(calls);
  }();
  return text;
}

void Report(benchmark::State& state, const QByteArray& text) {
  state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
  state.counters["MB"] = text.size() / 1e6;
}

template <typename F>
void Run(benchmark::State& state, const QByteArray& text, F&& f) {
  for (auto _ : state) f(text);
  Report(state, text);
}

// The floors.
void QtDocument(benchmark::State& state, const QByteArray& text) {
  Run(state, text, [](const QByteArray& t) {
    QJsonParseError error{};
    benchmark::DoNotOptimize(QJsonDocument::fromJson(t, &error));
    if (error.error != QJsonParseError::NoError) std::abort();
  });
}

void RapidJsonSax(benchmark::State& state, const QByteArray& text) {
  Run(state, text, [](const QByteArray& t) {
    rapidjson::Reader reader;
    rapidjson::BaseReaderHandler<> handler;
    rapidjson::MemoryStream in(t.constData(), size_t(t.size()));
    if (!reader.Parse<rapidjson::kParseValidateEncodingFlag>(in, handler)) std::abort();
  });
}

// The dataset: the reply's payload found, then its rows built.
void BM_DatasetReadsReply(benchmark::State& state) {
  const QByteArray& text = BigReply();
  const dataset::FieldSpecs specs = Specs();
  Run(state, text, [&](const QByteArray& t) {
    const auto span = net::PayloadSpan(std::string_view(t.constData(), size_t(t.size())));
    if (!span) std::abort();
    const auto rows = dataset::DecodePacketText(QByteArrayView(t).sliced(span->first, span->second),
                                                specs, QStringLiteral("cdsDataForn"));
    benchmark::DoNotOptimize(rows.data());
  });
}
// The same rows through QJsonDocument.
void BM_DatasetReadsReplyQtFloor(benchmark::State& state) {
  const QByteArray& text = BigReply();
  const dataset::FieldSpecs specs = Specs();
  Run(state, text, [&](const QByteArray& t) {
    const QJsonObject packet = QJsonDocument::fromJson(t)
                                   .object()[QStringLiteral("result")][QStringLiteral("data")]
                                   .toObject();
    const auto rows = dataset::DecodePacket(packet, specs, QStringLiteral("cdsDataForn"));
    benchmark::DoNotOptimize(rows.data());
  });
}
void BM_DatasetReadsReplyRapidJsonFloor(benchmark::State& state) {
  RapidJsonSax(state, BigReply());
}

// The client: where a reply's payload lies (the whole reply checked on the way).
void BM_ClientFindsPayload(benchmark::State& state) {
  Run(state, BigReply(), [](const QByteArray& t) {
    const auto span = net::PayloadSpan(std::string_view(t.constData(), size_t(t.size())));
    if (!span) std::abort();
    benchmark::DoNotOptimize(span->first);
  });
}
void BM_ClientFindsPayloadQtFloor(benchmark::State& state) {
  QtDocument(state, BigReply());
}
void BM_ClientFindsPayloadRapidJsonFloor(benchmark::State& state) {
  RapidJsonSax(state, BigReply());
}

void BM_ClientSplitsBatch(benchmark::State& state) {
  Run(state, BatchReply(), [](const QByteArray& t) {
    const auto replies = net::BatchReplies(std::string_view(t.constData(), size_t(t.size())));
    if (!replies || replies->size() != 40) std::abort();
    benchmark::DoNotOptimize(replies->data());
  });
}
void BM_ClientSplitsBatchQtFloor(benchmark::State& state) {
  QtDocument(state, BatchReply());
}
void BM_ClientSplitsBatchRapidJsonFloor(benchmark::State& state) {
  RapidJsonSax(state, BatchReply());
}

// The server: the repeated member of one call, and the calls of a batch with theirs.
void BM_ServerScansRequest(benchmark::State& state) {
  Run(state, BigRequest(), [](const QByteArray& t) {
    if (server::RepeatedMember(t)) std::abort();
  });
}
void BM_ServerScansRequestQtFloor(benchmark::State& state) {
  QtDocument(state, BigRequest());
}
void BM_ServerScansRequestRapidJsonFloor(benchmark::State& state) {
  RapidJsonSax(state, BigRequest());
}

void BM_ServerScansBatch(benchmark::State& state) {
  Run(state, BatchRequest(), [](const QByteArray& t) {
    const std::vector<QByteArrayView> calls = server::ElementTexts(t);
    if (calls.size() != 40) std::abort();
    for (QByteArrayView call : calls)
      if (server::RepeatedMember(call)) std::abort();
  });
}
void BM_ServerScansBatchQtFloor(benchmark::State& state) {
  QtDocument(state, BatchRequest());
}
void BM_ServerScansBatchRapidJsonFloor(benchmark::State& state) {
  RapidJsonSax(state, BatchRequest());
}

}  // namespace

#define PS_JSON_BENCH(name)           \
  BENCHMARK(name)                     \
      ->Unit(benchmark::kMillisecond) \
      ->MinTime(0.5)                  \
      ->Repetitions(5)                \
      ->ComputeStatistics("min", Min) \
      ->DisplayAggregatesOnly(true)

PS_JSON_BENCH(BM_DatasetReadsReply);
PS_JSON_BENCH(BM_DatasetReadsReplyQtFloor);
PS_JSON_BENCH(BM_DatasetReadsReplyRapidJsonFloor);
PS_JSON_BENCH(BM_ClientFindsPayload);
PS_JSON_BENCH(BM_ClientFindsPayloadQtFloor);
PS_JSON_BENCH(BM_ClientFindsPayloadRapidJsonFloor);
PS_JSON_BENCH(BM_ClientSplitsBatch);
PS_JSON_BENCH(BM_ClientSplitsBatchQtFloor);
PS_JSON_BENCH(BM_ClientSplitsBatchRapidJsonFloor);
PS_JSON_BENCH(BM_ServerScansRequest);
PS_JSON_BENCH(BM_ServerScansRequestQtFloor);
PS_JSON_BENCH(BM_ServerScansRequestRapidJsonFloor);
PS_JSON_BENCH(BM_ServerScansBatch);
PS_JSON_BENCH(BM_ServerScansBatchQtFloor);
PS_JSON_BENCH(BM_ServerScansBatchRapidJsonFloor);

BENCHMARK_MAIN();
