#include "host/TfrmPrincipal.h"

#include "host/TModuleLoader.h"
#include "net/Session.h"
#include "screens/TApplication.h"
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
  ShowSession();

  Application().SetMainForm(this, mdiArea_);
}

TfrmPrincipal::~TfrmPrincipal() {
  if (Application().MainForm() == this) Application().SetMainForm(nullptr, nullptr);
}

void TfrmPrincipal::OpenScreen(const QString& exportName) {
  GuardCall([&] { module_.Call(exportName); });
}

QString TfrmPrincipal::EnterScope(const QString& company, const QString& month) {
  QWidget* screen = nullptr;
  for (QMdiSubWindow* frame : mdiArea_->subWindowList())
    if (frame->widget() && frame->widget()->objectName() == QLatin1String("frmPrevSaida"))
      screen = frame->widget();
  auto* companyEdit = screen ? screen->findChild<TEdit*>(QStringLiteral("medCdEmpresa")) : nullptr;
  auto* monthEdit = screen ? screen->findChild<TEdit*>(QStringLiteral("depMes")) : nullptr;
  auto* list = screen ? screen->findChild<QWidget*>(QStringLiteral("dbgPadrao")) : nullptr;
  if (!companyEdit || !monthEdit || !list)
    return QStringLiteral("A tela Previsão de Saída não está aberta.");
  QApplication::setActiveWindow(this);
  // The screen's own enter and exit handlers check and load, as when a person types.
  const auto focus = [](QWidget* w) {
    w->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
  };
  focus(companyEdit);
  companyEdit->SetText(company);
  focus(monthEdit);
  monthEdit->SetText(QStringLiteral("01/") + month);
  focus(list);
  return {};
}

void TfrmPrincipal::ShowSession() {
  const TSession& s = TSession::Instance();
  session_->setText(s.loggedIn()
                        ? QStringLiteral("Operador: %1  |  Servidor: %2:%3")
                              .arg(s.operatorName, WebURL())
                              .arg(WebPort())
                        : QStringLiteral("Sem login  |  Servidor: %1:%2").arg(WebURL()).arg(WebPort()));
}

}  // namespace ps::host
