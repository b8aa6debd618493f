/*
 * Builds the main window and lets commands work the maintenance screen as a person would. Menu
 * actions call the module's entry functions by name, and the window registers itself and its MDI
 * area with the application object. The scripted methods look the open screen up afresh on each
 * call, find its controls by object name and return an empty string once the input was delivered,
 * or a message when something was not found.
 */
#include "host/TfrmPrincipal.h"

#include "host/TModuleLoader.h"
#include "net/Session.h"
#include "screens/TApplication.h"
#include "ui/Buttons.h"
#include "ui/Guard.h"
#include "ui/StdCtrls.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>

namespace ps::host {

// Keeps only a reference to the module loader, which must therefore outlive every call to
// OpenScreen. The widgets and actions are owned through Qt's parent tree.
TfrmPrincipal::TfrmPrincipal(TModuleLoader& module, QWidget* parent)
    : QMainWindow(parent), module_(module) {
  setObjectName(QStringLiteral("frmPrincipal"));
  setWindowTitle(QStringLiteral("Sistema Financeiro - Contas a Pagar"));
  mdiArea_ = new QMdiArea(this);
  mdiArea_->setObjectName(QStringLiteral("mdiPrincipal"));
  mdiArea_->setAccessibleName(QStringLiteral("Área de telas"));
  setCentralWidget(mdiArea_);

  QMenu* screens = menuBar()->addMenu(QStringLiteral("&Contas a Pagar"));
  screens->setObjectName(QStringLiteral("mnuContasPagar"));
  prevSaida_ = screens->addAction(QStringLiteral("&Previsão de Saída"));
  prevSaida_->setObjectName(QStringLiteral("mnuPrevSaida"));
  connect(prevSaida_, &QAction::triggered, this,
          [this] { OpenScreen(QStringLiteral("Cli_tsr01300.CriaPrevSaida")); });
  relPrevSaida_ = screens->addAction(QStringLiteral("&Relatório de Previsão de Saída"));
  relPrevSaida_->setObjectName(QStringLiteral("mnuRelPrevSaida"));
  connect(relPrevSaida_, &QAction::triggered, this,
          [this] { OpenScreen(QStringLiteral("Cli_tsr01301.CriaRelPrevSaida")); });
  screens->addSeparator();
  QAction* quit = screens->addAction(QStringLiteral("&Sair"));
  quit->setObjectName(QStringLiteral("mnuSair"));
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(quit, &QAction::triggered, this, &QWidget::close);

  QMenu* windows = menuBar()->addMenu(QStringLiteral("&Janela"));
  windows->setObjectName(QStringLiteral("mnuJanela"));
  QAction* cascade = windows->addAction(QStringLiteral("&Cascata"));
  cascade->setObjectName(QStringLiteral("mnuCascata"));
  connect(cascade, &QAction::triggered, mdiArea_, &QMdiArea::cascadeSubWindows);
  QAction* tile = windows->addAction(QStringLiteral("&Lado a lado"));
  tile->setObjectName(QStringLiteral("mnuLadoALado"));
  connect(tile, &QAction::triggered, mdiArea_, &QMdiArea::tileSubWindows);

  session_ = new QLabel(this);
  session_->setObjectName(QStringLiteral("lblSessao"));
  statusBar()->addPermanentWidget(session_);
  // Needs session_ to exist already, as it writes straight into that label.
  ShowSession();

  Application().SetMainForm(this, mdiArea_);
}

TfrmPrincipal::~TfrmPrincipal() {
  // Clears the registration only while it still names this window, so that another main window
  // registered since then keeps its place.
  if (Application().MainForm() == this) Application().SetMainForm(nullptr, nullptr);
}

void TfrmPrincipal::OpenScreen(const QString& exportName) {
  GuardCall([&] { module_.Call(exportName); });
}

// Looks through the subwindows in creation order without stopping at the first match, so with
// several such screens open the newest one is returned. Null when there is none.
QWidget* TfrmPrincipal::PrevSaidaScreen() const {
  QWidget* screen = nullptr;
  for (QMdiSubWindow* frame : mdiArea_->subWindowList())
    if (frame->widget() && frame->widget()->objectName() == QLatin1String("frmPrevSaida"))
      screen = frame->widget();
  return screen;
}

// An empty result means only that the values were typed in. Whether the screen accepted them is
// not reported here, so a caller has to learn of a refused check some other way, as
// RunSheetCommand does from its dialogs' flag.
QString TfrmPrincipal::EnterScope(const QString& company, const QString& month) {
  QWidget* screen = PrevSaidaScreen();
  auto* companyEdit = screen ? screen->findChild<TEdit*>(QStringLiteral("medCdEmpresa")) : nullptr;
  auto* monthEdit = screen ? screen->findChild<TEdit*>(QStringLiteral("depMes")) : nullptr;
  auto* list = screen ? screen->findChild<QWidget*>(QStringLiteral("dbgPadrao")) : nullptr;
  if (!companyEdit || !monthEdit || !list)
    return QStringLiteral("A tela Previsão de Saída não está aberta.");
  // Qt delivers focus events only within the active window; without this the edits' enter and exit
  // handlers would not run.
  QApplication::setActiveWindow(this);
  // The screen's own enter and exit handlers check and load, as when a person types.
  const auto focus = [](QWidget* w) {
    w->setFocus(Qt::OtherFocusReason);
    // Lets the events queued by the focus change run before the next value is typed.
    QApplication::processEvents();
  };
  // The order matters: each edit gets the focus before its text, and moving on to the next control
  // is what makes it exit. The last move, to the list, is the one that leaves the month.
  focus(companyEdit);
  companyEdit->SetText(company);
  focus(monthEdit);
  // The edit takes a full date, so "05/2024" is entered as "01/05/2024".
  monthEdit->SetText(QStringLiteral("01/") + month);
  focus(list);
  return {};
}

QString TfrmPrincipal::ShowView(const QString& view) {
  QWidget* screen = PrevSaidaScreen();
  // Any value other than "data", an empty one included, picks mnuFolhaDados.
  const QString item = view == QLatin1String("data") ? QStringLiteral("mnuFormulario")
                                                     : QStringLiteral("mnuFolhaDados");
  auto* action = screen ? screen->findChild<TMenuItem*>(item) : nullptr;
  if (!action) return QStringLiteral("A tela Previsão de Saída não está aberta.");
  QApplication::setActiveWindow(this);
  // The screen's own handler checks the header and reads the view's list.
  action->Click();
  QApplication::processEvents();
  return {};
}

QString TfrmPrincipal::ShowChart() {
  return PickItem(QStringLiteral("mnuGrafico"));
}

// A missing item gives the same message as a missing screen. An empty result says that the item
// was clicked, not that its command succeeded.
QString TfrmPrincipal::PickItem(const QString& item) {
  QWidget* screen = PrevSaidaScreen();
  auto* action = screen ? screen->findChild<TMenuItem*>(item) : nullptr;
  if (!action) return QStringLiteral("A tela Previsão de Saída não está aberta.");
  action->Click();
  QApplication::processEvents();
  return {};
}

void TfrmPrincipal::ShowSession() {
  const TSession& s = TSession::Instance();
  const QString server = QStringLiteral("%1%2:%3")
                             .arg(s.settings.tls ? QStringLiteral("https://") : QString(), WebURL())
                             .arg(WebPort());
  session_->setText(
      s.loggedIn() ? QStringLiteral("Operador: %1  |  Servidor: %2").arg(s.operatorName, server)
                   : QStringLiteral("Sem login  |  Servidor: %1").arg(server));
}

}  // namespace ps::host
