// Run: build/bin/psDataBench (build with -DCMAKE_BUILD_TYPE=Release for meaningful numbers).
// Each benchmark runs 5 times; the "_min" line is the best run, "_median" the typical one.
//
// Benchmarks of the client dataset on a 100,000-row packet in the cdsDataForn layout
// (CDEMPRESA, CDFORNECED, VRPREVSAIDA, DTPREVSAIDA, NRINSJURFORN, NMRAZSOCFORN,
// IDTPIJURFORN). Targets (issue 2): decode + load < 150 ms, Locate on two keys (worst case)
// < 5 ms, change set after one post < 50 µs whatever the size of the dataset.

#include "data/TClientDataSet.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using namespace ps;

namespace {

// Times the client dataset on synthetic JSON packets: decoding and loading them, searching for a
// row, and producing change sets after edits. Declare and MakePacket must describe the same
// columns, since the rows are positional arrays. The large packet is built once and shared by the
// benchmarks, while each benchmark function prepares its own dataset before its timing loop.
// Timings are only reported; what can mark a run as failed is a wrong row or change count found
// after the loop.
double Min(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

void Declare(TClientDataSet& ds) {
  ds.AddField("CDEMPRESA", TFieldType::ftString, 2);
  ds.AddField("CDFORNECED", TFieldType::ftString, 21);
  ds.AddField("VRPREVSAIDA", TFieldType::ftFloat).DisplayFormat = "#,##0.00";
  ds.AddField("DTPREVSAIDA", TFieldType::ftDateTime);
  ds.AddField("NRINSJURFORN", TFieldType::ftString, 20);
  ds.AddField("NMRAZSOCFORN", TFieldType::ftString, 40);
  ds.AddField("IDTPIJURFORN", TFieldType::ftString, 1);
}

// The number is padded with zeros to ten digits, so Forn(99999) gives "0000099999". Loaded rows
// and search keys both come from here and therefore match character for character.
QString Forn(int i) {
  return QStringLiteral("%1").arg(i, 10, 10, QChar(u'0'));
}

QByteArray MakePacket(int rows) {
  QJsonArray fields{QJsonObject{{"name", "CDEMPRESA"}, {"type", "string"}, {"size", 2}},
                    QJsonObject{{"name", "CDFORNECED"}, {"type", "string"}, {"size", 21}},
                    QJsonObject{{"name", "VRPREVSAIDA"}, {"type", "float"}},
                    QJsonObject{{"name", "DTPREVSAIDA"}, {"type", "datetime"}},
                    QJsonObject{{"name", "NRINSJURFORN"}, {"type", "string"}, {"size", 20}},
                    QJsonObject{{"name", "NMRAZSOCFORN"}, {"type", "string"}, {"size", 40}},
                    QJsonObject{{"name", "IDTPIJURFORN"}, {"type", "string"}, {"size", 1}}};
  QJsonArray data;
  for (int i = 0; i < rows; ++i) {
    // Values follow the column order of the fields array above. The amounts cycle through 100.00
    // to 1348.75 and the dates through 45292 to 45657; row 1001 gets 101.25 and 45561. Later
    // benchmarks rely on these ranges to pick values that no generated row has.
    data.append(QJsonArray{"01", Forn(i), 100.0 + (i % 1000) * 1.25, 45292 + (i % 366),
                           QStringLiteral("%1").arg(10000000000000LL + i),
                           QStringLiteral("Fornecedor %1 Comércio Ltda").arg(i), "J"});
  }
  return QJsonDocument(QJsonObject{{"fields", fields}, {"rows", data}})
      .toJson(QJsonDocument::Compact);
}

// The static local is built on the first call and lives until the program ends, so the returned
// reference stays valid. Callers fetch it before their timing loop, which keeps the cost of
// building it out of the results.
const QByteArray& Packet100k() {
  static const QByteArray bytes = MakePacket(100000);
  return bytes;
}

void BM_DecodeAndLoad(benchmark::State& state) {
  const QByteArray& bytes = Packet100k();
  TClientDataSet ds("cdsDataForn");
  Declare(ds);
  for (auto _ : state) {
    // The packet is local to the loop body, so freeing the parsed document counts in the time as
    // well as parsing it.
    QJsonObject packet = QJsonDocument::fromJson(bytes).object();
    ds.LoadFromPacket(packet);
    benchmark::DoNotOptimize(ds.RecordCount());
  }
  state.counters["rows"] = ds.RecordCount();
  state.counters["MB"] = bytes.size() / 1e6;
}
BENCHMARK(BM_DecodeAndLoad)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ComputeStatistics("min", Min)
    ->DisplayAggregatesOnly(true);

// The same from the packet text read directly (TClientDataSet::LoadFromJson).
void BM_LoadFromJson(benchmark::State& state) {
  const QByteArray& bytes = Packet100k();
  TClientDataSet ds("cdsDataForn");
  Declare(ds);
  for (auto _ : state) {
    ds.LoadFromJson(bytes);
    benchmark::DoNotOptimize(ds.RecordCount());
  }
  state.counters["rows"] = ds.RecordCount();
}
BENCHMARK(BM_LoadFromJson)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ComputeStatistics("min", Min)
    ->DisplayAggregatesOnly(true);

// Only the build of the new content: the previous content is freed outside the timing.
void BM_LoadFromJsonIntoEmpty(benchmark::State& state) {
  const QByteArray& bytes = Packet100k();
  for (auto _ : state) {
    // Building and declaring the dataset happen with the clock stopped, leaving LoadFromJson as
    // the timed step.
    state.PauseTiming();
    auto ds = std::make_unique<TClientDataSet>("cdsDataForn");
    Declare(*ds);
    state.ResumeTiming();
    ds->LoadFromJson(bytes);
    state.PauseTiming();
    // The dataset has to be destroyed here, while the clock is stopped; left to the end of the
    // loop body, freeing its 100,000 rows would be timed.
    ds.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadFromJsonIntoEmpty)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ComputeStatistics("min", Min)
    ->DisplayAggregatesOnly(true);

// Parses without loading, so the result can be set against BM_DecodeAndLoad to see how much of
// that time is JSON decoding.
void BM_DecodeOnly(benchmark::State& state) {
  const QByteArray& bytes = Packet100k();
  for (auto _ : state) {
    QJsonObject packet = QJsonDocument::fromJson(bytes).object();
    benchmark::DoNotOptimize(packet);
  }
}
BENCHMARK(BM_DecodeOnly)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ComputeStatistics("min", Min)
    ->DisplayAggregatesOnly(true);

void BM_LoadOnly(benchmark::State& state) {
  // Parsed once before the loop, so only the transfer from the JSON tree to the dataset is timed.
  const QJsonObject packet = QJsonDocument::fromJson(Packet100k()).object();
  TClientDataSet ds("cdsDataForn");
  Declare(ds);
  for (auto _ : state) {
    ds.LoadFromPacket(packet);
    benchmark::DoNotOptimize(ds.RecordCount());
  }
}
BENCHMARK(BM_LoadOnly)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ComputeStatistics("min", Min)
    ->DisplayAggregatesOnly(true);

// A ready dataset with the full packet. Each benchmark creates its own, so edits made by one never
// reach the next.
struct Loaded {
  TClientDataSet ds{"cdsDataForn"};
  Loaded() {
    Declare(ds);
    ds.LoadFromPacket(QJsonDocument::fromJson(Packet100k()).object());
  }
};

// Worst case: the first key matches every row, the match is the last row.
void BM_LocateTwoKeysLastRow(benchmark::State& state) {
  Loaded l;
  // Rows are numbered from 0, so 99999 is the supplier code of the last of the 100,000 rows.
  const QVariantList keys{"01", Forn(99999)};
  for (auto _ : state) {
    // Puts the cursor back at the top so that each search begins from the same position; this
    // small move is part of the measured time.
    l.ds.First();
    benchmark::DoNotOptimize(l.ds.Locate("CDEMPRESA;CDFORNECED", keys));
  }
  // RecNo counts from 1, so row index 99999 is record 100000. Only the position left by the last
  // iteration is checked.
  if (l.ds.RecNo() != 100000) state.SkipWithError("wrong row");
}
BENCHMARK(BM_LocateTwoKeysLastRow)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", Min)
    ->DisplayAggregatesOnly(true);

void BM_LocateTwoKeysMissCaseInsensitive(benchmark::State& state) {
  Loaded l;
  // Generated supplier codes contain only digits, so this key matches none of them, while "01"
  // matches every row and rules nothing out.
  const QVariantList keys{"01", "nenhum"};
  for (auto _ : state)
    benchmark::DoNotOptimize(l.ds.Locate("CDEMPRESA;CDFORNECED", keys,
                                         static_cast<int>(TLocateOption::loCaseInsensitive)));
}
BENCHMARK(BM_LocateTwoKeysMissCaseInsensitive)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", Min)
    ->DisplayAggregatesOnly(true);

void BM_LocateCompanyAndDateLastRow(benchmark::State& state) {
  Loaded l;
  l.ds.Last();
  l.ds.Edit();
  // Generated dates end at 45657, so 50000 makes the last row the only one that satisfies both
  // keys.
  l.ds.FieldByName("DTPREVSAIDA").SetAsDateTime(50000);
  l.ds.Post();
  // Folds the edit into the base data, so the search runs with no pending change in the log.
  l.ds.MergeChangeLog();
  const QVariantList keys{"01", 50000.0};
  for (auto _ : state) benchmark::DoNotOptimize(l.ds.Locate("CDEMPRESA;DTPREVSAIDA", keys));
}
BENCHMARK(BM_LocateCompanyAndDateLastRow)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", Min)
    ->DisplayAggregatesOnly(true);

// The change set after one post: Delta with one change in the log, for 1,000, 10,000 and
// 100,000 rows (the time must not depend on the size).
void BM_ChangeSetAfterOnePost(benchmark::State& state) {
  TClientDataSet ds("cdsDataForn");
  Declare(ds);
  ds.LoadFromJson(state.range(0) == 100000 ? Packet100k()
                                           : MakePacket(static_cast<int>(state.range(0))));
  // Selects a middle record: 500, 5,000 or 50,000 for the three sizes.
  ds.SetRecNo(static_cast<int>(state.range(0) / 2));
  ds.Edit();
  // Generated amounts go up from 100 in steps of 1.25 and never land on 1234.5, so the post always
  // changes the value.
  ds.FieldByName("VRPREVSAIDA").SetAsFloat(1234.5);
  ds.Post();
  for (auto _ : state) {
    QJsonObject delta = ds.Delta();
    benchmark::DoNotOptimize(delta);
  }
  // Delta is called many times on the same log and must leave it intact. A count other than 1 here
  // means that the iterations did not all measure a single change.
  if (ds.ChangeCount() != 1) state.SkipWithError("wrong change count");
}
BENCHMARK(BM_ChangeSetAfterOnePost)
    ->Unit(benchmark::kMicrosecond)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Repetitions(5)
    ->ComputeStatistics("min", Min)
    ->DisplayAggregatesOnly(true);

// The whole sender cycle of one edit: Edit, set, Post, Delta, MergeChangeLog.
void BM_EditPostDeltaMerge(benchmark::State& state) {
  Loaded l;
  l.ds.SetRecNo(50000);
  double v = 0;
  for (auto _ : state) {
    l.ds.Edit();
    // The value grows by 1 each time, so every Post writes something different from what the
    // previous iteration stored.
    l.ds.FieldByName("VRPREVSAIDA").SetAsFloat(v += 1);
    l.ds.Post();
    QJsonObject delta = l.ds.Delta();
    benchmark::DoNotOptimize(delta);
    // Without this merge, changes would carry over from one iteration to the next and Delta would
    // no longer describe just one edit.
    l.ds.MergeChangeLog();
  }
}
BENCHMARK(BM_EditPostDeltaMerge)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", Min)
    ->DisplayAggregatesOnly(true);

// An insert in the middle and its change set (the row vector shifts).
void BM_InsertPostDeltaMerge(benchmark::State& state) {
  Loaded l;
  l.ds.SetRecNo(50000);
  int i = 0;
  for (auto _ : state) {
    l.ds.Insert();
    l.ds.FieldByName("CDEMPRESA").SetValue("01");
    // Loaded codes stop at 99999, so numbering from 200000 gives each inserted row a new code. The
    // rows are not removed, and the dataset grows by one per iteration.
    l.ds.FieldByName("CDFORNECED").SetValue(Forn(200000 + i++));
    l.ds.Post();
    QJsonObject delta = l.ds.Delta();
    benchmark::DoNotOptimize(delta);
    l.ds.MergeChangeLog();
  }
}
BENCHMARK(BM_InsertPostDeltaMerge)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", Min)
    ->DisplayAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  // Initialize takes the library's own flags out of argv; whatever remains is reported as
  // unrecognized and ends the program with status 1 before a benchmark runs.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
