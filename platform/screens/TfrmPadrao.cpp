/*
 * Builds the common maintenance screen in its constructor and leaves the commands as empty virtual
 * handlers for derived screens. A command can start at a toolbar button, its menu mirror or a key,
 * but these routes all press the button, so the button's enabled state decides whether the handler
 * runs. Grid, navigator and name text share dtsPadrao and so follow one current row, which the
 * grid's context menu also moves. A tab switched by the user reaches pgcPadraoChange through
 * OnChange, while a view menu item gets there through ShowPage.
 */
#include "screens/TfrmPadrao.h"

#include "screens/TApplication.h"
#include "ui/Guard.h"
#include "ui/VirtualKeys.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QMdiSubWindow>
#include <QPrinter>

namespace ps {

// Holds a share of the printer, which must not be null because Printer() dereferences it.
TPrintDialog::TPrintDialog(std::shared_ptr<QPrinter> printer, QObject* parent,
                           const QString& name)
    : QObject(parent), printer_(std::move(printer)) {
  setObjectName(name);
}

// Each entry is the key, a bar and the text shown to the user.
QStringList MensagensPadroes() {
  return {
      QStringLiteral("Canc|Deseja cancelar as alterações?"),
      QStringLiteral("Excl|Confirma a exclusão do registro?"),
  };
}

// The order of the steps matters: AddButton needs panMenu with its layout, and AddMirror needs
// both mnuOperacao and the finished button.
TfrmPadrao::TfrmPadrao(QWidget* parent)
    : TForm(parent),
      msgMensagensPadroes(QStringLiteral("msgMensagensPadroes"), MensagensPadroes()),
      printer_(std::make_shared<QPrinter>()) {
  setObjectName(QStringLiteral("frmPadrao"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  mnuMenu = new QMenuBar(this);
  mnuMenu->setObjectName(QStringLiteral("mnuMenu"));
  // Keeps the menu inside the screen on platforms that would move it to a global menu bar.
  mnuMenu->setNativeMenuBar(false);
  layout->setMenuBar(mnuMenu);
  mnuOperacao = mnuMenu->addMenu(QStringLiteral("&Operação"));
  mnuOperacao->setObjectName(QStringLiteral("mnuOperacao"));

  panMenu = new TPanel(this, QStringLiteral("panMenu"));
  panMenu->setAccessibleName(QStringLiteral("Barra de comandos"));
  // Becomes panMenu->layout(), to which AddButton appends, so it has to exist before the first
  // button.
  auto* bar = new QHBoxLayout(panMenu);
  bar->setContentsMargins(4, 2, 4, 2);
  sbtIncluir = AddButton(QStringLiteral("Incluir"), QStringLiteral("sbtIncluir"),
                         &TfrmPadrao::sbtIncluirClick);
  sbtAlterar = AddButton(QStringLiteral("Alterar"), QStringLiteral("sbtAlterar"),
                         &TfrmPadrao::sbtAlterarClick);
  sbtExcluir = AddButton(QStringLiteral("Excluir"), QStringLiteral("sbtExcluir"),
                         &TfrmPadrao::sbtExcluirClick);
  sbtConfirmar = AddButton(QStringLiteral("Confirmar"), QStringLiteral("sbtConfirmar"),
                           &TfrmPadrao::sbtConfirmarClick);
  sbtCancelar = AddButton(QStringLiteral("Cancelar"), QStringLiteral("sbtCancelar"),
                          &TfrmPadrao::sbtCancelarClick);
  sbtVerificar = AddButton(QStringLiteral("Verificar"), QStringLiteral("sbtVerificar"),
                           &TfrmPadrao::sbtVerificarClick);
  sbtProcurar = AddButton(QStringLiteral("Procurar"), QStringLiteral("sbtProcurar"),
                          &TfrmPadrao::sbtProcurarClick);
  sbtImprimir = AddButton(QStringLiteral("Imprimir"), QStringLiteral("sbtImprimir"),
                          &TfrmPadrao::sbtImprimirClick);
  // Takes the spare width, which pushes the screen code to the right end of the toolbar.
  bar->addStretch(1);
  lblCodTela = new TLabel(QString(), panMenu, QStringLiteral("lblCodTela"));
  lblCodTela->SetBold(true);
  bar->addWidget(lblCodTela);
  layout->addWidget(panMenu);

  // The marked letters differ within this menu: Confirmar uses its "o" because Cancelar has the
  // "C".
  mnuIncluir = AddMirror(sbtIncluir, QStringLiteral("&Incluir"), QStringLiteral("mnuIncluir"));
  mnuAlterar = AddMirror(sbtAlterar, QStringLiteral("&Alterar"), QStringLiteral("mnuAlterar"));
  mnuExcluir = AddMirror(sbtExcluir, QStringLiteral("&Excluir"), QStringLiteral("mnuExcluir"));
  mnuConfirmar =
      AddMirror(sbtConfirmar, QStringLiteral("C&onfirmar"), QStringLiteral("mnuConfirmar"));
  mnuCancelar =
      AddMirror(sbtCancelar, QStringLiteral("&Cancelar"), QStringLiteral("mnuCancelar"));
  mnuVerificar =
      AddMirror(sbtVerificar, QStringLiteral("&Verificar"), QStringLiteral("mnuVerificar"));
  mnuProcurar =
      AddMirror(sbtProcurar, QStringLiteral("&Procurar"), QStringLiteral("mnuProcurar"));
  mnuOperacao->addSeparator();
  mnuFolhaDados =
      new TMenuItem(QStringLiteral("&Fornecedor/Data"), this, QStringLiteral("mnuFolhaDados"));
  mnuFormulario =
      new TMenuItem(QStringLiteral("&Data/Fornecedor"), this, QStringLiteral("mnuFormulario"));
  // Matches the page shown at the start: tshFolhaDados is added first below, and a tab widget
  // makes its first page current.
  mnuFolhaDados->SetChecked(true);
  mnuFormulario->SetChecked(false);
  mnuFolhaDados->OnClick = Method(this, &TfrmPadrao::mnuFolhaDadosClick);
  mnuFormulario->OnClick = Method(this, &TfrmPadrao::mnuFormularioClick);
  mnuOperacao->addAction(mnuFolhaDados);
  mnuOperacao->addAction(mnuFormulario);

  // The toolbar takes no focus, so Imprimir (which has no menu mirror) gets a key of its own.
  auto* printKey = new QAction(this);
  printKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  // Works only while the focus is inside this screen, so several open screens do not compete for
  // Ctrl+P.
  printKey->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(printKey, &QAction::triggered, sbtImprimir, &TSpeedButton::Click);
  addAction(printKey);
  sbtImprimir->setToolTip(QStringLiteral("Imprimir (Ctrl+P)"));

  // With stretch 1 this column gets the height left over by the toolbar and the navigator panel.
  clientLayout_ = new QVBoxLayout;
  clientLayout_->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(clientLayout_, 1);
  pgcPadrao = new TPageControl(this, QStringLiteral("pgcPadrao"));
  pgcPadrao->setAccessibleName(QStringLiteral("Visões"));
  // The sheets are created without a parent; adding them to the page control gives them one, which
  // then deletes them.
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
  dbgPadrao->setContextMenuPolicy(Qt::CustomContextMenu);
  // pmnNavegar is created further down, which works because the member is read only when the menu
  // is requested. The position is relative to the grid's viewport, hence the mapping from there.
  connect(dbgPadrao, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    pmnNavegar->popup(dbgPadrao->viewport()->mapToGlobal(at));
  });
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

  // Both dialogs hold the same QPrinter, so settings changed through one are seen through the
  // other.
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
    // The captions hold accented letters in UTF-8, unlike the object names, which are plain ASCII.
    QAction* action = pmnNavegar->addAction(QString::fromUtf8(m.caption));
    action->setObjectName(QLatin1String(m.name));
    // The member pointer is copied into the lambda, as the local table is gone by the time an item
    // is chosen. The dataset is looked up at that moment too, so a derived screen can attach it
    // later; with none attached, or a closed one, nothing moves.
    connect(action, &QAction::triggered, this, [this, move = m.move] {
      GuardCall([&] {
        if (TClientDataSet* data = dtsPadrao.DataSet(); data && data->Active()) (data->*move)();
      });
    });
  }

  OnCreate = Method(this, &TfrmPadrao::FormCreate);
  OnActivate = Method(this, &TfrmPadrao::FormActivate);
  OnClose = Method(this, &TfrmPadrao::FormClose);

  // Comes last so that the main window receives a screen with its components in place. The derived
  // part is not constructed yet, so a virtual call made from here would still run the base
  // version.
  Application().AddMdiChild(this);
}

TfrmPadrao::~TfrmPadrao() = default;

// The order of the calls is the order of the buttons from left to right.
TSpeedButton* TfrmPadrao::AddButton(const QString& caption, const QString& name,
                                    void (TfrmPadrao::*handler)(QObject*)) {
  auto* button = new TSpeedButton(caption, panMenu, name);
  // Bound late: the derived screen's override runs.
  button->OnClick = [this, handler](QObject* sender) { (this->*handler)(sender); };
  panMenu->layout()->addWidget(button);
  return button;
}

// Copies the button's present state once; from then on eventFilter carries changes over. The item
// is stored as a property of the button, so the filter can find it from the button alone.
TMenuItem* TfrmPadrao::AddMirror(TSpeedButton* button, const QString& caption,
                                 const QString& name) {
  auto* item = new TMenuItem(caption, this, name);
  item->setEnabled(button->isEnabled());
  item->OnClick = [button](QObject*) { button->Click(); };
  button->installEventFilter(this);
  button->setProperty("ps_mirror", QVariant::fromValue<QObject*>(item));
  mnuOperacao->addAction(item);
  return item;
}

// Qt sends EnabledChange after the state has changed, so isEnabled() already gives the new value.
// After sbtExcluir->SetEnabled(false), for example, mnuExcluir is disabled here. Disabling the
// whole toolbar reaches the mirrors the same way, since its buttons get the event too. The event
// is only observed and still goes on to the button.
bool TfrmPadrao::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::EnabledChange) {
    if (auto* button = qobject_cast<TSpeedButton*>(watched))
      if (auto* item = qobject_cast<TMenuItem*>(button->property("ps_mirror").value<QObject*>()))
        item->setEnabled(button->isEnabled());
  }
  return TForm::eventFilter(watched, event);
}

void TfrmPadrao::FormCreate(QObject*) {}
void TfrmPadrao::FormActivate(QObject*) {}
void TfrmPadrao::FormClose(QObject*, TCloseAction& Action) { Action = caFree; }

// The commands do nothing here, so a derived screen overrides just those it offers.
void TfrmPadrao::sbtIncluirClick(QObject*) {}
void TfrmPadrao::sbtAlterarClick(QObject*) {}
void TfrmPadrao::sbtExcluirClick(QObject*) {}
void TfrmPadrao::sbtConfirmarClick(QObject*) {}
void TfrmPadrao::sbtCancelarClick(QObject*) {}
void TfrmPadrao::sbtVerificarClick(QObject*) {}
void TfrmPadrao::sbtProcurarClick(QObject*) {}
void TfrmPadrao::sbtImprimirClick(QObject*) {}
void TfrmPadrao::dtsPadraoStateChange(TDataSource&) {}

// Key is cleared before the click, so the combination counts as used even when Excluir is disabled
// and Click does nothing. Only Ctrl is tested, so Ctrl+Shift+Delete takes this path as well.
void TfrmPadrao::dbgPadraoKeyDown(QObject*, int& Key, TShiftState Shift) {
  if (Key == VK_DELETE && (Shift & ssCtrl)) {
    Key = 0;
    sbtExcluir->Click();
  }
}

// Compares with both pages separately, so a further page added by a derived screen leaves both
// items unchecked.
void TfrmPadrao::pgcPadraoChange(QObject*) {
  TTabSheet* page = pgcPadrao->ActivePage();
  mnuFolhaDados->SetChecked(page == tshFolhaDados);
  mnuFormulario->SetChecked(page == tshFormulario);
}

// SetActivePage suppresses OnChange, so the handler is called by hand; being virtual, it runs the
// derived screen's version. Asking for the page already shown returns early and runs no page
// change.
void TfrmPadrao::ShowPage(TTabSheet* page) {
  if (pgcPadrao->ActivePage() == page) return;
  pgcPadrao->SetActivePage(page);
  pgcPadraoChange(pgcPadrao);
}

void TfrmPadrao::mnuFolhaDadosClick(QObject*) { ShowPage(tshFolhaDados); }
void TfrmPadrao::mnuFormularioClick(QObject*) { ShowPage(tshFormulario); }

}  // namespace ps
