// The report screen in a real X window, opened from the maintenance screen's Imprimir as the
// clerk opens it: its messages and the supplier picker are real modal windows over it, so
// the focus they take and give back goes through the window system.

#include "Cli_tsr01301/Cli_tsr01301.h"
#include "Cli_tsr01301/TfrmRelPrevSaida.h"
#include "ReportFixture.h"
#include "WindowFixture.h"
#include "common/StrUtils.h"
#include "report/TReportEngine.h"
#include "screens/ReportEngineInstance.h"
#include "screens/TApplication.h"
#include "ui/QtDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using Cli_tsr01301::TfrmRelPrevSaida;

namespace pstest {
namespace {

// The window test's dialogs with the real supplier picker, worked by the hand the test
// gives once the picker is the active window.
class TPickerDialogs : public TWindowDialogs {
 public:
  bool PesquisaLista(ps::TDataSource& source, const QString& keyField, const QString& title,
                     bool showFilter, QString& list) override {
    ++pickers;
    QTimer hands;
    hands.setInterval(10);
    QObject::connect(&hands, &QTimer::timeout, [this, &hands] {
      auto* picker = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!picker || picker->objectName() != QStringLiteral("dlgPesquisaLista") ||
          !HasTheKeyboard(picker))
        return;
      hands.stop();
      if (hand) hand(*picker);
    });
    hands.start();
    return ps::QtDialogs().PesquisaLista(source, keyField, title, showFilter, list);
  }
  std::function<void(QDialog&)> hand;
  int pickers = 0;
};

// The supplier's row of the picker.
int RowOf(QTableWidget& table, const QString& name) {
  for (int r = 0; r < table.rowCount(); ++r)
    for (int c = 0; c < table.columnCount(); ++c)
      if (table.item(r, c) && table.item(r, c)->text() == name) return r;
  return -1;
}

// Ticks the supplier's box with a click on it and presses OK with the mouse.
void TickByMouse(QDialog& picker, const QString& name) {
  auto* table = picker.findChild<QTableWidget*>(QStringLiteral("grdLista"));
  const int row = RowOf(*table, name);
  ASSERT_GE(row, 0) << name.toStdString();
  QStyleOptionViewItem option;
  option.initFrom(table->viewport());
  option.rect = table->visualRect(table->model()->index(row, 0));
  option.features |= QStyleOptionViewItem::HasCheckIndicator;
  const QRect box =
      table->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, table);
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, box.center());
  ASSERT_EQ(table->item(row, 0)->checkState(), Qt::Checked);
  auto* buttons = picker.findChild<QDialogButtonBox*>();
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
}

// Walks to the supplier's row with the arrows, ticks it with Space and confirms with Return.
void TickByKeys(QDialog& picker, const QString& name) {
  auto* table = picker.findChild<QTableWidget*>(QStringLiteral("grdLista"));
  const int row = RowOf(*table, name);
  ASSERT_GE(row, 0) << name.toStdString();
  ASSERT_TRUE(table->hasFocus());
  QTest::keyClick(table, Qt::Key_Home, Qt::ControlModifier);
  for (int r = 0; r < row; ++r) QTest::keyClick(table, Qt::Key_Down);
  QTest::keyClick(table, Qt::Key_Space);
  ASSERT_EQ(table->item(row, 0)->checkState(), Qt::Checked);
  QTest::keyClick(table, Qt::Key_Return);
}

// Each case is worked once with the mouse (clicks, message boxes closed with OK) and once
// with the keys (letters, Tab, Space, Return).
struct TWay {
  const char* name;
  bool byMouse;
};
constexpr TWay kWays[] = {{"by the mouse", true}, {"by the keys", false}};

class TReportWindowTest : public TWindowTest {
 protected:
  void SetUp() override {
    TWindowTest::SetUp();
    if (IsSkipped()) return;
    picker = std::make_shared<TPickerDialogs>();
    picker->form = form;
    windowDialogs = picker;
    dialogs = picker;
    ps::SetDialogs(picker);
    ASSERT_TRUE(reports.isValid());
    // The definition and the rows are the screens' server's (the build's shipped ones).
    ps::Application().UserReportsDir = reports.filePath(QStringLiteral("user"));
    auto engine = std::make_shared<ps::report::TReportEngine>();
    engine->SettingsFile = reports.filePath(QStringLiteral("relatorios.ini"));
    ps::SetReportEngine(engine);
  }
  void TearDown() override {
    if (!IsSkipped()) ps::SetReportEngine(nullptr);
    TWindowTest::TearDown();
  }

  // Imprimir on the maintenance screen opens the report screen modally; body works it
  // while it is up, and the screen is closed after.
  void OnReportScreen(const std::function<void(TfrmRelPrevSaida&)>& body) {
    bool ran = false;
    QTimer::singleShot(0, [&] {
      ASSERT_TRUE(QTest::qWaitFor(
          [] {
            auto* shown = qobject_cast<TfrmRelPrevSaida*>(QApplication::activeModalWidget());
            return shown && HasTheKeyboard(shown) && QApplication::focusWidget();
          },
          kWindowWaitMs))
          << "the report screen did not come up";
      QPointer<TfrmRelPrevSaida> shown(Cli_tsr01301::frmRelPrevSaida);
      ran = true;
      body(*shown);
      // Whatever is still up over it goes first, so the screen can be closed.
      for (int i = 0; i < 20 && shown && QApplication::activeModalWidget() != shown; ++i) {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        QApplication::processEvents();
      }
      if (shown) shown->close();
    });
    Press(form->sbtImprimir);
    Settle();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(Cli_tsr01301::boIdCriado);
  }

  // Waits for the screen to be the active window again, with no message or picker over it.
  static bool Uncovered(TfrmRelPrevSaida& screen) {
    return QTest::qWaitFor(
        [&] { return QApplication::activeModalWidget() == &screen && HasTheKeyboard(&screen); },
        kWindowWaitMs);
  }
  static QWidget* Focused() { return ps::TForm::ControlOf(QApplication::focusWidget()); }
  static std::string Name(QWidget* w) { return w ? w->objectName().toStdString() : "nothing"; }
  static std::string Texts(const QStringList& texts) { return texts.join(" | ").toStdString(); }

  // Visualizar, by its button or from the Relatório menu opened with its letter.
  static void Visualizar(TfrmRelPrevSaida& screen, bool byMouse) {
    if (byMouse) {
      QTest::mouseClick(screen.sbtPreview, Qt::LeftButton);
      return;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget(); }, kWindowWaitMs));
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_V);
  }
  // Clicks into a date edit and types the digits over what it had.
  static void TypeDate(ps::TDateEditPlus* edit, const QString& digits) {
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(6, edit->height() / 2));
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClicks(edit, digits);
    QApplication::processEvents();
  }

  std::shared_ptr<TPickerDialogs> picker;
  QTemporaryDir reports;
};

TEST_F(TReportWindowTest, AnUnreadableStartDateStopsACommandWithOneMessage) {
  for (const TWay& way : kWays) {
    SCOPED_TRACE(way.name);
    OnReportScreen([&](TfrmRelPrevSaida& screen) {
      TypeDate(screen.depDtFinal, QStringLiteral("31012027"));
      TypeDate(screen.depDtInicial, QStringLiteral("31022027"));
      ASSERT_EQ(Focused(), screen.depDtInicial);
      dialogs->ClearCalls();
      windowDialogs->dismissByMouse = way.byMouse;
      Visualizar(screen, way.byMouse);
      ASSERT_TRUE(Uncovered(screen)) << "a message is still up";
      QApplication::processEvents();
      EXPECT_EQ(Texts(dialogs->Errors()), "'31/02/2027' não é uma data válida.");
      EXPECT_EQ(Focused(), screen.depDtInicial) << Name(Focused());
      // One OK and the screen is the clerk's again: the date mended, the preview comes.
      dialogs->ClearCalls();
      const QString pdf = reports.filePath(QStringLiteral("visualizar.pdf"));
      dialogs->PreviewSaveAs(pdf);
      TypeDate(screen.depDtInicial, QStringLiteral("01012027"));
      Visualizar(screen, way.byMouse);
      ASSERT_TRUE(Uncovered(screen));
      EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
      EXPECT_EQ(dialogs->CountOf(ps::TDialogCall::PrintPreview), 1);
      EXPECT_TRUE(PdfText(pdf).contains(QStringLiteral("Período: 01/01/2027 a 31/01/2027")));
    });
  }
}

TEST_F(TReportWindowTest, ASupplierListPickedThroughItsButtonIsKeptAndPrinted) {
  for (const TWay& way : kWays) {
    SCOPED_TRACE(way.name);
    OnReportScreen([&](TfrmRelPrevSaida& screen) {
      TypeDate(screen.depDtInicial, QStringLiteral("01032024"));
      TypeDate(screen.depDtFinal, QStringLiteral("31032024"));
      dialogs->ClearCalls();
      windowDialogs->dismissByMouse = way.byMouse;
      picker->pickers = 0;
      bool pickerUp = false;
      picker->hand = [&](QDialog& dialog) {
        pickerUp = true;
        if (way.byMouse)
          TickByMouse(dialog, QStringLiteral("Beatriz Souza"));
        else
          TickByKeys(dialog, QStringLiteral("Beatriz Souza"));
      };
      if (way.byMouse) {
        QTest::mouseClick(screen.rbtLista, Qt::LeftButton, {}, QPoint(6, 6));
        ASSERT_TRUE(screen.btpLista->isEnabled());
        QTest::mouseClick(screen.btpLista, Qt::LeftButton);
      } else {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::AltModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen.btpLista->isEnabled(); }, kWindowWaitMs));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(Focused(), screen.btpLista);
        QTest::keyClick(screen.btpLista, Qt::Key_Space);
      }
      ASSERT_TRUE(Uncovered(screen));
      QApplication::processEvents();
      EXPECT_TRUE(pickerUp);
      EXPECT_EQ(picker->pickers, 1);
      EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
      EXPECT_EQ(Cli_tsr01301::stForn, ps::JoinKeyList({QStringLiteral("S2")}));
      EXPECT_EQ(Focused(), way.byMouse ? static_cast<QWidget*>(screen.rbtLista) : screen.btpLista)
          << Name(Focused());

      // The list holds as the focus leaves the group, and goes to the printer.
      const QString pdf = reports.filePath(QStringLiteral("imprimir.pdf"));
      dialogs->AcceptPrint(pdf);
      if (way.byMouse) {
        QTest::mouseClick(screen.depDtFinal, Qt::LeftButton, {}, QPoint(6, 6));
        QTest::mouseClick(screen.sbtPrint, Qt::LeftButton);
      } else {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::ControlModifier);
      }
      ASSERT_TRUE(Uncovered(screen));
      EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
      EXPECT_EQ(Focused(), way.byMouse ? screen.depDtFinal : screen.depDtInicial)
          << Name(Focused());
      EXPECT_EQ(Cli_tsr01301::stForn, ps::JoinKeyList({QStringLiteral("S2")}));
      const QString text = PdfText(pdf);
      EXPECT_TRUE(text.contains(QStringLiteral("Beatriz Souza"))) << text.toStdString();
      EXPECT_FALSE(text.contains(QStringLiteral("Alfa Comércio"))) << text.toStdString();
      EXPECT_FALSE(text.contains(QStringLiteral("Casa do Parafuso"))) << text.toStdString();
    });
  }
}

// The group's check belongs to the focus leaving it: a picker closed without a list lets
// the clerk stay, and the check runs once the focus really leaves, after the picker.
TEST_F(TReportWindowTest, TheSupplierCheckRunsWhenTheFocusLeavesTheGroupAfterThePicker) {
  OnReportScreen([&](TfrmRelPrevSaida& screen) {
    QTest::mouseClick(screen.rbtLista, Qt::LeftButton, {}, QPoint(6, 6));
    dialogs->ClearCalls();
    picker->hand = [](QDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); };
    QTest::mouseClick(screen.btpLista, Qt::LeftButton);
    ASSERT_TRUE(Uncovered(screen));
    QApplication::processEvents();
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
    EXPECT_EQ(Focused(), screen.rbtLista) << Name(Focused());
    // To the button: still inside the group.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
    EXPECT_EQ(Focused(), screen.btpLista) << Name(Focused());
    // On to the start date: out of it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(Uncovered(screen));
    QApplication::processEvents();
    EXPECT_EQ(Texts(dialogs->Errors()), "Fornecedor deve ser informado.");
    EXPECT_EQ(Focused(), screen.rbtLista) << Name(Focused());
  });
}

}  // namespace
}  // namespace pstest
