// bench_report [--entries N] [--database URL] [--keep FILE.pdf] [--runs 3] [--chart] [--qt]
//              [--server-cores 0,1] [--client-cores 2-5]
// Fills a fresh SQLite database (or the given one, which must be empty) with N forecast
// entries in December 2026 over four companies, starts the application server on it as a
// process of its own (on the server cores; the desk on the client cores) and renders TSR013
// for the month to a PDF through the report engine, as the report screen would, --runs
// times: the server's reading of the rows with their transfer and the desk's reading of the
// reply, the layout, the PDF. Prints for each step its time and the desk's CPU time, best and
// median of the runs, the page count, the desk's peak resident memory (the most one run
// took) and the server process's; the outside floors of the same run, the report's SQL alone
// on the database and the reply's bytes through a minimal HTTP server; how soon a reading and
// a PDF cancelled as a clerk's Cancelar does stop (the desk's wait and the reading of a server
// inside this process, whose call log it watches); last the report ratio, the whole report's
// time over the reading's (median of the runs). --chart switches the chart page on (a variant
// of the clerk's); --qt also writes the same pages through Qt's own PDF engine for comparison.

#include "BenchSupport.h"
#include "Figures.h"
#include "common/DateUtils.h"
#include "common/Dialogs.h"
#include "common/Exceptions.h"
#include "db/Database.h"
#include "db/DbUrl.h"
#include "host/TBatchDialogs.h"
#include "net/Session.h"
#include "report/TReportBinding.h"
#include "report/TReportEngine.h"
#include "screens/TApplication.h"
#include "screens/TReportDesignerDialog.h"
#include "screens/TReportParams.h"
#include "server/DbContext.h"
#include "server/HttpServer.h"
#include "server/Operators.h"
#include "server/Reports.h"
#include "server/Schema.h"
#include "server/Secrets.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPdfWriter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ps;
using ps::bench::Best;
using ps::bench::Median;
using Clock = std::chrono::steady_clock;

namespace {

// This process's resident memory now ("VmRSS:") or its high-water mark ("VmHWM:").
double OwnMb(const char* field) {
  return bench::ResidentMb(QCoreApplication::applicationPid(), field);
}

// The high-water mark starts again from what the process holds now (Linux's clear_refs).
void ResetPeak() {
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// CPU time of this process (every thread) in ms.
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// A step's wall and CPU time, one of each per run.
struct TStep {
  std::vector<double> ms, cpu;
  template <class F>
  auto Time(F&& f) {
    QElapsedTimer t;
    t.start();
    const double c = CpuMs();
    auto result = f();
    ms.push_back(double(t.elapsed()));
    cpu.push_back(CpuMs() - c);
    return result;
  }
};

void Fill(server::TDbContext& ctx, int entries) {
  server::MigrateSchema(ctx);
  server::TTransaction tx(ctx);
  ctx.ExecDirect(
      QStringLiteral("INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES ('01', 'Empresa Um'),"
                     " ('02', 'Empresa Dois'), ('03', 'Empresa Três'), ('04', 'Empresa Quatro')"));
  const int perSupplier = 4 * 31;
  const int suppliers = entries / perSupplier + 1;
  for (int s = 0; s < suppliers; ++s)
    ctx.Exec(QStringLiteral("INSERT INTO FORNECEDOR (CDFORNECED, NRINSJURFORN, NMRAZSOCFORN, "
                            "IDTPIJURFORN) VALUES (?, ?, ?, ?)"),
             {QStringLiteral("F%1").arg(s, 6, 10, QLatin1Char('0')),
              s % 2 ? QStringLiteral("%1").arg(10000000000LL + s)
                    : QStringLiteral("%1").arg(10000000000000LL + s),
              QStringLiteral("Fornecedor de Teste %1 Ltda").arg(s, 6, 10, QLatin1Char('0')),
              s % 2 ? QStringLiteral("F") : QStringLiteral("J")})
        .Finish();
  for (int i = 0; i < entries; ++i)
    ctx.Exec(QStringLiteral("INSERT INTO PREVSAIDA (CDEMPRESA, CDFORNECED, DTPREVSAIDA, "
                            "VRPREVSAIDA) VALUES (?, ?, ?, ?)"),
             {QStringLiteral("0%1").arg(1 + i % 4),
              QStringLiteral("F%1").arg(i / perSupplier, 6, 10, QLatin1Char('0')),
              QDate(2026, 12, 1 + (i / 4) % 31).toString(Qt::ISODate),
              10.0 + (i * 37 % 100000) / 100.0})
        .Finish();
  tx.Commit();
  server::SetOperator(ctx, QString::fromLatin1(bench::kOperator),
                      QStringList{QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03"),
                                  QStringLiteral("04")},
                      QString::fromLatin1(bench::kPassword));
}

// The report's SQL alone on the database (SQLite), every row stepped through and its
// columns read: the floor of the server's reading.
double SqlAloneMs(const QString& url, const report::TReportDefinition& definition,
                  const QVariantMap& values, int* rows) {
  server::TDbContext ctx(*ParseDbUrl(url));
  const report::TBoundQuery bound =
      report::BindQuery(definition, values, QString::fromLatin1(bench::kOperator));
  const TPositionalSql sql = ToPositionalSql(bound.sql);
  std::vector<QVariant> ordered;
  for (const QString& name : sql.names)
    for (const auto& [n, v] : bound.values)
      if (n == name) {
        ordered.push_back(v);
        break;
      }
  const auto started = Clock::now();
  server::TSqliteStatement st = ctx.SqliteOnce(sql.sql, ordered);
  size_t bytes = 0;
  *rows = 0;
  while (sqlite3_step(st.Get()) == SQLITE_ROW) {
    ++*rows;
    for (int i = 0; i < sqlite3_column_count(st.Get()); ++i)
      bytes += size_t(sqlite3_column_bytes(st.Get(), i));
  }
  (void)bytes;
  return Ms(Clock::now() - started);
}

// The clerk at the screen, scripted: the batch run's dialogs (prints to the PDF file), and
// Cancelar pressed on the server's wait once it has lasted cancelWaitMs, or on the pages at
// cancelPage.
class TBenchDialogs : public host::TBatchDialogs {
 public:
  int cancelWaitMs = -1;
  int cancelPage = -1;
  Clock::time_point cancelledAt{};

  std::unique_ptr<IServerWait> BeginServerWait() override {
    if (cancelWaitMs < 0) return nullptr;
    struct TWait : IServerWait {
      TBenchDialogs& d;
      Clock::time_point until;
      TWait(TBenchDialogs& dialogs, int ms)
          : d(dialogs), until(Clock::now() + std::chrono::milliseconds(ms)) {}
      bool Tick() override {
        if (Clock::now() < until) {
          QThread::msleep(2);
          return false;
        }
        if (d.cancelledAt == Clock::time_point{}) d.cancelledAt = Clock::now();
        return true;
      }
    };
    return std::make_unique<TWait>(*this, cancelWaitMs);
  }
  std::unique_ptr<IProgress> BeginProgress() override {
    if (cancelPage < 0) return nullptr;
    struct TPages : IProgress {
      TBenchDialogs& d;
      int steps = 0;
      explicit TPages(TBenchDialogs& dialogs) : d(dialogs) {}
      bool Step(const QString&) override {
        if (++steps < d.cancelPage) return false;
        if (d.cancelledAt == Clock::time_point{}) d.cancelledAt = Clock::now();
        return true;
      }
    };
    return std::make_unique<TPages>(*this);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addOption({QStringLiteral("entries"), QStringLiteral("entries"), QStringLiteral("N"),
                    QStringLiteral("100000")});
  parser.addOption(
      {QStringLiteral("database"), QStringLiteral("empty database"), QStringLiteral("URL")});
  parser.addOption(
      {QStringLiteral("keep"), QStringLiteral("keep the PDF"), QStringLiteral("FILE")});
  parser.addOption({QStringLiteral("runs"), QStringLiteral("runs of every step"),
                    QStringLiteral("N"), QStringLiteral("3")});
  parser.addOption({QStringLiteral("chart"), QStringLiteral("with the chart page")});
  parser.addOption(
      {QStringLiteral("qt"), QStringLiteral("also through Qt's PDF engine, for comparison")});
  parser.addOption({QStringLiteral("server-cores"), QStringLiteral("the server's cores"),
                    QStringLiteral("LIST")});
  parser.addOption(
      {QStringLiteral("client-cores"), QStringLiteral("the desk's cores"), QStringLiteral("LIST")});
  parser.addHelpOption();
  parser.process(app);
  bool entriesOk = false, runsOk = false;
  const int entries = parser.value(QStringLiteral("entries")).toInt(&entriesOk);
  const int runs = parser.value(QStringLiteral("runs")).toInt(&runsOk);
  if (!entriesOk || !runsOk || entries < 1 || runs < 1) {
    std::fprintf(stderr, "--entries and --runs take whole numbers of at least 1\n");
    return 2;
  }
  const bench::TPlacement cores = bench::Place(parser.value(QStringLiteral("server-cores")),
                                               parser.value(QStringLiteral("client-cores")));

  QTemporaryDir dir;
  const QString url = parser.isSet(QStringLiteral("database"))
                          ? parser.value(QStringLiteral("database"))
                          : QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("bench.db"));
  const bool sqlite = url.startsWith(QLatin1String("sqlite"));
  server::ConfigureSqliteLibrary();
  server::InitSecrets();
  auto ctx = std::make_unique<server::TDbContext>(*ParseDbUrl(url));
  QElapsedTimer t;
  t.start();
  Fill(*ctx, entries);
  std::printf("fill        %8.0f ms  (%d entries, %s)\n", double(t.elapsed()), entries,
              sqlite ? "sqlite" : "postgresql");

  // The timed runs read from a server process of its own, so that this process's memory is
  // the desk's alone.
  const bench::TServerProcess served(
      bench::ServerProgram({}), url, cores.server,
      {QStringLiteral("--reports"), QStringLiteral(PS_SHIPPED_REPORTS)});
  bench::PinThisThread(cores.clients);
  std::printf("cores       server %s, desk %s\n", qPrintable(bench::CoresText(cores.server)),
              qPrintable(bench::CoresText(cores.clients)));
  TSession::Instance().settings.host = QStringLiteral("127.0.0.1");
  const auto logIn = [](int port) {
    TSession::Instance().settings.port = port;
    const QString refusal =
        Login(QString::fromLatin1(bench::kOperator), QString::fromLatin1(bench::kPassword));
    if (refusal.isEmpty()) return true;
    std::fprintf(stderr, "bench_report: %s\n", refusal.toLocal8Bit().constData());
    return false;
  };
  if (!logIn(served.port())) return 1;
  const double beforeMb = OwnMb("VmRSS:");

  auto dialogs = std::make_shared<TBenchDialogs>();
  SetDialogs(dialogs);
  Application().UserReportsDir = dir.filePath(QStringLiteral("user"));
  // An engine keeps its connection to the server it first reached: one for each server.
  report::TReportEngine engine, cancelEngine;
  for (report::TReportEngine* e : {&engine, &cancelEngine}) {
    e->SettingsFile = dir.filePath(QStringLiteral("relatorios.ini"));
    e->OperatorName = [] { return QString::fromLatin1(bench::kOperator); };
  }
  TReportDesignerDialog dialog;
  dialog.ReportCode = QStringLiteral("TSR013");
  if (parser.isSet(QStringLiteral("chart"))) {
    // The chart page as a clerk switches it on: a variant of the server's layout.
    QFile f(QDir(QStringLiteral(PS_SHIPPED_REPORTS)).filePath(QStringLiteral("TSR013.json")));
    f.open(QIODevice::ReadOnly);
    QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    o[QStringLiteral("chart")] =
        QJsonObject{{QStringLiteral("kind"), QStringLiteral("bars")},
                    {QStringLiteral("date_field"), QStringLiteral("DTPREVSAIDA")},
                    {QStringLiteral("value_field"), QStringLiteral("VRPREVSAIDA")}};
    QDir().mkpath(Application().UserReportsDir);
    dialog.DefinitionFile =
        QDir(Application().UserReportsDir).filePath(QStringLiteral("TSR013-grafico.json"));
    QFile out(dialog.DefinitionFile);
    out.open(QIODevice::WriteOnly);
    out.write(QJsonDocument(o).toJson());
  }
  const double first = DateToOle(QDate(2026, 12, 1)), last = DateToOle(QDate(2026, 12, 31));
  dialog.BeforeGetQueryParams = [&](TReportParams& p, bool&) {
    p.ParamByName(QStringLiteral("P_DATAINI")) = QStringLiteral("01/12/2026");
    p.ParamByName(QStringLiteral("P_DATAFIN")) = QStringLiteral("31/12/2026");
    p.ParamByName(QStringLiteral("P_DTINI")) = first;
    p.ParamByName(QStringLiteral("P_DTFIM")) = last;
    p.ParamByName(QStringLiteral("P_CDFORNECED")) = QString();
    p.ParamByName(QStringLiteral("P_TCDFORNECED")) = QStringLiteral("T");
  };
  const QString pdf = parser.isSet(QStringLiteral("keep"))
                          ? parser.value(QStringLiteral("keep"))
                          : dir.filePath(QStringLiteral("tsr013.pdf"));

  TStep reading, layout, write, total;
  std::vector<double> ratio;
  size_t rows = 0, pages = 0;
  double deskPeakMb = 0;  // the most one run took, from what the desk held before it
  for (int run = 0; run < runs; ++run) {
    ResetPeak();
    QElapsedTimer whole;
    whole.start();
    const double wholeCpu = CpuMs();
    // As the report screen makes it: the rows, then the PDF (which lays the pages out).
    const report::TReportDocument document = reading.Time([&] { return engine.Document(dialog); });
    const QPageLayout page = engine.PageLayoutOf(document);
    write.Time([&] { return document.WritePdf(pdf, page); });
    total.ms.push_back(double(whole.elapsed()));
    total.cpu.push_back(CpuMs() - wholeCpu);
    ratio.push_back(total.ms.back() / std::max(1.0, reading.ms.back()));
    rows = document.Data().rows.size();
    deskPeakMb = std::max(deskPeakMb, OwnMb("VmHWM:"));
    // The layout alone, apart from the total.
    pages = layout.Time(
        [&] { return document.Layout(page.paintRect(QPageLayout::Point).size()).size(); });
  }
  const double serverPeakMb = bench::ResidentMb(served.pid(), "VmHWM:");

  // The floors: the SQL alone, and the reply's bytes through a minimal HTTP server.
  const QJsonObject values{{QStringLiteral("P_DTINI"), first},
                           {QStringLiteral("P_DTFIM"), last},
                           {QStringLiteral("P_CDFORNECED"), QString()},
                           {QStringLiteral("P_TCDFORNECED"), QStringLiteral("T")}};
  bench::THttpClient rpc(served.port(), TSession::Instance().token.toStdString());
  const size_t replyBytes =
      rpc.Post("/rpc", bench::Request("GetRelatorio", {QStringLiteral("TSR013"), values})).size();
  int sqlRows = 0;
  std::vector<double> sqlMs;
  if (sqlite)
    for (int run = 0; run < runs; ++run)
      sqlMs.push_back(SqlAloneMs(url, engine.ServerDefinition(QStringLiteral("TSR013")).definition,
                                 values.toVariantMap(), &sqlRows));
  bench::TFloorProcess floor(cores.server);
  bench::THttpClient floorClient(floor.port(), {});
  std::vector<double> httpMs;
  for (int run = 0; run < runs; ++run) {
    const auto started = Clock::now();
    floorClient.Post(bench::TFloorProcess::Target(replyBytes), "{}");
    httpMs.push_back(Ms(Clock::now() - started));
  }

  const auto line = [](const char* name, const TStep& s, const QString& what) {
    std::printf("%-11s %6.0f ms (median %6.0f; CPU %6.0f ms)  %s\n", name, Best(s.ms), Median(s.ms),
                Median(s.cpu), what.toUtf8().constData());
  };
  std::printf("best of %d runs:\n", runs);
  line("reading", reading,
       QStringLiteral("%1 rows, %2 MB reply: the server's SQL and packet, the transfer, the "
                      "desk's reading of it")
           .arg(rows)
           .arg(replyBytes / 1048576.0, 0, 'f', 1));
  if (sqlite)
    std::printf(
        "  floor SQL  %6.0f ms (median %6.0f)  the same statement alone on the file, %d "
        "rows\n",
        Best(sqlMs), Median(sqlMs), sqlRows);
  std::printf(
      "  floor HTTP %6.1f ms (median %6.1f)  the reply's bytes through a minimal HTTP "
      "server\n",
      Best(httpMs), Median(httpMs));
  line("layout", layout, QStringLiteral("%1 pages (within the pdf's time)").arg(pages));
  line("pdf", write, QStringLiteral("%1 MB").arg(QFileInfo(pdf).size() / 1048576.0, 0, 'f', 1));
  line("report", total, QStringLiteral("reading + pdf"));
  std::printf(
      "peak memory %6.0f MB  the desk's own, the most of one run (%.0f MB before the runs); "
      "the server process %.0f MB\n",
      deskPeakMb, beforeMb, serverPeakMb);
  if (parser.isSet(QStringLiteral("qt"))) {
    ResetPeak();
    // The same pages through Qt's PDF engine, as printing to a PDF printer makes them.
    const report::TReportDocument document = engine.Document(dialog);
    TStep qt;
    qt.Time([&] {
      QPdfWriter writer(dir.filePath(QStringLiteral("qt.pdf")));
      writer.setResolution(300);
      writer.setPageLayout(engine.PageLayoutOf(document));
      return document.Print(writer);
    });
    line("qt pdf", qt,
         QStringLiteral("%1 MB, Qt's engine on the same pages (peak memory %2 MB)")
             .arg(QFileInfo(dir.filePath(QStringLiteral("qt.pdf"))).size() / 1048576.0, 0, 'f', 1)
             .arg(OwnMb("VmHWM:"), 0, 'f', 0));
  }

  // The cancel measurements watch the server's own call log: a server inside this process.
  // Its threads take the server's cores from the thread that starts them.
  server::TServerConfig config;
  config.database = *ParseDbUrl(url);
  config.listenPort = 0;
  config.service.reportsDir = QStringLiteral(PS_SHIPPED_REPORTS);
  QMutex logMutex;
  std::vector<Clock::time_point> readingEnds;  // when each of the server's readings ended
  config.log = [&](const QString& line) {
    if (!line.contains(QLatin1String(".GetRelatorio "))) return;
    QMutexLocker lock(&logMutex);
    readingEnds.push_back(Clock::now());
  };
  bench::PinThisThread(cores.server);
  server::TServer server(config);
  server.Start();
  bench::PinThisThread(cores.clients);
  if (!logIn(server.Port())) return 1;

  // Cancelled as the clerk cancels: a reading that would take minutes (an administrator's
  // definition of TSR013 that counts on), Cancelar after half a second; then the pages of
  // the real one, Cancelar at the tenth.
  {
    QJsonObject slow =
        QJsonDocument::fromJson(
            cancelEngine.ServerDefinition(QStringLiteral("TSR013")).definition.ToJson())
            .object();
    slow[QStringLiteral("query")] =
        sqlite ? QStringLiteral(
                     "WITH RECURSIVE C(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM C WHERE X < "
                     "2000000000) SELECT P.CDEMPRESA, E.NMEMPRESA, P.DTPREVSAIDA, F.NRINSJURFORN, "
                     "F.IDTPIJURFORN, F.NMRAZSOCFORN, P.VRPREVSAIDA FROM PREVSAIDA P, EMPRESA E, "
                     "FORNECEDOR F, C WHERE C.X < 0")
               : QStringLiteral(
                     "SELECT P.CDEMPRESA, E.NMEMPRESA, P.DTPREVSAIDA, F.NRINSJURFORN, "
                     "F.IDTPIJURFORN, F.NMRAZSOCFORN, P.VRPREVSAIDA FROM PREVSAIDA P, EMPRESA E, "
                     "FORNECEDOR F, (SELECT pg_sleep(600)) S");
    server::InstallReport(*ctx, config.service, QJsonDocument(slow).toJson());
    const size_t endsBefore = [&] {
      QMutexLocker lock(&logMutex);
      return readingEnds.size();
    }();
    dialogs->cancelWaitMs = 500;
    dialogs->cancelledAt = {};
    bool stopped = false;
    try {
      cancelEngine.Document(dialog);
    } catch (const EAbort&) {
      stopped = true;
    }
    const auto deskStopped = Clock::now();
    dialogs->cancelWaitMs = -1;
    Clock::time_point serverStopped{};
    for (int i = 0; i < 1000 && serverStopped == Clock::time_point{}; ++i) {
      {
        QMutexLocker lock(&logMutex);
        if (readingEnds.size() > endsBefore) serverStopped = readingEnds.back();
      }
      QThread::msleep(5);
    }
    server::RemoveReport(*ctx, QStringLiteral("TSR013"));
    std::printf(
        "cancel reading %6.1f ms desk, %.1f ms server, after Cancelar (%s; the reading "
        "would run to the %d s limit)\n",
        stopped ? Ms(deskStopped - dialogs->cancelledAt) : -1.0,
        serverStopped != Clock::time_point{} ? Ms(serverStopped - dialogs->cancelledAt) : -1.0,
        stopped ? "stopped" : "NOT STOPPED", config.service.reportTimeLimitSeconds);
  }
  {
    dialogs->pdf = dir.filePath(QStringLiteral("cancelado.pdf"));
    dialogs->cancelPage = 10;
    dialogs->cancelledAt = {};
    bool stopped = false;
    try {
      cancelEngine.Print(dialog);
    } catch (const EAbort&) {
      stopped = true;
    }
    const auto deskStopped = Clock::now();
    std::printf("cancel pages   %6.1f ms after Cancelar at page 10 (%s, %s)\n",
                stopped ? Ms(deskStopped - dialogs->cancelledAt) : -1.0,
                stopped ? "stopped" : "NOT STOPPED",
                QFileInfo::exists(dialogs->pdf) ? "A FILE WAS LEFT" : "no file left");
  }
  std::printf("report ratio: %.2f\n", Median(ratio));
  SetDialogs(nullptr);
  ctx.reset();
  return 0;
}
