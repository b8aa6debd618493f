// Life of the module's screens, through the shared library as the host loads it.

#include "DemoServer.h"

#include "Cli_tsr01300/TfrmPrevSaida.h"
#include "Cli_tsr01301/TfrmRelPrevSaida.h"
#include "ScriptedDialogs.h"
#include "common/Exceptions.h"
#include "db/Database.h"
#include "host/TModuleLoader.h"
#include "host/TfrmPrincipal.h"
#include "screens/TApplication.h"
#include "screens/TPackages.h"

#include <QApplication>
#include <QCursor>
#include <QDate>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using Cli_tsr01300::TfrmPrevSaida;
using Cli_tsr01301::TfrmRelPrevSaida;

namespace {

constexpr const char* kCriaPrevSaida = "Cli_tsr01300.CriaPrevSaida";
constexpr const char* kCriaRelPrevSaida = "Cli_tsr01301.CriaRelPrevSaida";

// The test does not link the module, so its classes are recognised by their meta-object
// names, which is also how the host tells them apart.
template <class T>
T* As(QWidget* widget, const char* className) {
  // The cast is checked by name because qobject_cast would need the class's static meta-object at
  // link time, which this test does not have. A null widget or another class gives nullptr, so
  // callers can pass whatever the MDI area or the modal stack holds.
  return widget && widget->inherits(className) ? static_cast<T*>(widget) : nullptr;
}

// processEvents() alone does not carry out deleteLater() requests, so the DeferredDelete events
// are sent by type first. The null receiver means every object in the application.
void FlushDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

// Server, login and loaded module last for the whole suite, while dialogs and main window are
// renewed for each test. The module's flags and texts therefore live on from test to test, and a
// test that writes them by hand must put them back.
class ModuleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new pstest::TDemoServer;
    // Login answers with an error text, so an empty string is success.
    ASSERT_EQ(ps::Login(QStringLiteral("demo"), server_->password()), QString());
    loader_ = new ps::host::TModuleLoader;
    loader_->Load(QStringLiteral(PS_MODULE_FILE));
  }
  static void TearDownTestSuite() {
    // Taken down in the reverse order of creation. The pointers go back to null because
    // OpeningFunction inherits these statics, and its own suite runs the same set-up and tear-down
    // again.
    delete loader_;
    loader_ = nullptr;
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    // The double goes in before the window exists, so an error raised by a screen is recorded for
    // the test to read instead of waiting for a user's click.
    dialogs_ = ps::ScriptedDialogs::Install();
    main_ = std::make_unique<ps::host::TfrmPrincipal>(*loader_);
    main_->resize(1280, 800);
    main_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main_.get()));
  }

  // Needs a main window: a test that resets main_ has to create another before it ends.
  void TearDown() override {
    // Screens are closed as a user would close them, so their flags come back to false.
    for (QMdiSubWindow* w : main_->MdiArea()->subWindowList()) w->close();
    // The closed screens are freed here, while the main window that held them still exists.
    FlushDeletes();
    main_.reset();
    // The override cursor belongs to the application, not to a window, so one left behind by a
    // screen would carry over into the next test.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }

  ps::TPackageInfoTable& Table() { return loader_->Table(); }
  // An exported variable, as the host reaches it.
  template <class T>
  T& Var(const char* name) {
    // Finds exported variables only. T must be the type the module declares, since the cast from
    // void* checks nothing.
    void* address = Table().FindVariable(QLatin1String(name));
    EXPECT_NE(address, nullptr) << name;
    return *static_cast<T*>(address);
  }
  // Any listed variable, private ones included: the table inspected as a whole.
  template <class T>
  T& Listed(const char* name) {
    // Wrapping both names in QLatin1String compares their characters; comparing the bare const
    // char* values would compare addresses.
    for (const ps::TPackageVariable& v : Table().Variables)
      if (QLatin1String(v.Name) == QLatin1String(name)) return *static_cast<T*>(v.Address);
    ADD_FAILURE() << name << " is not listed";
    // The function returns a reference, so something must stand behind it even after the failure
    // is recorded. There is one such object per T, shared by all failed lookups.
    static T none{};
    return none;
  }
  // The flags come back as references to the module's live variables, so tests can read them after
  // a call and also set them. The screen pointers are copies and must be fetched again once a
  // screen has been reopened.
  bool& PrevSaidaCriado() { return Var<bool>("Cli_tsr01300.boIdCriado"); }
  TfrmPrevSaida* PrevSaida() { return Var<TfrmPrevSaida*>("Cli_tsr01300.frmPrevSaida"); }
  bool& RelCriado() { return Var<bool>("Cli_tsr01301.boIdCriado"); }
  TfrmRelPrevSaida* Rel() { return Var<TfrmRelPrevSaida*>("Cli_tsr01301.frmRelPrevSaida"); }

  // Counts the windows really present in the MDI area. The module's own pointer names one screen
  // at most and could not reveal a second.
  QList<TfrmPrevSaida*> OpenScreens() {
    QList<TfrmPrevSaida*> screens;
    for (QMdiSubWindow* w : main_->MdiArea()->subWindowList())
      if (auto* f = As<TfrmPrevSaida>(w->widget(), "Cli_tsr01300::TfrmPrevSaida")) screens << f;
    return screens;
  }

  static pstest::TDemoServer* server_;
  static ps::host::TModuleLoader* loader_;
  std::shared_ptr<ps::ScriptedDialogs> dialogs_;
  std::unique_ptr<ps::host::TfrmPrincipal> main_;
};

pstest::TDemoServer* ModuleTest::server_ = nullptr;
ps::host::TModuleLoader* ModuleTest::loader_ = nullptr;

TEST_F(ModuleTest, ExportsAreFoundByTheirUnitQualifiedNamesAndIniProcByItsPlainName) {
  QLibrary library(QStringLiteral(PS_MODULE_FILE));  // the host's handle, shared
  ASSERT_TRUE(library.load());
  // The symbols follow the Itanium C++ name mangling, where each identifier is preceded by its
  // length: _ZN12Cli_tsr0130013CriaPrevSaidaEv is the 12 characters of Cli_tsr01300, the 13 of
  // CriaPrevSaida, then v for no parameters. Renaming a unit or function, or giving it a
  // parameter, changes the string here.
  struct {
    const char* exportName;
    const char* symbol;  // what the linker exports under that name
  } cases[] = {
      {"IniProc", "IniProc"},
      {kCriaPrevSaida, "_ZN12Cli_tsr0130013CriaPrevSaidaEv"},
      {kCriaRelPrevSaida, "_ZN12Cli_tsr0130116CriaRelPrevSaidaEv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exportName);
    ps::TPackageProc proc = Table().FindExport(QLatin1String(c.exportName));
    ASSERT_NE(proc, nullptr);
    // Equal addresses show that the table entry and the linker's symbol are the same function, not
    // two of the same name.
    EXPECT_EQ(reinterpret_cast<void*>(proc), reinterpret_cast<void*>(library.resolve(c.symbol)));
  }
  // The bare name must fail both ways: the table wants the unit in front, and the linker knows
  // only the mangled form.
  EXPECT_EQ(Table().FindExport(QStringLiteral("CriaPrevSaida")), nullptr);
  EXPECT_EQ(library.resolve("CriaPrevSaida"), nullptr);
}

TEST_F(ModuleTest, UnitTableRunsTheReportUnitFirstAndEachUnitOnce) {
  // Fatal on purpose, as the next two lines index the list. The order is part of the check:
  // Cli_tsr01301 comes before Cli_tsr01300.
  ASSERT_EQ(Table().Units.size(), 2u);
  EXPECT_STREQ(Table().Units[0].Name, "Cli_tsr01301");
  EXPECT_STREQ(Table().Units[1].Name, "Cli_tsr01300");
  for (const ps::TPackageUnit& unit : Table().Units) EXPECT_EQ(unit.RunCount, 1) << unit.Name;

  // A second Initialize counts but runs no initialization: the flag set meanwhile stays.
  auto initialize = reinterpret_cast<ps::TPackageProc>(
      QLibrary(QStringLiteral(PS_MODULE_FILE)).resolve(ps::kInitializeName));
  // The temporary QLibrary may go at once: its destructor does not unload the library, and loader_
  // keeps the module in memory.
  auto finalize = reinterpret_cast<ps::TPackageProc>(
      QLibrary(QStringLiteral(PS_MODULE_FILE)).resolve(ps::kFinalizeName));
  ASSERT_TRUE(initialize && finalize);
  RelCriado() = true;
  initialize();
  EXPECT_TRUE(RelCriado());
  for (const ps::TPackageUnit& unit : Table().Units) EXPECT_EQ(unit.RunCount, 2) << unit.Name;
  // Balances the extra initialize(): the count goes from 2 to 1, so the module stays initialized
  // for the tests that follow.
  finalize();
  for (const ps::TPackageUnit& unit : Table().Units) EXPECT_EQ(unit.RunCount, 1) << unit.Name;
  // No report screen was opened here, so no closing will clear the flag.
  RelCriado() = false;
}

TEST_F(ModuleTest, FinalizationEmptiesTheRememberedKeysAndThePickedSuppliers) {
  const char* texts[] = {"Cli_tsr01300.stCdEmpresa", "Cli_tsr01300.stCdForneced",
                         "Cli_tsr01300.stDtPrevSaida", "Cli_tsr01301.stForn"};
  // Written through Listed because Var would not find the first three names.
  for (const char* name : texts) Listed<QString>(name) = QStringLiteral("01");
  // The remembered row keys are the unit's own: listed, not reachable by name.
  for (const char* name :
       {"Cli_tsr01300.stCdEmpresa", "Cli_tsr01300.stCdForneced", "Cli_tsr01300.stDtPrevSaida"})
    EXPECT_EQ(Table().FindVariable(QLatin1String(name)), nullptr) << name;
  QLibrary library(QStringLiteral(PS_MODULE_FILE));
  auto initialize = reinterpret_cast<ps::TPackageProc>(library.resolve(ps::kInitializeName));
  auto finalize = reinterpret_cast<ps::TPackageProc>(library.resolve(ps::kFinalizeName));
  // The count stands at 1 after loading, so this single call brings it to 0 and the finalization
  // really runs, unlike the balanced pair in the test above.
  finalize();
  for (const char* name : texts) EXPECT_EQ(Listed<QString>(name), QString()) << name;
  for (const ps::TPackageUnit& unit : Table().Units) EXPECT_EQ(unit.RunCount, 0) << unit.Name;
  // Brings the shared module back into use; without it later tests would work on a finalized one.
  initialize();
  EXPECT_FALSE(PrevSaidaCriado());
  EXPECT_FALSE(RelCriado());
}

TEST_F(ModuleTest, ModuleIsRegisteredWhileLoadedAndIsItsOwnResourceModule) {
  // Registered modules are compared by absolute path, so the path given by the build is made
  // absolute first.
  const QString file = QFileInfo(QStringLiteral(PS_MODULE_FILE)).absoluteFilePath();
  const ps::TLibModule* found = nullptr;
  for (const ps::TLibModule* m : ps::LoadedModules())
    if (m->FileName == file) found = m;
  ASSERT_NE(found, nullptr);
  EXPECT_NE(found->Instance, nullptr);
  EXPECT_TRUE(found->OwnResource());
}

// The parameter is the exported name to call. Both names go through identical expectations, which
// is what shows that they open the same screen.
class OpeningFunction : public ModuleTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(OpeningFunction, OpensOneMaintenanceScreenInsideTheMainWindow) {
  loader_->Call(QLatin1String(GetParam()));
  ASSERT_TRUE(PrevSaidaCriado());
  ASSERT_EQ(OpenScreens().size(), 1);
  TfrmPrevSaida* screen = OpenScreens().first();
  EXPECT_EQ(screen, PrevSaida());
  EXPECT_EQ(screen->objectName(), QStringLiteral("frmPrevSaida"));
  EXPECT_EQ(screen->Caption(), QStringLiteral("Previsão de Saída"));
  EXPECT_EQ(screen->lblCodTela->Caption(), QStringLiteral("TSR01300"));
  EXPECT_EQ(screen->HelpContext, 10201300);
  EXPECT_EQ(screen->pgcPadrao->ActivePage(), screen->tshFolhaDados);
  EXPECT_EQ(main_->MdiArea()->activeSubWindow(), screen->MdiSubWindow());
  EXPECT_TRUE(screen->isVisible());
  // At its design size, which the MDI area has room for: nothing of its header is cut.
  EXPECT_EQ(screen->size(), QSize(ps::DesignToPixels(screen->font(), 800), 520));
  EXPECT_GE(screen->lblCodTela->width(), screen->lblCodTela->sizeHint().width());
  EXPECT_EQ(screen->netPrevSaida.ServerName, QStringLiteral("TSR01300.rdmPrevSaida"));
  EXPECT_TRUE(screen->netPrevSaida.Connected());
  EXPECT_EQ(screen->netPrevSaida.Port, server_->port());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // Either function again: the same screen, nothing new.
  loader_->Call(QStringLiteral("IniProc"));
  loader_->Call(QLatin1String(kCriaPrevSaida));
  EXPECT_EQ(OpenScreens().size(), 1);
  EXPECT_EQ(OpenScreens().first(), screen);
  EXPECT_TRUE(dialogs_->Errors().empty());
}

// Test names end in the position in this list: /0 is IniProc, /1 is CriaPrevSaida.
INSTANTIATE_TEST_SUITE_P(Entry, OpeningFunction, ::testing::Values("IniProc", kCriaPrevSaida));

TEST_F(ModuleTest, SecondCallBringsAMinimizedOrMaximizedScreenBackToNormal) {
  loader_->Call(QLatin1String(kCriaPrevSaida));
  TfrmPrevSaida* screen = PrevSaida();
  for (ps::TWindowState state : {ps::TWindowState::wsMinimized, ps::TWindowState::wsMaximized}) {
    ps::SetWindowState(*screen, state);
    QApplication::processEvents();
    // Makes sure the state was really reached, otherwise the wsNormal check below would pass
    // without the call having done anything.
    ASSERT_EQ(ps::WindowState(*screen), state);
    loader_->Call(QLatin1String(kCriaPrevSaida));
    QApplication::processEvents();
    EXPECT_EQ(ps::WindowState(*screen), ps::TWindowState::wsNormal);
    // The same pointer as before: the screen was restored, not replaced.
    EXPECT_EQ(PrevSaida(), screen);
  }
}

TEST_F(ModuleTest, ClosingClearsTheFlagReleasesTheScreenAndTheNextCallConnectsAFreshOne) {
  loader_->Call(QLatin1String(kCriaPrevSaida));
  // A QPointer turns null when its object is destroyed, so it can tell a screen that is closed but
  // still in memory from one that is gone.
  QPointer<TfrmPrevSaida> first(PrevSaida());
  ASSERT_TRUE(first->netPrevSaida.Connected());
  // A scope typed into the header, as a clerk types it.
  first->depMes->setFocus(Qt::OtherFocusReason);
  // Only the eight digits are typed; the field supplies the slashes, so 15032024 reads 15/03/2024.
  QTest::keyClicks(first->depMes, QStringLiteral("15032024"));
  first->medCdEmpresa->setFocus(Qt::OtherFocusReason);
  QTest::keyClicks(first->medCdEmpresa, QStringLiteral("01"));
  ASSERT_EQ(first->medCdEmpresa->Text(), QStringLiteral("01"));
  ASSERT_EQ(first->depMes->Text(), QStringLiteral("15/03/2024"));

  first->MdiSubWindow()->close();
  EXPECT_FALSE(PrevSaidaCriado());
  ASSERT_TRUE(first);  // released, freed once control is back in the event loop
  // The connection is dropped by the closing itself, before the object is destroyed.
  EXPECT_FALSE(first->netPrevSaida.Connected());
  FlushDeletes();
  EXPECT_TRUE(first.isNull());
  EXPECT_TRUE(main_->MdiArea()->subWindowList().isEmpty());

  loader_->Call(QLatin1String(kCriaPrevSaida));
  ASSERT_TRUE(PrevSaidaCriado());
  ASSERT_EQ(OpenScreens().size(), 1);
  TfrmPrevSaida* next = PrevSaida();
  EXPECT_TRUE(next->netPrevSaida.Connected());
  // Nothing of the closed screen survives: the header starts empty, nothing is read.
  EXPECT_EQ(next->medCdEmpresa->Text(), QString());
  EXPECT_EQ(next->edtNmEmpresa->text(), QString());
  EXPECT_EQ(next->depMes->Text(), QString());
  EXPECT_FALSE(next->cdsFornForn.Active());
  EXPECT_FALSE(next->cdsDataData.Active());
}

TEST_F(ModuleTest, FailedCreationLeavesNoBusyCursorNoFlagAndTheNextCallTriesAgain) {
  // With the main window gone there is nowhere to put an MDI child.
  main_.reset();
  // The exception has to leave the shared library and arrive here as the type this test knows.
  EXPECT_THROW(loader_->Call(QLatin1String(kCriaPrevSaida)), ps::EPsError);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(PrevSaidaCriado());
  // No half-made form may stay in the application's list after the failure.
  EXPECT_TRUE(ps::Application().Forms().empty());

  // Through the host's menu the same failure is shown to the user.
  main_ = std::make_unique<ps::host::TfrmPrincipal>(*loader_);
  // The new window and its menu exist, but the application is told it has no main form, which
  // repeats the failure by way of the menu. Here the error must end in a dialog, as nothing around
  // trigger() catches an exception.
  ps::Application().SetMainForm(nullptr, nullptr);
  main_->PrevSaidaAction()->trigger();
  ASSERT_EQ(dialogs_->Errors().size(), 1);
  EXPECT_TRUE(dialogs_->Errors().front().contains(QStringLiteral("janela principal")));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // With the main form registered again the same menu action succeeds, so the earlier failure left
  // nothing that blocks a retry.
  ps::Application().SetMainForm(main_.get(), main_->MdiArea());
  main_->PrevSaidaAction()->trigger();
  EXPECT_TRUE(PrevSaidaCriado());
  EXPECT_EQ(OpenScreens().size(), 1);
}

TEST_F(ModuleTest, ReportScreenCallReturnsOnlyAfterTheScreenHasBeenClosed) {
  // The second round shows that closing the report screen leaves the module ready to open it
  // again.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // A leftover selection is planted so that the check for an empty stForn inside the open screen
    // means something.
    Var<QString>("Cli_tsr01301.stForn") = QStringLiteral("'S1','S2'");
    bool sawOpen = false;
    QPointer<TfrmRelPrevSaida> seen;
    // Queued before the call because the call does not return while the screen is open; the timer
    // fires inside the modal event loop. A fatal assertion in the lambda leaves only the lambda,
    // and sawOpen then stays false, which the check after the call reports.
    QTimer::singleShot(0, [&] {
      auto* modal =
          As<TfrmRelPrevSaida>(QApplication::activeModalWidget(), "Cli_tsr01301::TfrmRelPrevSaida");
      ASSERT_NE(modal, nullptr);
      seen = modal;
      sawOpen = RelCriado() && Rel() == modal && modal->isVisible();
      EXPECT_EQ(modal->objectName(), QStringLiteral("frmRelPrevSaida"));
      EXPECT_EQ(modal->Caption(), QStringLiteral("Previsão de Saída"));
      EXPECT_EQ(modal->lblCodTela->Caption(), QStringLiteral("TSR01301"));
      EXPECT_EQ(modal->lblCodRel->Caption(), QStringLiteral("TSR013"));
      // A new report screen starts with no picked suppliers.
      EXPECT_EQ(Var<QString>("Cli_tsr01301.stForn"), QString());
      // The user works with the ordinary cursor meanwhile.
      ASSERT_NE(QApplication::overrideCursor(), nullptr);
      EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::ArrowCursor);
      // Ends the modal loop and so lets the Call below return.
      modal->close();
    });
    loader_->Call(QLatin1String(kCriaRelPrevSaida));
    EXPECT_TRUE(sawOpen);
    EXPECT_FALSE(RelCriado());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    FlushDeletes();
    EXPECT_TRUE(seen.isNull());
  }
}

// The host's scope and view options go through the screen as a clerk's keys and menu picks:
// the month typed into the header, then the date-first view picked from the menu, which reads
// its list; picking the supplier-first view again brings that list back.
TEST_F(ModuleTest, HostEntersTheScopeAndPicksEitherViewFromTheScreensMenu) {
  // With no screen open the host answers with a message and opens nothing by itself.
  EXPECT_EQ(main_->ShowView(QStringLiteral("data")),
            QStringLiteral("A tela Previsão de Saída não está aberta."));
  // The fixture does not open this connection, so the test closes it itself on its last line.
  ps::OpenDBGeral(server_->url());
  main_->OpenScreen(QLatin1String(kCriaPrevSaida));
  TfrmPrevSaida* screen = PrevSaida();
  ASSERT_NE(screen, nullptr);
  // The row counts below rely on the demo data having entries for company 01 in the current month.
  const QString month = QDate::currentDate().toString(QStringLiteral("MM/yyyy"));
  ASSERT_EQ(main_->EnterScope(QStringLiteral("01"), month), QString());
  ASSERT_TRUE(screen->cdsFornForn.Active());
  ASSERT_GT(screen->cdsFornForn.RecordCount(), 0);
  EXPECT_EQ(screen->pgcPadrao->ActivePage(), screen->tshFolhaDados);

  EXPECT_EQ(main_->ShowView(QStringLiteral("data")), QString());
  // The sheet names do not tell the views apart: tshFormulario holds the date-first view,
  // tshFolhaDados the supplier-first one.
  EXPECT_EQ(screen->pgcPadrao->ActivePage(), screen->tshFormulario);
  EXPECT_TRUE(screen->mnuFormulario->Checked());
  EXPECT_FALSE(screen->mnuFolhaDados->Checked());
  ASSERT_TRUE(screen->cdsDataData.Active());
  EXPECT_GT(screen->cdsDataData.RecordCount(), 0);
  // The suppliers' list that belongs to the date-first view must be filled too, not just the list
  // of dates.
  EXPECT_GT(screen->cdsDataForn.RecordCount(), 0);

  EXPECT_EQ(main_->ShowView(QStringLiteral("fornecedor")), QString());
  EXPECT_EQ(screen->pgcPadrao->ActivePage(), screen->tshFolhaDados);
  EXPECT_TRUE(screen->mnuFolhaDados->Checked());
  EXPECT_GT(screen->cdsFornForn.RecordCount(), 0);
  EXPECT_TRUE(dialogs_->Errors().empty()) << dialogs_->Errors().join(' ').toStdString();
  ps::CloseDBGeral();
}

TEST_F(ModuleTest, HostMenuOpensBothScreens) {
  // Has to be queued before the report action, since trigger() does not come back until that
  // screen is closed. The maintenance screen opened afterwards is not modal and needs no such
  // help.
  QTimer::singleShot(0, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
  main_->RelPrevSaidaAction()->trigger();
  EXPECT_FALSE(RelCriado());
  main_->PrevSaidaAction()->trigger();
  EXPECT_EQ(OpenScreens().size(), 1);
  EXPECT_TRUE(dialogs_->Errors().empty());
}

}  // namespace
