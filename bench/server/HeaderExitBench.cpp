// Leaving the forecast screen's header: the supplier list, the date list and the month's sums
// of a company's month, and, as each list opens on its first row, that supplier's entries and
// that day's entries. Five reads through the client connection and the datasets loaded the way
// the screen loads them (both lists and the sums in one batch; --no-batch sends the three one
// after the other, as the screen did before), against the real server program pinned to two
// cores, this program on another core. Prints p50 and p99 of the whole exit and of each read
// (call and load apart), best and median of the runs, and the CPU time this screen's thread
// spends per exit (the client's own share, which other work on the machine barely moves).
//
//   bench_header_exit [--exits 300] [--runs 3] [--entries 1000000] [--db URL] [--no-batch]
//                     [--server-cores 14,15] [--client-cores 13] [--server PROGRAM]

#include "BenchSupport.h"

#include "Cli_tsr01300/TTotaisMes.h"

#include "common/DateUtils.h"
#include "data/TClientDataSet.h"
#include "net/Session.h"
#include "net/TNetConnection.h"

#include <QCoreApplication>

#include <time.h>

#include <cstdio>
#include <map>
#include <random>
#include <tuple>

using namespace ps::bench;

namespace {

struct TTimes {
  std::map<std::string, TStats> call, load;
  TStats exit, cpu;
};

std::chrono::nanoseconds threadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// Checks and loads one reply as the screen does; the month's sums also go into its totals.
void load(const char* method, const ps::TReplyText& reply, ps::TClientDataSet& dataSet,
          Cli_tsr01300::TTotaisMes* totals, TTimes& times) {
  const auto s = Clock::now();
  // A list's AfterScroll runs its detail read inside this load; main takes it out again.
  dataSet.LoadFromJson(ps::CheckResultServ(reply, true, 0));
  if (totals) totals->Load(dataSet);
  times.load[method].add(Clock::now() - s);
}

// Reads method into dataSet as the screen does, timing the call and the load apart.
void read(ps::TNetConnection& net, ps::TClientDataSet& dataSet, const char* method,
          const QJsonArray& args, TTimes& times, Cli_tsr01300::TTotaisMes* totals = nullptr) {
  const auto s = Clock::now();
  const ps::TReplyText reply = net.AppServer().CallText(QLatin1String(method), args);
  times.call[method].add(Clock::now() - s);
  load(method, reply, dataSet, totals, times);
}

// The fields the screen declares on its five datasets.
void declare(ps::TClientDataSet& fornForn, ps::TClientDataSet& fornData,
             ps::TClientDataSet& dataData, ps::TClientDataSet& dataForn,
             ps::TClientDataSet& totais) {
  using T = ps::TFieldType;
  const auto add = [](ps::TClientDataSet& d,
                      std::initializer_list<std::tuple<const char*, T, int>> fields) {
    for (const auto& [name, type, size] : fields) d.AddField(QLatin1String(name), type, size);
  };
  add(fornForn, {{"NRINSJURFORN", T::ftString, 20},
                 {"NMRAZSOCFORN", T::ftString, 40},
                 {"CDFORNECED", T::ftString, 21},
                 {"IDTPIJURFORN", T::ftString, 1},
                 {"CDEMPRESA", T::ftString, 2}});
  add(fornData, {{"CDEMPRESA", T::ftString, 2},
                 {"CDFORNECED", T::ftString, 21},
                 {"DTPREVSAIDA", T::ftDateTime, 0},
                 {"VRPREVSAIDA", T::ftFloat, 0}});
  add(dataData, {{"CDEMPRESA", T::ftString, 2}, {"DTPREVSAIDA", T::ftDateTime, 0}});
  add(dataForn, {{"CDEMPRESA", T::ftString, 2},
                 {"CDFORNECED", T::ftString, 21},
                 {"VRPREVSAIDA", T::ftFloat, 0},
                 {"DTPREVSAIDA", T::ftDateTime, 0},
                 {"NRINSJURFORN", T::ftString, 20},
                 {"NMRAZSOCFORN", T::ftString, 40},
                 {"IDTPIJURFORN", T::ftString, 1}});
  add(totais, {{"DTPREVSAIDA", T::ftDateTime, 0},
               {"CDFORNECED", T::ftString, 21},
               {"VRCENTAVOS", T::ftFloat, 0}});
}

}  // namespace

const char* const kUsage =
    "bench_header_exit [--exits 300] [--runs 3] [--entries 1000000] [--db URL] [--no-batch]\n"
    "                  [--server-cores 0,1] [--client-cores 2] [--server PROGRAM]\n"
    "  --exits     header exits per run, each on a company and month drawn at random\n"
    "  --no-batch  the lists and the sums one call after the other instead of one batch\n";

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  CheckFlags(args, kUsage,
             {"--exits N", "--runs N", "--entries N", "--db URL", "--no-batch",
              "--server-cores LIST", "--client-cores LIST", "--server PROGRAM"});
  const int exits = CountFlag(args, "--exits", 300);
  const int runs = CountFlag(args, "--runs", 3);
  const int entries = CountFlag(args, "--entries", 1000000);
  const bool batch = !HasFlag(args, "--no-batch");
  TPlacement place = Place(Flag(args, "--server-cores"), Flag(args, "--client-cores"));
  if (Flag(args, "--client-cores").isEmpty()) place.clients.resize(1);  // one screen
  const QString url = DatabaseUrl(args, entries);
  const ps::TDbUrl db = *ps::ParseDbUrl(url);
  PinThisThread(place.clients);

  const TBenchData data(entries);
  const bool filled = data.Prepare(db);
  std::printf("database %s: %d entries (%s)\n", db.Display().toUtf8().constData(), entries,
              filled ? "filled" : "kept from an earlier run");
  TServerProcess server(ServerProgram(args), url, place.server);
  ps::TSession::Instance().settings.host = QStringLiteral("127.0.0.1");
  ps::TSession::Instance().settings.port = server.port();
  const QString refused = ps::Login(QLatin1String(kOperator), QLatin1String(kPassword));
  if (!refused.isEmpty()) {
    std::fprintf(stderr, "login refused: %s\n", refused.toUtf8().constData());
    return 1;
  }
  std::printf(
      "server process pinned to cores %s, this screen on %s; %d header exits per run, %d runs\n\n",
      CoresText(place.server).toUtf8().constData(), CoresText(place.clients).toUtf8().constData(),
      exits, runs);

  ps::TNetConnection net(QStringLiteral("netPrevSaida"));
  net.ServerName = QStringLiteral("TSR01300.rdmPrevSaida");
  net.Host = QStringLiteral("127.0.0.1");
  net.Port = server.port();

  std::vector<double> exitP50, exitP99, cpuP50;
  std::map<std::string, std::vector<double>> callP50, loadP50;
  size_t rowsSeen = 0;
  for (int run = 0; run < runs; ++run) {
    TTimes times;
    ps::TClientDataSet cdsFornForn, cdsFornData, cdsDataData, cdsDataForn, cdsTotais;
    declare(cdsFornForn, cdsFornData, cdsDataData, cdsDataForn, cdsTotais);
    Cli_tsr01300::TTotaisMes totais;
    // The exit's reads in the screen's order: the suppliers first, the sums last.
    const std::pair<const char*, ps::TClientDataSet*> reads[] = {
        {"GetFornForn", &cdsFornForn}, {"GetDataData", &cdsDataData}, {"GetTotaisMes", &cdsTotais}};
    QString company;
    double first = 0, last = 0;
    cdsFornForn.AfterScroll = [&](ps::TClientDataSet& ds) {
      read(net, cdsFornData, "GetFornData",
           {company, ds.FieldByName(QStringLiteral("CDFORNECED")).AsString(), first, last}, times);
    };
    cdsDataData.AfterScroll = [&](ps::TClientDataSet& ds) {
      read(net, cdsDataForn, "GetDataForn",
           {company, ds.FieldByName(QStringLiteral("DTPREVSAIDA")).AsDateTime()}, times);
    };
    std::mt19937 rng(unsigned(run + 1));
    for (int i = 0; i < exits; ++i) {
      const int c = int(rng() % kCompanies), m = int(rng() % 12);
      company = CompanyCode(c);
      first = ps::DateToOle(MonthFirst(m));
      last = ps::DateToOle(MonthLast(m));
      for (ps::TClientDataSet* d :
           {&cdsFornForn, &cdsFornData, &cdsDataData, &cdsDataForn, &cdsTotais})
        d->Close();
      const QJsonArray scope{company, first, last};
      const auto s = Clock::now();
      const auto cpu = threadCpu();
      if (batch) {
        std::vector<ps::TServerObject::TBatchCall> calls;
        for (const auto& [method, dataSet] : reads) calls.push_back({QLatin1String(method), scope});
        const auto called = Clock::now();
        const std::vector<ps::TReplyText> replies = net.AppServer().CallBatch(calls);
        times.call["batch"].add(Clock::now() - called);
        for (size_t k = 0; k < std::size(reads); ++k)
          load(reads[k].first, replies[k], *reads[k].second,
               reads[k].second == &cdsTotais ? &totais : nullptr, times);
      } else {
        for (const auto& [method, dataSet] : reads)
          read(net, *dataSet, method, scope, times, dataSet == &cdsTotais ? &totais : nullptr);
      }
      times.exit.add(Clock::now() - s);
      times.cpu.add(threadCpu() - cpu);
      rowsSeen +=
          size_t(cdsFornForn.RecordCount() + cdsFornData.RecordCount() + cdsDataData.RecordCount() +
                 cdsDataForn.RecordCount() + cdsTotais.RecordCount());
    }
    // The list loads include their detail read (it runs from AfterScroll inside the load).
    for (const char* list : {"GetFornForn", "GetDataData"}) {
      const char* detail = list[3] == 'F' ? "GetFornData" : "GetDataForn";
      TStats own;
      auto& l = times.load[list].us;
      auto& d = times.call[detail].us;
      auto& dl = times.load[detail].us;
      for (size_t k = 0; k < l.size() && k < d.size() && k < dl.size(); ++k)
        own.us.push_back(l[k] - d[k] - dl[k]);
      times.load[list] = own;
    }
    exitP50.push_back(times.exit.Pct(0.5));
    exitP99.push_back(times.exit.Pct(0.99));
    cpuP50.push_back(times.cpu.Pct(0.5));
    for (auto& [k, v] : times.call) callP50[k].push_back(v.Pct(0.5));
    for (auto& [k, v] : times.load) loadP50[k].push_back(v.Pct(0.5));
  }

  std::printf("lists and sums read %s\n\n", batch ? "in one batch" : "one after the other");
  std::printf("%-12s %14s %14s\n", "read", "call p50 us", "load p50 us");
  const auto figure = [](std::map<std::string, std::vector<double>>& m, const char* key) {
    return m.count(key) ? QStringLiteral("%1 /%2")
                              .arg(Best(m[key]), 7, 'f', 0)
                              .arg(Median(m[key]), 6, 'f', 0)
                              .toStdString()
                        : std::string("      - /     -");
  };
  for (const char* m :
       {"batch", "GetFornForn", "GetDataData", "GetTotaisMes", "GetFornData", "GetDataForn"})
    std::printf("%-12s %s %s   (best / median)\n", m, figure(callP50, m).c_str(),
                figure(loadP50, m).c_str());
  std::printf("\nrows loaded per exit: %.0f\n", double(rowsSeen) / double(exits * runs));
  std::printf("header exit p50: best %.2f ms, median %.2f ms; p99: best %.2f ms, median %.2f ms\n",
              Best(exitP50) / 1000, Median(exitP50) / 1000, Best(exitP99) / 1000,
              Median(exitP99) / 1000);
  std::printf("this screen's CPU per exit p50: best %.0f us, median %.0f us\n", Best(cpuP50),
              Median(cpuP50));
  return 0;
}
