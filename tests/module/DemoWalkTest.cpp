// A clerk's walk on the database that scripts/run.sh makes: prevsaida-server's init and demo
// (password on standard input), a prevsaida-server serving it on loopback, and the host's
// main window with the module loaded from its shared library, logged in as "demo". December
// of company 01 is copied to January, both months' totals are checked against the table,
// both are exported to XLSX and read back by openpyxl, and the history of the entry the demo
// changed twice is opened. Dialogs are the scripted double; everything else is real.

#include "ServerProcess.h"
#include "SheetReader.h"
#include "server/DbContext.h"
#include "server/DemoData.h"

#include "Cli_tsr01300/TfrmPrevSaida.h"
#include "ScriptedDialogs.h"
#include "common/DateUtils.h"
#include "db/Database.h"
#include "db/DbUrl.h"
#include "host/TModuleLoader.h"
#include "host/TfrmPrincipal.h"
#include "net/Session.h"

#include <QApplication>
#include <QDate>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>

using Cli_tsr01300::TfrmPrevSaida;

namespace {

// What the table holds of company 01 in a month: amount in cents by supplier and ISO day
// (std::string, so that a failure prints them).
using TMonth = std::map<std::pair<std::string, std::string>, qint64>;

qint64 Sum(const TMonth& month) {
  qint64 cents = 0;
  for (const auto& [key, amount] : month) cents += amount;
  return cents;
}

QString Reais(qint64 cents) {
  return QStringLiteral("R$ ") +
         QLocale(QLocale::Portuguese, QLocale::Brazil).toString(double(cents) / 100.0, 'f', 2);
}

QString AmountBR(double amount) {
  return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(amount, 'f', 2);
}

class DemoWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    url_ = QStringLiteral("sqlite:") + dir_.filePath(QStringLiteral("prevsaida.db"));
    // The run script's first run.
    const QStringList db{QStringLiteral("--database"), url_};
    const pstest::TRun init = pstest::RunServer(db + QStringList{QStringLiteral("init")});
    ASSERT_EQ(init.exitCode, 0) << init.err.toStdString();
    const pstest::TRun demo = pstest::RunServer(
        db + QStringList{QStringLiteral("demo"), QStringLiteral("--password-stdin")}, "pw-walk");
    ASSERT_EQ(demo.exitCode, 0) << demo.err.toStdString();
    demoOut_ = demo.out;
    server_ = std::make_unique<pstest::TServeProcess>(url_);
    ASSERT_GT(server_->port(), 0);

    // The host's start with --database URL --server 127.0.0.1 --port P --operator demo.
    ps::TSession::Instance().settings.host = QStringLiteral("127.0.0.1");
    ps::TSession::Instance().settings.port = server_->port();
    ps::OpenDBGeral(url_);
    ASSERT_EQ(ps::Login(QStringLiteral("demo"), QStringLiteral("pw-walk")), QString());
    dialogs_ = ps::ScriptedDialogs::Install();
    loader_ = std::make_unique<ps::host::TModuleLoader>();
    main_ = std::make_unique<ps::host::TfrmPrincipal>(*loader_);
    loader_->Load(QStringLiteral(PS_MODULE_FILE));
    main_->ShowSession();
    main_->resize(1180, 760);
    main_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main_.get()));
    ctx_ = std::make_unique<ps::server::TDbContext>(*ps::ParseDbUrl(url_));
  }

  void TearDown() override {
    if (main_)
      for (QMdiSubWindow* w : main_->MdiArea()->subWindowList()) w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    main_.reset();
    loader_.reset();
    ctx_.reset();
    ps::CloseDBGeral();
    ps::TSession::Instance().clear();
    ps::TSession::Instance().settings = ps::TSessionSettings{};
    ps::SetDialogs(nullptr);
  }

  TfrmPrevSaida* Screen() const {
    for (QMdiSubWindow* w : main_->MdiArea()->subWindowList())
      if (w->widget() && w->widget()->inherits("Cli_tsr01300::TfrmPrevSaida"))
        return static_cast<TfrmPrevSaida*>(w->widget());
    return nullptr;
  }

  TMonth Stored(const QDate& first) {
    TMonth month;
    ps::TDbRows& q = ctx_->Exec(
        QStringLiteral("SELECT CDFORNECED, DTPREVSAIDA, VRPREVSAIDA FROM PREVSAIDA WHERE "
                       "CDEMPRESA = '01' AND DTPREVSAIDA BETWEEN ? AND ?"),
        {first.toString(Qt::ISODate), first.addMonths(1).addDays(-1).toString(Qt::ISODate)});
    while (q.Next())
      month[{q.Value(0).toString().toStdString(), q.Value(1).toString().left(10).toStdString()}] =
          std::llround(q.Value(2).toDouble() * 100);
    q.Finish();
    return month;
  }

  // The clerk's key on the widget that has the focus.
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << "no focus for key " << key;
    QTest::keyClick(focus, key, modifiers);
    QApplication::processEvents();
  }

  // The month as the host's --company 01 --month MM/AAAA types it into the header.
  void Open(const QDate& month) {
    ASSERT_EQ(main_->EnterScope(QStringLiteral("01"), month.toString(QStringLiteral("MM/yyyy"))),
              QString());
    ASSERT_TRUE(dialogs_->Errors().isEmpty()) << dialogs_->LastError().toStdString();
  }

  // Both totals under the tabs of the Fornecedor/Data tab against the table.
  void ExpectTotals(const TMonth& stored, const std::string& where) {
    SCOPED_TRACE(where);
    TfrmPrevSaida* f = Screen();
    EXPECT_EQ(f->edtTotalMes->text(), Reais(Sum(stored)));
    const std::string supplier =
        f->cdsFornForn.FieldByName(Cli_tsr01300::kCdForneced).AsString().toStdString();
    qint64 cents = 0;
    for (const auto& [key, amount] : stored)
      if (key.first == supplier) cents += amount;
    EXPECT_GT(cents, 0) << supplier;
    EXPECT_EQ(f->edtTotalForn->text(), Reais(cents));
  }

  // Ctrl+E from the suppliers' list saves the month to file; both sheets are read back.
  void ExportAndRead(const QString& file, const TMonth& stored, const QDate& month) {
    SCOPED_TRACE(file.toStdString());
    Screen()->dbgPadrao->setFocus(Qt::OtherFocusReason);
    dialogs_->AnswerSaveFile(file);
    ASSERT_NO_FATAL_FAILURE(Key(Qt::Key_E, Qt::ControlModifier));
    ASSERT_TRUE(dialogs_->Errors().isEmpty()) << dialogs_->LastError().toStdString();
    const QJsonObject book = pstest::ReadSheet(QStringLiteral("xlsx"), file);
    for (const QString& name : {QStringLiteral("Por fornecedor"), QStringLiteral("Por data")}) {
      SCOPED_TRACE(name.toStdString());
      const QJsonObject sheet = pstest::SheetNamed(book, name);
      ASSERT_FALSE(sheet.isEmpty());
      EXPECT_EQ(pstest::CellAt(sheet, QStringLiteral("A3")).value("value").toString(),
                QStringLiteral("Mês: ") + month.toString(QStringLiteral("MM/yyyy")));
      // Header on row 5, then one row per entry, each a date cell and a number cell of the
      // table's amount, and the total row.
      const int last = 5 + int(stored.size());
      TMonth read;
      for (int r = 6; r <= last; ++r) {
        const auto cell = [&](char column) {
          return pstest::CellAt(sheet, QString(QLatin1Char(column)) + QString::number(r));
        };
        EXPECT_EQ(cell('A').value("value").toString(), "01") << r;
        EXPECT_TRUE(cell('E').value("is_date").toBool()) << r;
        EXPECT_EQ(cell('F').value("type").toString(), "n") << r;
        read[{cell('B').value("value").toString().toStdString(),
              cell('E').value("value").toString().left(10).toStdString()}] =
            std::llround(cell('F').value("value").toDouble() * 100);
      }
      EXPECT_EQ(read, stored);
      const QJsonObject total = pstest::CellAt(sheet, QStringLiteral("F%1").arg(last + 1));
      EXPECT_EQ(pstest::CellAt(sheet, QStringLiteral("A%1").arg(last + 1)).value("value"), "Total");
      EXPECT_EQ(std::llround(total.value("cached").toDouble() * 100), Sum(stored));
    }
  }

  QTemporaryDir dir_;
  QString url_;
  QString demoOut_;
  std::unique_ptr<pstest::TServeProcess> server_;
  std::unique_ptr<ps::server::TDbContext> ctx_;
  std::shared_ptr<ps::ScriptedDialogs> dialogs_;
  std::unique_ptr<ps::host::TModuleLoader> loader_;
  std::unique_ptr<ps::host::TfrmPrincipal> main_;
};

TEST_F(DemoWalk, DecemberCopiedToJanuaryTotalledExportedAndTheHistoryOfAnEntryChangedTwice) {
  const QDate december = ps::server::DemoDecember(QDate::currentDate());
  const QDate january = december.addMonths(1);
  const TMonth decemberStored = Stored(december);
  const TMonth januaryBefore = Stored(january);
  ASSERT_FALSE(decemberStored.empty());
  // What the copy should leave in January: what it had, and every December entry on the
  // same day (31 days both) unless January has that supplier on that day already.
  TMonth januaryWanted = januaryBefore;
  int copied = 0;
  for (const auto& [key, amount] : decemberStored) {
    const QDate day = QDate::fromString(QString::fromStdString(key.second), Qt::ISODate);
    const std::pair<std::string, std::string> moved{
        key.first, QDate(january.year(), 1, day.day()).toString(Qt::ISODate).toStdString()};
    if (januaryWanted.emplace(moved, amount).second) ++copied;
  }
  const int existing = int(decemberStored.size()) - copied;

  main_->OpenScreen(QStringLiteral("Cli_tsr01300.CriaPrevSaida"));
  TfrmPrevSaida* screen = Screen();
  ASSERT_NE(screen, nullptr);
  ASSERT_NO_FATAL_FAILURE(Open(december));
  std::set<std::string> suppliers;
  for (const auto& [key, amount] : decemberStored) suppliers.insert(key.first);
  EXPECT_EQ(screen->cdsFornForn.RecordCount(), int(suppliers.size()));
  ExpectTotals(decemberStored, "December as read");

  // Copiar mês (Ctrl+M): January is offered; every supplier.
  dialogs_->AnswerCopyMonth(january.toString(QStringLiteral("MM/yyyy")), true);
  ASSERT_NO_FATAL_FAILURE(Key(Qt::Key_M, Qt::ControlModifier));
  ASSERT_EQ(dialogs_->CopyMonthQueries().size(), 1u);
  EXPECT_EQ(dialogs_->CopyMonthQueries()[0].month, january.toString(QStringLiteral("MM/yyyy")));
  EXPECT_TRUE(dialogs_->Errors().isEmpty()) << dialogs_->LastError().toStdString();
  EXPECT_EQ(dialogs_->LastMessage(),
            QStringLiteral("%1 %2, %3 %4")
                .arg(copied)
                .arg(copied == 1 ? QStringLiteral("previsão copiada")
                                 : QStringLiteral("previsões copiadas"))
                .arg(existing)
                .arg(existing == 1 ? QStringLiteral("já existia") : QStringLiteral("já existiam")));
  EXPECT_EQ(Stored(january), januaryWanted);
  EXPECT_EQ(Stored(december), decemberStored);
  ExportAndRead(dir_.filePath(QStringLiteral("dezembro.xlsx")), decemberStored, december);

  ASSERT_NO_FATAL_FAILURE(Open(january));
  ExpectTotals(januaryWanted, "January after the copy");
  ExportAndRead(dir_.filePath(QStringLiteral("janeiro.xlsx")), januaryWanted, january);

  // Back in December, the first line shown (first supplier, its first date) is the entry
  // the demo changed twice, as the demo command says; Ctrl+H shows its three rows.
  ASSERT_NO_FATAL_FAILURE(Open(december));
  const QString name =
      screen->cdsFornForn.FieldByName(Cli_tsr01300::kNmRazSocForn).AsString().trimmed();
  const double day = screen->cdsFornData.FieldByName(Cli_tsr01300::kDtPrevSaida).AsFloat();
  const double shown = screen->cdsFornData.FieldByName(Cli_tsr01300::kVrPrevSaida).AsFloat();
  EXPECT_TRUE(demoOut_.contains(
      QStringLiteral("alterada duas vezes, para ver o histórico: empresa 01, %1, %2")
          .arg(name, ps::FormatDateBR(day))))
      << demoOut_.toStdString() << " / " << name.toStdString();
  screen->dbgFornData->setFocus(Qt::OtherFocusReason);
  ASSERT_NO_FATAL_FAILURE(Key(Qt::Key_H, Qt::ControlModifier));
  EXPECT_TRUE(dialogs_->Errors().isEmpty()) << dialogs_->LastError().toStdString();
  ASSERT_EQ(dialogs_->Tables().size(), 1u);
  const ps::TTableView& table = dialogs_->Tables().back();
  EXPECT_EQ(table.title,
            QStringLiteral("Histórico da previsão: %1, %2").arg(name, ps::FormatDateBR(day)));
  const double start = shown - 500;
  const QList<QStringList> rows{
      {"demo", "Inclusão", "-", AmountBR(start)},
      {"demo", "Alteração", AmountBR(start), AmountBR(start + 1000)},
      {"demo", "Alteração", AmountBR(start + 1000), AmountBR(shown)},
  };
  ASSERT_EQ(table.rows.size(), rows.size());
  for (qsizetype i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(table.rows[i].mid(1).join(QStringLiteral(" | ")).toStdString(),
              rows[i].join(QStringLiteral(" | ")).toStdString());
    EXPECT_TRUE(ps::ParseDateTimeBR(table.rows[i][0]).has_value())
        << table.rows[i][0].toStdString();
  }
  EXPECT_TRUE(dialogs_->Unexpected().empty());
}

}  // namespace
