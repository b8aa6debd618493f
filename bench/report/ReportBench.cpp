// bench_report [--entries N] [--database URL] [--keep FILE.pdf]
// Fills a fresh SQLite database (or the given one, which must be empty) with N forecast
// entries in December 2026 over four companies, then renders TSR013 for the month to a PDF
// through the report engine, as the report screen would. Prints the time of the query, the
// layout and the PDF, the page count and the peak resident memory of the process.

#include "Admin.h"
#include "DbContext.h"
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
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

using namespace ps;

namespace {

// Measures one monthly report from end to end: it fills a database with generated entries, then
// times the query, the page layout and the PDF separately and together. Fill must finish first,
// because the engine reads what it stored through the connection it leaves open. Memory comes from
// the process's high-water mark, which never goes down, so the figure taken after filling is a
// floor for the final one. The goals are printed beside the results and do not affect the exit
// status.
double PeakMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

void Fill(const QString& url, int entries) {
  {
    // The schema is migrated through a context of its own, which the inner block destroys before
    // the application connection is opened.
    server::TDbContext ctx(*ParseDbUrl(url));
    server::MigrateSchema(ctx);
  }
  OpenDBGeral(url);
  QSqlDatabase db = dtmDBGeral();
  // One transaction covers all the inserts; otherwise SQLite would commit each row separately,
  // which is far slower.
  db.transaction();
  QSqlQuery q(db);
  q.exec(
      QStringLiteral("INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES ('01', 'Empresa Um'),"
                     " ('02', 'Empresa Dois'), ('03', 'Empresa Três'), ('04', 'Empresa Quatro')"));
  // The same operator name is given to the engine in main, and the next insert links it to all
  // four companies.
  q.exec(QStringLiteral("INSERT INTO OPERADOR (NMOPERADOR) VALUES ('bench')"));
  q.exec(
      QStringLiteral("INSERT INTO OPEREMPRESA (NMOPERADOR, CDEMPRESA) VALUES ('bench', '01'),"
                     " ('bench', '02'), ('bench', '03'), ('bench', '04')"));
  // A supplier has at most one entry per company and day: 4 companies by 31 days makes 124.
  const int perSupplier = 4 * 31;
  // The extra supplier takes the remainder. For 100,000 entries, 806 suppliers are full and the
  // 807th gets the last 56.
  const int suppliers = entries / perSupplier + 1;
  q.prepare(
      QStringLiteral("INSERT INTO FORNECEDOR (CDFORNECED, NRINSJURFORN, NMRAZSOCFORN, IDTPIJURFORN)"
                     " VALUES (?, ?, ?, ?)"));
  for (int s = 0; s < suppliers; ++s) {
    q.bindValue(0, QStringLiteral("F%1").arg(s, 6, 10, QLatin1Char('0')));
    // Odd suppliers get an 11-digit number and type F, even ones a 14-digit number and type J, so
    // both kinds appear in the report.
    q.bindValue(1, s % 2 ? QStringLiteral("%1").arg(10000000000LL + s)
                         : QStringLiteral("%1").arg(10000000000000LL + s));
    q.bindValue(2, QStringLiteral("Fornecedor de Teste %1 Ltda").arg(s, 6, 10, QLatin1Char('0')));
    q.bindValue(3, s % 2 ? QStringLiteral("F") : QStringLiteral("J"));
    q.exec();
  }
  q.prepare(
      QStringLiteral("INSERT INTO PREVSAIDA (CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA)"
                     " VALUES (?, ?, ?, ?)"));
  // Company changes fastest, then day, then supplier, so no combination repeats. Entry 125 is
  // company 02, supplier F000001, 1 December, with the amount 56.25.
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
  // Qt reads the platform when QApplication is constructed, so this must come first. A platform
  // already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addOption({QStringLiteral("entries"), QStringLiteral("entries"), QStringLiteral("N"),
                    QStringLiteral("100000")});
  parser.addOption(
      {QStringLiteral("database"), QStringLiteral("empty database"), QStringLiteral("URL")});
  parser.addOption(
      {QStringLiteral("keep"), QStringLiteral("keep the PDF"), QStringLiteral("FILE")});
  parser.addHelpOption();
  parser.process(app);
  // Text that is not a number becomes 0, which fills one supplier and no entries.
  const int entries = parser.value(QStringLiteral("entries")).toInt();

  // The directory and its contents are deleted when main returns, including the default database,
  // the settings file and the PDF unless --keep names another place.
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

  report::TReportEngine engine;
  engine.SettingsFile = dir.filePath(QStringLiteral("relatorios.ini"));
  engine.OperatorName = [] { return QStringLiteral("bench"); };
  TReportDesignerDialog dialog;
  dialog.ReportCode = QStringLiteral("TSR013");
  dialog.DefinitionFile =
      QDir(QStringLiteral(PS_SHIPPED_REPORTS)).filePath(QStringLiteral("TSR013.json"));
  // The period goes in both as text and as numeric dates. It spans the whole month that Fill uses,
  // so no entry falls outside it.
  dialog.BeforeGetQueryParams = [](TReportParams& p, bool&) {
    p.ParamByName(QStringLiteral("P_DATAINI")) = QStringLiteral("01/12/2026");
    p.ParamByName(QStringLiteral("P_DATAFIN")) = QStringLiteral("31/12/2026");
    p.ParamByName(QStringLiteral("P_DTINI")) = DateToOle(QDate(2026, 12, 1));
    p.ParamByName(QStringLiteral("P_DTFIM")) = DateToOle(QDate(2026, 12, 31));
    p.ParamByName(QStringLiteral("P_CDFORNECED")) = QString();
    p.ParamByName(QStringLiteral("P_TCDFORNECED")) = QStringLiteral("T");
  };

  // This timer runs across all three stages, while t is restarted for each one.
  QElapsedTimer total;
  total.start();
  t.restart();
  const report::TReportDocument document = engine.Document(dialog);
  const double queryMs = double(t.elapsed());
  t.restart();
  const QPageLayout layout = engine.PageLayoutOf(document);
  // The page area is taken in points. These pages serve the layout timing and the page count;
  // WritePdf receives the document and the page layout instead.
  const auto pages = document.Layout(layout.paintRect(QPageLayout::Point).size());
  const double layoutMs = double(t.elapsed());
  const QString pdf = parser.isSet(QStringLiteral("keep"))
                          ? parser.value(QStringLiteral("keep"))
                          : dir.filePath(QStringLiteral("tsr013.pdf"));
  t.restart();
  document.WritePdf(pdf, layout);
  const double pdfMs = double(t.elapsed());
  const double totalMs = double(total.elapsed());

  std::printf("query       %8.0f ms  (%zu rows)\n", queryMs, document.Data().rows.size());
  std::printf("layout      %8.0f ms  (%zu pages)\n", layoutMs, pages.size());
  std::printf("pdf         %8.0f ms  (%.1f MB)\n", pdfMs, QFileInfo(pdf).size() / 1048576.0);
  std::printf("report      %8.0f ms  query + layout + pdf (goal < 5000 ms)\n", totalMs);
  std::printf("peak memory %8.0f MB  whole process (%.0f MB after filling; goal < 300 MB)\n",
              PeakMb(), beforeMb);
  // Closes the connection while the temporary directory still exists, since the default database
  // file lies inside it.
  CloseDBGeral();
  return 0;
}
