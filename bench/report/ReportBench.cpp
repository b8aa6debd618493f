// bench_report [--entries N] [--database URL] [--keep FILE.pdf] [--runs 3] [--chart] [--qt]
// Fills a fresh SQLite database (or the given one, which must be empty) with N forecast
// entries in December 2026 over four companies, then renders TSR013 for the month to a PDF
// through the report engine, as the report screen would, --runs times. Prints for each step
// (the query, the layout, the PDF) its time and the CPU time of the process, best and median
// of the runs, the page count and the peak resident memory; last the report ratio, the whole
// report's time over the query's in the same run (median of the runs), against the floor the
// SQL alone sets. --chart switches the chart page on; --qt also writes the same pages through
// Qt's own PDF engine (the printer path) for comparison.

#include "Admin.h"
#include "DbContext.h"
#include "Figures.h"
#include "Schema.h"
#include "Secrets.h"
#include "common/DateUtils.h"
#include "db/Database.h"
#include "db/DbUrl.h"
#include "report/TReportEngine.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPdfWriter>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using namespace ps;
using ps::bench::Best;
using ps::bench::Median;

namespace {

double PeakMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

// CPU time of the whole process (every thread) in ms.
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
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

void Fill(const QString& url, int entries) {
  {
    server::TDbContext ctx(*ParseDbUrl(url));
    server::MigrateSchema(ctx);
  }
  OpenDBGeral(url);
  QSqlDatabase db = dtmDBGeral();
  db.transaction();
  QSqlQuery q(db);
  q.exec(
      QStringLiteral("INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES ('01', 'Empresa Um'),"
                     " ('02', 'Empresa Dois'), ('03', 'Empresa Três'), ('04', 'Empresa Quatro')"));
  q.exec(QStringLiteral("INSERT INTO OPERADOR (NMOPERADOR) VALUES ('bench')"));
  q.exec(
      QStringLiteral("INSERT INTO OPEREMPRESA (NMOPERADOR, CDEMPRESA) VALUES ('bench', '01'),"
                     " ('bench', '02'), ('bench', '03'), ('bench', '04')"));
  const int perSupplier = 4 * 31;
  const int suppliers = entries / perSupplier + 1;
  q.prepare(
      QStringLiteral("INSERT INTO FORNECEDOR (CDFORNECED, NRINSJURFORN, NMRAZSOCFORN, IDTPIJURFORN)"
                     " VALUES (?, ?, ?, ?)"));
  for (int s = 0; s < suppliers; ++s) {
    q.bindValue(0, QStringLiteral("F%1").arg(s, 6, 10, QLatin1Char('0')));
    q.bindValue(1, s % 2 ? QStringLiteral("%1").arg(10000000000LL + s)
                         : QStringLiteral("%1").arg(10000000000000LL + s));
    q.bindValue(2, QStringLiteral("Fornecedor de Teste %1 Ltda").arg(s, 6, 10, QLatin1Char('0')));
    q.bindValue(3, s % 2 ? QStringLiteral("F") : QStringLiteral("J"));
    q.exec();
  }
  q.prepare(
      QStringLiteral("INSERT INTO PREVSAIDA (CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA)"
                     " VALUES (?, ?, ?, ?)"));
  for (int i = 0; i < entries; ++i) {
    q.bindValue(0, QStringLiteral("0%1").arg(1 + i % 4));
    q.bindValue(1, QStringLiteral("F%1").arg(i / perSupplier, 6, 10, QLatin1Char('0')));
    q.bindValue(2, QDate(2026, 12, 1 + (i / 4) % 31).toString(Qt::ISODate));
    q.bindValue(3, 10.0 + (i * 37 % 100000) / 100.0);
    q.exec();
  }
  db.commit();
}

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
  parser.addHelpOption();
  parser.process(app);
  bool entriesOk = false, runsOk = false;
  const int entries = parser.value(QStringLiteral("entries")).toInt(&entriesOk);
  const int runs = parser.value(QStringLiteral("runs")).toInt(&runsOk);
  if (!entriesOk || !runsOk || entries < 1 || runs < 1) {
    std::fprintf(stderr, "--entries and --runs take whole numbers of at least 1\n");
    return 2;
  }

  QTemporaryDir dir;
  const QString url = parser.isSet(QStringLiteral("database"))
                          ? parser.value(QStringLiteral("database"))
                          : QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("bench.db"));
  server::InitSecrets();
  QElapsedTimer t;
  t.start();
  Fill(url, entries);
  std::printf("fill        %8.0f ms  (%d entries, %s)\n", double(t.elapsed()), entries,
              url.startsWith(QLatin1String("sqlite")) ? "sqlite" : "postgresql");
  const double beforeMb = PeakMb();

  QString definition =
      QDir(QStringLiteral(PS_SHIPPED_REPORTS)).filePath(QStringLiteral("TSR013.json"));
  if (parser.isSet(QStringLiteral("chart"))) {
    QFile f(definition);
    f.open(QIODevice::ReadOnly);
    QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    o[QStringLiteral("version")] = std::max(2, o[QStringLiteral("version")].toInt());
    o[QStringLiteral("chart")] =
        QJsonObject{{QStringLiteral("kind"), QStringLiteral("bars")},
                    {QStringLiteral("date_field"), QStringLiteral("DTPREVSAIDA")},
                    {QStringLiteral("value_field"), QStringLiteral("VRPREVSAIDA")}};
    definition = dir.filePath(QStringLiteral("TSR013.json"));
    QFile out(definition);
    out.open(QIODevice::WriteOnly);
    out.write(QJsonDocument(o).toJson());
  }
  report::TReportEngine engine;
  engine.SettingsFile = dir.filePath(QStringLiteral("relatorios.ini"));
  engine.OperatorName = [] { return QStringLiteral("bench"); };
  TReportDesignerDialog dialog;
  dialog.ReportCode = QStringLiteral("TSR013");
  dialog.DefinitionFile = definition;
  dialog.BeforeGetQueryParams = [](TReportParams& p, bool&) {
    p.ParamByName(QStringLiteral("P_DATAINI")) = QStringLiteral("01/12/2026");
    p.ParamByName(QStringLiteral("P_DATAFIN")) = QStringLiteral("31/12/2026");
    p.ParamByName(QStringLiteral("P_DTINI")) = DateToOle(QDate(2026, 12, 1));
    p.ParamByName(QStringLiteral("P_DTFIM")) = DateToOle(QDate(2026, 12, 31));
    p.ParamByName(QStringLiteral("P_CDFORNECED")) = QString();
    p.ParamByName(QStringLiteral("P_TCDFORNECED")) = QStringLiteral("T");
  };
  const QString pdf = parser.isSet(QStringLiteral("keep"))
                          ? parser.value(QStringLiteral("keep"))
                          : dir.filePath(QStringLiteral("tsr013.pdf"));

  TStep query, layout, write, total;
  std::vector<double> ratio;
  size_t rows = 0, pages = 0;
  for (int run = 0; run < runs; ++run) {
    QElapsedTimer whole;
    whole.start();
    const double wholeCpu = CpuMs();
    // As the report screen makes it: the rows, then the PDF (which lays the pages out).
    const report::TReportDocument document = query.Time([&] { return engine.Document(dialog); });
    const QPageLayout page = engine.PageLayoutOf(document);
    write.Time([&] { return document.WritePdf(pdf, page); });
    total.ms.push_back(double(whole.elapsed()));
    total.cpu.push_back(CpuMs() - wholeCpu);
    ratio.push_back(total.ms.back() / std::max(1.0, query.ms.back()));
    rows = document.Data().rows.size();
    // The layout alone, apart from the total.
    pages = layout.Time(
        [&] { return document.Layout(page.paintRect(QPageLayout::Point).size()).size(); });
  }
  const double peakMb = PeakMb();
  const auto line = [](const char* name, const TStep& s, const QString& what) {
    std::printf("%-11s %6.0f ms (median %6.0f; CPU %6.0f ms)  %s\n", name, Best(s.ms), Median(s.ms),
                Median(s.cpu), what.toUtf8().constData());
  };
  std::printf("best of %d runs:\n", runs);
  line("query", query, QStringLiteral("%1 rows").arg(rows));
  line("layout", layout, QStringLiteral("%1 pages (within the pdf's time)").arg(pages));
  line("pdf", write, QStringLiteral("%1 MB").arg(QFileInfo(pdf).size() / 1048576.0, 0, 'f', 1));
  line("report", total, QStringLiteral("query + pdf"));
  std::printf("peak memory %6.0f MB  whole process (%.0f MB after filling)\n", peakMb, beforeMb);
  if (parser.isSet(QStringLiteral("qt"))) {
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
             .arg(PeakMb(), 0, 'f', 0));
  }
  std::printf("report ratio: %.2f\n", Median(ratio));
  CloseDBGeral();
  return 0;
}
