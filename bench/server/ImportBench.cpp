// Importing a month of 10,000 lines from a spreadsheet on the forecast screen, from the
// clerk's pick of the file to the entries stored: the file read (XLSX, then CSV), the
// supplier register and the month read, every line weighed, the preview (answered at once),
// the one change set sent and the views read again. Against the real server program pinned
// to two cores, this screen on others. The floors, measured in the same run: the same change
// set sent alone through the client connection (the server's checks, SQL and history
// included), and the SQL alone (the rows inserted on the same kind of database file in one
// transaction, nothing else). Prints best and median of the runs for each.
//
//   bench_import [--lines 10000] [--runs 5] [--server-cores 0,1] [--client-cores 2]
//                [--server PROGRAM]

#include "BenchSupport.h"

#include "Cli_tsr01300/Cli_tsr01300.h"
#include "Cli_tsr01300/TPlanilhaMes.h"
#include "Cli_tsr01300/TfrmPrevSaida.h"
#include "common/DateUtils.h"
#include "common/Dialogs.h"
#include "db/Database.h"
#include "db/DbUrl.h"
#include "export/CsvWriter.h"
#include "export/XlsxWriter.h"
#include "net/Session.h"
#include "net/TNetConnection.h"
#include "screens/TApplication.h"
#include "server/DbContext.h"
#include "server/Operators.h"
#include "server/Schema.h"
#include "server/Secrets.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QMainWindow>
#include <QMdiArea>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>

using namespace ps::bench;

namespace {

// Both the dates in the generated files and the month typed into the form come from this one
// value, so the imported lines always fall in the month the screen has open.
const QDate kMonth(2025, 1, 1);
constexpr int kDays = 20;  // the lines spread over the month's first days

// Pads to six digits: 7 gives F000007. The supplier register and the lines of the files both take
// their codes from here, so every line finds its supplier.
QString SupplierCode(int i) {
  return QStringLiteral("F%1").arg(i, 6, 10, QLatin1Char('0'));
}

// The import's file and preview answered at once; any error shown ends the bench.
class TBenchDialogs final : public ps::IDialogs {
 public:
  QString file;
  int previews = 0;
  void ShowError(const QString& text) override {
    std::fprintf(stderr, "error: %s\n", text.toUtf8().constData());
    std::exit(1);
  }
  // Any question gets OK without waiting, so nothing stops for a clerk while the clock runs.
  int MessageDlg(const QString&, ps::TMsgDlgType, ps::TMsgDlgButtons, int) override {
    return ps::mrOk;
  }
  bool Pesquisar(ps::TDataSource&, const QString&, bool, bool) override { return false; }
  bool PesquisaLista(ps::TDataSource&, const QString&, const QString&, bool, QString&) override {
    return false;
  }
  bool Procura(ps::TClientDataSet&) override { return false; }
  void ActiveShowAvi(QWidget*, int) override {}
  void DeactiveShowAvi() override {}
  // The filter index is 0 for the CSV as for the XLSX; only the path in file, set by main before
  // each click, differs between the two imports.
  QString OpenFileName(const QString&, const QStringList&, int& filter) override {
    filter = 0;
    return file;
  }
  // The count lets main check that one click led to exactly one preview. Answering canStore
  // declines a file that the import itself finds unfit, and main's count of stored rows then ends
  // the bench.
  bool AskImport(ps::TImportQuery& query) override {
    ++previews;
    return query.canStore;
  }
};

// The month's lines in the export's layout: suppliers in turn over the first days.
ps::exporting::TSheet Lines(int lines) {
  using ps::exporting::TCellType;
  ps::exporting::TSheet sheet;
  sheet.name = Cli_tsr01300::kFolhaFornecedor;
  sheet.columns = {{Cli_tsr01300::kColEmpresa, TCellType::Text},
                   {Cli_tsr01300::kColFornecedor, TCellType::Text},
                   {Cli_tsr01300::kColData, TCellType::Date},
                   {Cli_tsr01300::kColValor, TCellType::Amount}};
  for (int i = 0; i < lines; ++i)
    sheet.rows.push_back({ps::exporting::TRowKind::Detail,
                          {QStringLiteral("01"), SupplierCode(i / kDays), kMonth.addDays(i % kDays),
                           100 + (i % 997) / 100.0}});
  return sheet;
}

void Write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
    std::fprintf(stderr, "cannot write %s\n", path.toUtf8().constData());
    std::exit(1);
  }
}

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin when QApplication is constructed, so this has to come first. A
  // platform already set in the environment is kept, for example to watch the screen work.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  const int lines = CountFlag(args, "--lines", 10000);
  const int runs = CountFlag(args, "--runs", 5);
  TPlacement place = Place(Flag(args, "--server-cores"), Flag(args, "--client-cores"));
  if (Flag(args, "--client-cores").isEmpty()) place.clients.resize(1);  // one screen
  PinThisThread(place.clients);
  // Rounded up, so the last supplier may have fewer lines: 10000 lines need 500 suppliers, 10001
  // need 501.
  const int suppliers = (lines + kDays - 1) / kDays;
  // A supplier holds one line per day, 31 at most in January. With kDays at 20 the lines always
  // fit; the guard matters if kDays grows. At 40, 10000 lines would get 250 suppliers with room
  // for only 7750.
  if (lines > 31 * suppliers) return 2;

  // Declared before the server and the connections, so it is destroyed after them and the
  // directory is removed once they are done with its files.
  QTemporaryDir dir;
  const QString url = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("import.db"));
  const ps::TDbUrl db = *ps::ParseDbUrl(url);
  ps::server::InitSecrets();
  {
    // This connection lives only in this block: schema, register and operator are in place, and
    // the connection closed, before the server program starts on the file.
    ps::server::TDbContext ctx(db);
    ps::server::MigrateSchema(ctx);
    // One transaction for all the register's rows, so SQLite commits once instead of once per
    // supplier.
    ps::server::TTransaction tx(ctx);
    ctx.Exec(QStringLiteral("INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES ('01', 'Bench')"),
             {})
        .Finish();
    for (int s = 0; s < suppliers; ++s)
      ctx.Exec(QStringLiteral("INSERT INTO FORNECEDOR (CDFORNECED, NRINSJURFORN, NMRAZSOCFORN, "
                              "IDTPIJURFORN) VALUES (?, ?, ?, 'J')"),
               {SupplierCode(s), QStringLiteral("%1").arg(10000000000000LL + s),
                QStringLiteral("Fornecedor %1").arg(s)})
          .Finish();
    tx.Commit();
    ps::server::SetOperator(ctx, QLatin1String(kOperator), QStringList{QStringLiteral("01")},
                            QLatin1String(kPassword));
  }
  const QString xlsx = dir.filePath(QStringLiteral("mes.xlsx"));
  const QString csv = dir.filePath(QStringLiteral("mes.csv"));
  {
    ps::exporting::TBook book;
    // Both files are written from the same sheet, before any timing, so the two import figures
    // differ only by the format read.
    book.sheets = {Lines(lines)};
    Write(xlsx, ps::exporting::XlsxBytes(book));
    Write(csv, ps::exporting::CsvBytes(book.sheets.front()));
  }

  TServerProcess server(ServerProgram(args), url, place.server);
  ps::TSession::Instance().settings.host = QStringLiteral("127.0.0.1");
  ps::TSession::Instance().settings.port = server.port();
  const QString refused = ps::Login(QLatin1String(kOperator), QLatin1String(kPassword));
  if (!refused.isEmpty()) {
    std::fprintf(stderr, "login refused: %s\n", refused.toUtf8().constData());
    return 1;
  }
  ps::OpenDBGeral(url);
  // Kept here as well as handed to SetDialogs, because the loop below changes file and reads
  // previews between imports.
  auto dialogs = std::make_shared<TBenchDialogs>();
  ps::SetDialogs(dialogs);
  QMainWindow main;
  auto* mdi = new QMdiArea(&main);
  main.setCentralWidget(mdi);
  ps::Application().SetMainForm(&main, mdi);
  main.show();
  // A widget receives the keyboard focus only in the active window, and the focus steps below
  // depend on it.
  QApplication::setActiveWindow(&main);
  Cli_tsr01300::CriaPrevSaida();
  Cli_tsr01300::TfrmPrevSaida& form = *Cli_tsr01300::frmPrevSaida;
  // Moves the focus as a clerk's Tab would, then runs the pending events, so the handlers for
  // leaving the previous field are done before the next step.
  const auto focus = [](QWidget* w) {
    w->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
  };
  focus(form.medCdEmpresa);
  form.medCdEmpresa->SetText(QStringLiteral("01"));
  focus(form.depMes);
  form.depMes->SetText(kMonth.toString(QStringLiteral("dd/MM/yyyy")));
  focus(form.dbgPadrao);
  // The enabled import item is taken as the sign that the header was accepted and the month read.
  if (!form.mnuImportarPlanilha->isEnabled()) {
    std::fprintf(stderr, "the month was not read\n");
    return 1;
  }
  std::printf(
      "%d lines (%d suppliers over %d days), server pinned to cores %s, this screen on "
      "%s; %d runs\n\n",
      lines, suppliers, kDays, CoresText(place.server).toUtf8().constData(),
      CoresText(place.clients).toUtf8().constData(), runs);

  // A connection of the bench's own, used outside the timed stretches to empty the table and to
  // count what really reached the database, whatever the screen reports.
  ps::server::TDbContext ctx(db);
  const auto empty = [&] { ctx.Exec(QStringLiteral("DELETE FROM PREVSAIDA"), {}).Finish(); };
  const auto stored = [&] {
    return ctx.ScalarInt(QStringLiteral("SELECT COUNT(*) FROM PREVSAIDA"), {});
  };

  std::map<std::string, std::vector<double>> figures;
  // Each run measures both imports and both floors, so a slow spell of the machine tends to touch
  // all the figures and not just one.
  for (int run = 0; run < runs; ++run) {
    for (const auto& [name, file] :
         {std::pair{"import from XLSX", xlsx}, std::pair{"import from CSV", csv}}) {
      // Without this the CSV import would meet the rows just stored from the XLSX, and its lines
      // would no longer be plain inserts.
      empty();
      dialogs->file = file;
      const int previews = dialogs->previews;
      const auto s = Clock::now();
      // The dialogs answer inside this call, so the time up to its return covers the whole import;
      // the check below confirms that the rows are already stored by then.
      form.mnuImportarPlanilha->Click();
      figures[name].push_back(Ms(Clock::now() - s));
      if (dialogs->previews != previews + 1 || stored() != lines) {
        std::fprintf(stderr, "%s stored %lld of %d lines\n", name, stored(), lines);
        return 1;
      }
    }

    // Floor 1: the same change set alone, through the same connection.
    empty();
    QJsonArray changes;
    // The values follow the order of the fields list below: company, supplier, date as an OLE
    // number, amount. Building them stays outside the timed part.
    for (const ps::exporting::TRow& row : Lines(lines).rows)
      changes.append(
          QJsonObject{{QStringLiteral("op"), QStringLiteral("insert")},
                      {QStringLiteral("values"),
                       QJsonArray{row.cells[0].toString(), row.cells[1].toString(),
                                  ps::DateToOle(row.cells[2].toDate()), row.cells[3].toDouble()}}});
    const QJsonObject changeSet{
        {QStringLiteral("fields"),
         QJsonArray{QJsonObject{{"name", "CDEMPRESA"}, {"type", "string"}, {"size", 2}},
                    QJsonObject{{"name", "CDFORNECED"}, {"type", "string"}, {"size", 21}},
                    QJsonObject{{"name", "DTPREVSAIDA"}, {"type", "datetime"}},
                    QJsonObject{{"name", "VRPREVSAIDA"}, {"type", "float"}}}},
        {QStringLiteral("changes"), changes},
        {QStringLiteral("file"), QStringLiteral("mes.xlsx")}};
    {
      const auto s = Clock::now();
      const QJsonObject reply =
          form.netPrevSaida.AppServer().Call(QStringLiteral("SetFornData"), {changeSet});
      figures["change set alone"].push_back(Ms(Clock::now() - s));
      if (!reply.contains(QStringLiteral("result")) || stored() != lines) {
        std::fprintf(stderr, "the change set was refused\n");
        return 1;
      }
    }

    // Floor 2: the SQL alone, the rows inserted in one transaction on a file of the same kind.
    {
      // A new file for each run, so every floor starts from an empty table.
      const QString floorFile = dir.filePath(QStringLiteral("floor%1.db").arg(run));
      sqlite3* sql = nullptr;
      sqlite3_open(floorFile.toUtf8().constData(), &sql);
      sqlite3_exec(sql,
                   "PRAGMA journal_mode=WAL; CREATE TABLE PREVSAIDA (CDEMPRESA TEXT NOT NULL, "
                   "CDFORNECED TEXT NOT NULL, DTPREVSAIDA DATE NOT NULL, VRPREVSAIDA DOUBLE NOT "
                   "NULL, PRIMARY KEY (CDEMPRESA, CDFORNECED, DTPREVSAIDA))",
                   nullptr, nullptr, nullptr);
      const ps::exporting::TSheet sheet = Lines(lines);
      const auto s = Clock::now();
      sqlite3_exec(sql, "BEGIN", nullptr, nullptr, nullptr);
      sqlite3_stmt* insert = nullptr;
      sqlite3_prepare_v2(sql, "INSERT INTO PREVSAIDA VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
      for (const ps::exporting::TRow& row : sheet.rows) {
        const QByteArray supplier = row.cells[1].toString().toUtf8();
        const QByteArray day = row.cells[2].toDate().toString(Qt::ISODate).toUtf8();
        // The literal outlives the statement and needs no copy. The supplier and day buffers end
        // with each pass while their bindings survive sqlite3_reset, so SQLite is told to copy
        // those.
        sqlite3_bind_text(insert, 1, "01", 2, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, supplier.constData(), int(supplier.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, day.constData(), int(day.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 4, row.cells[3].toDouble());
        sqlite3_step(insert);
        // A stepped statement must be reset before new values can be bound to it.
        sqlite3_reset(insert);
      }
      sqlite3_finalize(insert);
      sqlite3_exec(sql, "COMMIT", nullptr, nullptr, nullptr);
      // Taken after COMMIT, since the cost of making the rows durable belongs to the floor.
      figures["SQL alone"].push_back(Ms(Clock::now() - s));
      sqlite3_close(sql);
    }
  }

  std::printf("%-18s %12s %12s\n", "", "best ms", "median ms");
  // These names must match the keys used in the loop; operator[] would quietly create an empty
  // list for any other.
  for (const char* name : {"import from XLSX", "import from CSV", "change set alone", "SQL alone"})
    std::printf("%-18s %12.1f %12.1f\n", name, Best(figures[name]), Median(figures[name]));
  // The slower format's median stands for the import. At 600 ms against 400 ms for the change set
  // alone, the ratio printed is 1.50.
  const double worst =
      std::max(Median(figures["import from XLSX"]), Median(figures["import from CSV"]));
  std::printf("\nimport median / change set alone: %.2f; / SQL alone: %.1f\n",
              worst / Median(figures["change set alone"]), worst / Median(figures["SQL alone"]));
  // The goal is only reported: missing it leaves the exit code at 0.
  std::printf("goal: %d lines from the file to stored in under 2000 ms: %s (%.0f ms)\n", lines,
              worst < 2000 ? "met" : "NOT met", worst);
  // The form closes and its events run while the dialogs, the database and the server are still
  // there.
  form.close();
  QApplication::processEvents();
  ps::SetDialogs(nullptr);
  ps::CloseDBGeral();
  return 0;
}
