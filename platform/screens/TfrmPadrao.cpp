// The base maintenance screen.

#include "screens/TfrmPadrao.h"

#include "screens/TApplication.h"
#include "screens/TScreenBars.h"
#include "ui/Guard.h"
#include "ui/VirtualKeys.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMdiSubWindow>
#include <QPrinter>

namespace ps {

// Assembles the maintenance screen and routes its events to virtual handlers; those of the sbt
// buttons are empty here and get their work from derived screens. Grid, navigator and name text
// share dtsPadrao, so they follow the same dataset. The two views can be switched by tab or by
// menu item, and both ways end in pgcPadraoChange, which sets the menu checks. The two
// TPrintDialog objects hold the same QPrinter through a shared pointer, so a setting changed
// through one is seen through the other.
TPrintDialog::TPrintDialog(std::shared_ptr<QPrinter> printer, QObject* parent, const QString& name)
    : QObject(parent), printer_(std::move(printer)) {
  setObjectName(name);
}

// Each entry is a key, a bar and the text: "Canc" is the key of the question about cancelling
// changes.
QStringList MensagensPadroes() {
  return {
      QStringLiteral("Canc|Deseja cancelar as alterações?"),
      QStringLiteral("Excl|Confirma a exclusão do registro?"),
  };
}

TfrmPadrao::TfrmPadrao(QWidget* parent)
    : TForm(parent),
      msgMensagensPadroes(QStringLiteral("msgMensagensPadroes"), MensagensPadroes()),
      printer_(std::make_shared<QPrinter>()) {
  setObjectName(QStringLiteral("frmPadrao"));
  const TScreenBars bars(*this, QStringLiteral("&Operação"), QStringLiteral("mnuOperacao"));
  QVBoxLayout* layout = bars.column;
  layout->setSpacing(0);
  mnuMenu = bars.menuBar;
  mnuOperacao = bars.menu;
  panMenu = bars.toolbar;
  // Bound late: the derived screen's override runs.
  const auto late = [this](void (TfrmPadrao::*handler)(QObject*)) -> TNotifyEvent {
    // Calling a virtual function through a member pointer picks the override at click time,
    // although the binding is made while only the base part of the screen exists.
    return [this, handler](QObject* sender) { (this->*handler)(sender); };
  };
  // The seven mirrored commands: "sbt<name>" on the toolbar, "mnu<name>" in the menu.
  const struct {
    const char* caption;
    const char* name;
    // References to the member pointers: the loop stores each created button and item in the
    // class's own fields through them.
    TSpeedButton*& button;
    TMenuItem*& item;
    void (TfrmPadrao::*handler)(QObject*);
  } mirrored[] = {
      {"&Incluir", "Incluir", sbtIncluir, mnuIncluir, &TfrmPadrao::sbtIncluirClick},
      {"&Alterar", "Alterar", sbtAlterar, mnuAlterar, &TfrmPadrao::sbtAlterarClick},
      {"&Excluir", "Excluir", sbtExcluir, mnuExcluir, &TfrmPadrao::sbtExcluirClick},
      {"C&onfirmar", "Confirmar", sbtConfirmar, mnuConfirmar, &TfrmPadrao::sbtConfirmarClick},
      {"&Cancelar", "Cancelar", sbtCancelar, mnuCancelar, &TfrmPadrao::sbtCancelarClick},
      {"&Verificar", "Verificar", sbtVerificar, mnuVerificar, &TfrmPadrao::sbtVerificarClick},
      {"&Procurar", "Procurar", sbtProcurar, mnuProcurar, &TfrmPadrao::sbtProcurarClick},
  };
  for (const auto& m : mirrored) {
    const QString name = QString::fromLatin1(m.name);
    // One call creates both halves of the command, so button and menu item come back together and
    // stay paired.
    const TCommand command = bars.Add({QString::fromLatin1(m.caption), QStringLiteral("mnu") + name,
                                       QStringLiteral("sbt") + name},
                                      late(m.handler));
    m.button = command.button;
    m.item = command.item;
  }
  // Imprimir has no menu item: the toolbar takes no focus, so it gets a key of its own.
  sbtImprimir = AddCommand(*this, nullptr, panMenu,
                           {QStringLiteral("Imprimir"), QString(), QStringLiteral("sbtImprimir"),
                            QKeySequence(Qt::CTRL | Qt::Key_P)},
                           late(&TfrmPadrao::sbtImprimirClick))
                    .button;
  // The stretch takes the free width and pushes the screen code to the right edge.
  bars.row->addStretch(1);
  lblCodTela = new TLabel(QString(), panMenu, QStringLiteral("lblCodTela"));
  lblCodTela->SetBold(true);
  bars.row->addWidget(lblCodTela);

  mnuOperacao->addSeparator();
  // The two view commands name no button, so they appear in the menu only and just the item is
  // kept.
  mnuFolhaDados = bars.Add({QStringLiteral("&Fornecedor/Data"), QStringLiteral("mnuFolhaDados")},
                           late(&TfrmPadrao::mnuFolhaDadosClick))
                      .item;
  mnuFormulario = bars.Add({QStringLiteral("&Data/Fornecedor"), QStringLiteral("mnuFormulario")},
                           late(&TfrmPadrao::mnuFormularioClick))
                      .item;
  // The page control does not exist yet, so the first checks are set by hand; they stand for
  // tshFolhaDados, the page added first below.
  mnuFolhaDados->SetChecked(true);
  mnuFormulario->SetChecked(false);

  clientLayout_ = new QVBoxLayout;
  clientLayout_->setContentsMargins(0, 0, 0, 0);
  // Added before the navigator panel, so whatever a derived screen puts in this column stays above
  // it; stretch 1 gives the column the spare height.
  layout->addLayout(clientLayout_, 1);
  pgcPadrao = new TPageControl(this, QStringLiteral("pgcPadrao"));
  pgcPadrao->setAccessibleName(QStringLiteral("Visões"));
  tshFolhaDados = pgcPadrao->AddPage(
      new TTabSheet(QStringLiteral("Fornecedor/Data"), nullptr, QStringLiteral("tshFolhaDados")));
  tshFormulario = pgcPadrao->AddPage(
      new TTabSheet(QStringLiteral("Data/Fornecedor"), nullptr, QStringLiteral("tshFormulario")));
  pgcPadrao->OnChange = Method(this, &TfrmPadrao::pgcPadraoChange);
  clientLayout_->addWidget(pgcPadrao, 1);

  auto* sheet = new QHBoxLayout(tshFolhaDados);
  sheet->setContentsMargins(2, 2, 2, 2);
  dbgPadrao = new TDBGrid(tshFolhaDados, QStringLiteral("dbgPadrao"));
  dbgPadrao->setAccessibleName(QStringLiteral("Lista principal"));
  dbgPadrao->SetDataSource(&dtsPadrao);
  dbgPadrao->OnKeyDown = Method(this, &TfrmPadrao::dbgPadraoKeyDown);
  // This policy makes Qt emit customContextMenuRequested, on which the popup below depends.
  dbgPadrao->setContextMenuPolicy(Qt::CustomContextMenu);
  // pmnNavegar is created further down; the lambda reads it through this only when the menu is
  // requested. For a scroll area the position is in viewport coordinates, hence the mapping
  // through viewport().
  connect(dbgPadrao, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { pmnNavegar->popup(dbgPadrao->viewport()->mapToGlobal(at)); });
  sheet->addWidget(dbgPadrao);

  panNavigator = new TPanel(this, QStringLiteral("panNavigator"));
  auto* nav = new QHBoxLayout(panNavigator);
  nav->setContentsMargins(4, 2, 4, 2);
  dbnPadrao = new TDBNavigator(panNavigator, QStringLiteral("dbnPadrao"));
  dbnPadrao->setAccessibleName(QStringLiteral("Navegação"));
  dbnPadrao->SetDataSource(&dtsPadrao);
  nav->addWidget(dbnPadrao);
  dbtNome = new TDBText(panNavigator, QStringLiteral("dbtNome"));
  dbtNome->SetDataSource(&dtsPadrao);
  nav->addWidget(dbtNome, 1);
  layout->addWidget(panNavigator);

  // The data layer sends nothing while a dataset or source is destroyed, so this never
  // runs on a half-destroyed screen.
  dtsPadrao.OnStateChange = [this](TDataSource& sender) { dtsPadraoStateChange(sender); };

  // Both dialogs are given printer_, which the initializer list has already created.
  prdImprimir = new TPrintDialog(printer_, this, QStringLiteral("prdImprimir"));
  psdConfigurar = new TPrintDialog(printer_, this, QStringLiteral("psdConfigurar"));

  pmnNavegar = new QMenu(this);
  pmnNavegar->setObjectName(QStringLiteral("pmnNavegar"));
  const struct {
    const char* caption;
    const char* name;
    void (TClientDataSet::*move)();
  } moves[] = {{"&Primeiro", "mnuPrimeiro", &TClientDataSet::First},
               {"&Anterior", "mnuAnterior", &TClientDataSet::Prior},
               {"Pró&ximo", "mnuProximo", &TClientDataSet::Next},
               {"Ú&ltimo", "mnuUltimo", &TClientDataSet::Last}};
  for (const auto& m : moves) {
    // fromUtf8, unlike the commands above, because "Pró&ximo" and "Ú&ltimo" hold accented letters
    // that fromLatin1 would turn into two characters each.
    QAction* action = pmnNavegar->addAction(QString::fromUtf8(m.caption));
    action->setObjectName(QLatin1String(m.name));
    connect(action, &QAction::triggered, this, [this, move = m.move] {
      // Qt does not support exceptions leaving a slot, so the move runs inside GuardCall.
      GuardCall([&] {
        // The dataset is looked up at each click, since a derived screen may attach it after
        // construction; with none, or a closed one, the item does nothing.
        if (TClientDataSet* data = dtsPadrao.DataSet(); data && data->Active()) (data->*move)();
      });
    });
  }

  OnCreate = Method(this, &TfrmPadrao::FormCreate);
  OnActivate = Method(this, &TfrmPadrao::FormActivate);
  OnClose = Method(this, &TfrmPadrao::FormClose);

  // Comes last, when all components and handlers are in place. It raises EPsError without a main
  // window, so construction then fails.
  Application().AddMdiChild(this);
}

TfrmPadrao::~TfrmPadrao() = default;

void TfrmPadrao::FormCreate(QObject*) {}
void TfrmPadrao::FormActivate(QObject*) {}
void TfrmPadrao::FormClose(QObject*, TCloseAction& Action) {
  Action = caFree;
}

void TfrmPadrao::sbtIncluirClick(QObject*) {}
void TfrmPadrao::sbtAlterarClick(QObject*) {}
void TfrmPadrao::sbtExcluirClick(QObject*) {}
void TfrmPadrao::sbtConfirmarClick(QObject*) {}
void TfrmPadrao::sbtCancelarClick(QObject*) {}
void TfrmPadrao::sbtVerificarClick(QObject*) {}
void TfrmPadrao::sbtProcurarClick(QObject*) {}
void TfrmPadrao::sbtImprimirClick(QObject*) {}
void TfrmPadrao::dtsPadraoStateChange(TDataSource&) {}

void TfrmPadrao::dbgPadraoKeyDown(QObject*, int& Key, TShiftState Shift) {
  // Tests only the Ctrl bit, so Ctrl+Shift+Delete matches as well, while Delete alone passes
  // through unchanged.
  if (Key == VK_DELETE && (Shift & ssCtrl)) {
    // Key is a reference: zeroing it tells the grid the key is used up. Done before Click, so it
    // holds even if the command raises an error.
    Key = 0;
    sbtExcluir->Click();
  }
}

// Derives both checks from the active page, so at most one is set; on a page added by a derived
// screen neither is.
void TfrmPadrao::pgcPadraoChange(QObject*) {
  TTabSheet* page = pgcPadrao->ActivePage();
  mnuFolhaDados->SetChecked(page == tshFolhaDados);
  mnuFormulario->SetChecked(page == tshFormulario);
}

void TfrmPadrao::ShowPage(TTabSheet* page) {
  // Choosing the view already shown must not run the page-change handler again.
  if (pgcPadrao->ActivePage() == page) return;
  pgcPadrao->SetActivePage(page);
  // Called directly after the page is set; being virtual, it runs the derived screen's version
  // too.
  pgcPadraoChange(pgcPadrao);
}

void TfrmPadrao::mnuFolhaDadosClick(QObject*) {
  ShowPage(tshFolhaDados);
}
void TfrmPadrao::mnuFormularioClick(QObject*) {
  ShowPage(tshFormulario);
}

}  // namespace ps
