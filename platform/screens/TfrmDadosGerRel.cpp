/*
 * Builds the common frame of a report screen, with command bar, menu, definition list and a group
 * box for the report's data, and drives the report engine from it. The engine commands go through
 * Prepare, which settles the definition file and stores it in rpddPadrao before the engine gets
 * that dialog. After an edit or a save the list is read again from the folders and selects the
 * file the dialog then names. A report code must be set before these commands can work. While
 * shown, the screen also holds one arrow cursor on the application's cursor stack.
 */
#include "screens/TfrmDadosGerRel.h"

#include "common/Dialogs.h"
#include "screens/TApplication.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace ps {

// Fills each "%s" in turn, so "%s in %s" with "A" and "B" gives "A in B". Inserted text is not
// searched again, so a "%s" inside an argument stays as it is.
QString FormatMsg(const QString& text, const QStringList& args) {
  QString out;
  qsizetype from = 0;
  int next = 0;
  for (;;) {
    const qsizetype at = text.indexOf(QStringLiteral("%s"), from);
    // Ends when marks or arguments run out: surplus marks stay in the text, surplus arguments are
    // ignored.
    if (at < 0 || next >= args.size()) break;
    out += text.mid(from, at - from) + args[next++];
    from = at + 2;
  }
  return out + text.mid(from);
}

TfrmDadosGerRel::TfrmDadosGerRel(QWidget* parent) : TForm(parent) {
  setObjectName(QStringLiteral("frmDadosGerRel"));
  setWindowFlag(Qt::Window, true);
  // Keeps Qt from counting this window when it decides whether the last one was closed and the
  // application should quit.
  setAttribute(Qt::WA_QuitOnClose, false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  mnuMenu = new QMenuBar(this);
  mnuMenu->setObjectName(QStringLiteral("mnuMenu"));
  // Keeps the menu inside the screen on platforms that would move it to a global menu bar.
  mnuMenu->setNativeMenuBar(false);
  layout->setMenuBar(mnuMenu);
  mnuRelatorio = mnuMenu->addMenu(QStringLiteral("&Relatório"));
  mnuRelatorio->setObjectName(QStringLiteral("mnuRelatorio"));

  panMenu = new TPanel(this, QStringLiteral("panMenu"));
  panMenu->setAccessibleName(QStringLiteral("Barra de comandos"));
  auto* bar = new QHBoxLayout(panMenu);
  bar->setContentsMargins(4, 2, 4, 2);
  // AddCommand uses panMenu's layout and mnuRelatorio, so both must exist by now; the order of the
  // calls is the order on the bar and in the menu.
  sbtReportEdit = AddCommand(QStringLiteral("&Editar"), QStringLiteral("sbtReportEdit"),
                             &TfrmDadosGerRel::sbtReportEditClick, QKeySequence());
  sbtPrint = AddCommand(QStringLiteral("&Imprimir"), QStringLiteral("sbtPrint"),
                        &TfrmDadosGerRel::sbtPrintClick, QKeySequence(Qt::CTRL | Qt::Key_P));
  sbtPreview = AddCommand(QStringLiteral("&Visualizar"), QStringLiteral("sbtPreview"),
                          &TfrmDadosGerRel::sbtPreviewClick, QKeySequence());
  sbtSalvarComo = AddCommand(QStringLiteral("&Salvar como"), QStringLiteral("sbtSalvarComo"),
                             &TfrmDadosGerRel::sbtSalvarComoClick, QKeySequence());
  sbtConfigImpr =
      AddCommand(QStringLiteral("&Configurar impressora"), QStringLiteral("sbtConfigImpr"),
                 &TfrmDadosGerRel::sbtConfigImprClick, QKeySequence());
  sbtExportar = AddCommand(QStringLiteral("E&xportar"), QStringLiteral("sbtExportar"),
                           &TfrmDadosGerRel::sbtExportarClick, QKeySequence(Qt::CTRL | Qt::Key_E));
  mnuRelatorio->addSeparator();
  sbtFechar = AddCommand(QStringLiteral("&Fechar"), QStringLiteral("sbtFechar"),
                         &TfrmDadosGerRel::sbtFecharClick, QKeySequence());
  // The menu item keeps the caption with its access key, while the button shows it without one;
  // the Esc in the hint is handled in keyPressEvent.
  sbtFechar->SetCaption(QStringLiteral("Fechar"));
  sbtFechar->SetHint(QStringLiteral("Fechar (Esc)"));
  lblCodRel = new TLabel(QString(), panMenu, QStringLiteral("lblCodRel"));
  lblCodRel->SetBold(true);
  // The report code stands apart from the commands however narrow the screen: the space
  // before it grows with the screen and never shrinks below two letters of its font.
  bar->addSpacerItem(
      new QSpacerItem(lblCodRel->fontMetrics().horizontalAdvance(QStringLiteral("MM")), 0,
                      QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
  bar->addWidget(lblCodRel);
  layout->addWidget(panMenu);

  auto* choice = new QHBoxLayout;
  choice->setContentsMargins(8, 4, 8, 0);
  auto* lblDefinicao =
      new TLabel(QStringLiteral("&Definição:"), this, QStringLiteral("lblDefinicao"));
  cbxDefinicao = new QComboBox(this);
  cbxDefinicao->setObjectName(QStringLiteral("cbxDefinicao"));
  cbxDefinicao->setAccessibleName(QStringLiteral("Definição"));
  cbxDefinicao->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  cbxDefinicao->view()->setObjectName(QStringLiteral("cbxDefinicaoLista"));
  cbxDefinicao->view()->setAccessibleName(QStringLiteral("Definições do relatório"));
  lblDefinicao->setBuddy(cbxDefinicao);
  choice->addWidget(lblDefinicao);
  choice->addWidget(cbxDefinicao, 1);
  layout->addLayout(choice);

  lblCodTela = new TLabel(QString(), this, QStringLiteral("lblCodTela"));
  lblCodTela->setAlignment(Qt::AlignRight);
  grbDadosRel =
      new TGroupBox(QStringLiteral("Dados do relatório"), this, QStringLiteral("grbDadosRel"));
  layout->addWidget(grbDadosRel, 1);
  layout->addWidget(lblCodTela);

  rpddPadrao = new TReportDesignerDialog(this, QStringLiteral("rpddPadrao"));

  OnCreate = Method(this, &TfrmDadosGerRel::FormCreate);
  OnActivate = Method(this, &TfrmDadosGerRel::FormActivate);
  OnClose = Method(this, &TfrmDadosGerRel::FormClose);
}

// Covers a screen destroyed while still shown: the base destructor no longer reaches this class's
// hideEvent, and the arrow would stay on the application's cursor stack.
TfrmDadosGerRel::~TfrmDadosGerRel() {
  if (arrowCursor_) QApplication::restoreOverrideCursor();
}

// Makes one command twice, as a button and as a menu item. The handler hangs on the button alone
// and the item is wired to the button's Click, so both take the same path.
TSpeedButton* TfrmDadosGerRel::AddCommand(const QString& caption, const QString& name,
                                          void (TfrmDadosGerRel::*handler)(QObject*),
                                          const QKeySequence& key) {
  auto* button = new TSpeedButton(caption, panMenu, name);
  button->OnClick = [this, handler](QObject* sender) { (this->*handler)(sender); };
  panMenu->layout()->addWidget(button);
  QAction* item = mnuRelatorio->addAction(caption);
  // Swaps the three-letter prefix: "sbtPrint" gives "mnuPrint". Names passed in need a prefix of
  // that length.
  item->setObjectName(QStringLiteral("mnu") + name.mid(3));
  if (!key.isEmpty()) {
    item->setShortcut(key);
    // The shortcut acts only while the focus is within this screen, so two open report screens do
    // not compete for Ctrl+P. This context goes by the widgets that hold the action, hence
    // addAction on the screen as well.
    item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(item);
  }
  connect(item, &QAction::triggered, button, &TSpeedButton::Click);
  return button;
}

// The definition list is not rebuilt here; it follows the new code at the next RefreshDefinitions.
void TfrmDadosGerRel::SetReportCode(const QString& code) {
  rpddPadrao->ReportCode = code;
  lblCodRel->SetCaption(code);
}

// With nothing chosen, as in an empty list, this falls back to the shipped path, which may not
// exist; Prepare checks that.
QString TfrmDadosGerRel::DefinitionFile() const {
  const QString chosen = cbxDefinicao->currentData().toString();
  return chosen.isEmpty() ? ShippedDefinitionFile(ReportCode()) : chosen;
}

void TfrmDadosGerRel::RefreshDefinitions(const QString& file) {
  // The current choice must be read before clear() drops it; a file passed in takes its place.
  const QString keep = file.isEmpty() ? cbxDefinicao->currentData().toString() : file;
  // Filling the list would otherwise signal index changes as if the user had chosen something.
  QSignalBlocker block(cbxDefinicao);
  cbxDefinicao->clear();
  IReportEngine* engine = ReportEngine();
  for (const QString& f : ReportDefinitionFiles(ReportCode()))
    cbxDefinicao->addItem(engine ? engine->DefinitionTitle(f) : QFileInfo(f).completeBaseName(), f);
  // Without a match the first entry stays current, which is the shipped definition when that file
  // exists.
  const int at = cbxDefinicao->findData(keep);
  if (at >= 0) cbxDefinicao->setCurrentIndex(at);
}

// Relies on MensErro not returning normally: after a failed check the code below would go on with
// a missing file or a null engine.
IReportEngine& TfrmDadosGerRel::Prepare() {
  const QString file = DefinitionFile();
  // The list may be older than the folders, so the file is looked up again at each command.
  if (ReportCode().isEmpty() || !QFileInfo(file).isFile())
    MensErro(FormatMsg(msgPadrao.Msg(QStringLiteral("Arq_Rel_Err")),
                       {ReportCode(), QDir::toNativeSeparators(Application().ReportsDir)}));
  rpddPadrao->DefinitionFile = file;
  IReportEngine* engine = ReportEngine();
  if (!engine)
    MensErro(QStringLiteral("O gerador de relatórios não está disponível nesta instalação."));
  return *engine;
}

void TfrmDadosGerRel::FormCreate(QObject*) {}
// Rereads the folders at each activation, so files added or removed meanwhile show up; the current
// choice is kept if its file is still there.
void TfrmDadosGerRel::FormActivate(QObject*) {
  RefreshDefinitions();
}
// With caFree a close releases the screen, so pointers to it must not be used afterwards.
void TfrmDadosGerRel::FormClose(QObject*, TCloseAction& Action) {
  Action = caFree;
}

void TfrmDadosGerRel::sbtReportEditClick(QObject*) {
  Prepare().Edit(*rpddPadrao);
  // The engine can change DefinitionFile through the dialog, so the selection follows the dialog
  // and not the earlier choice.
  RefreshDefinitions(rpddPadrao->DefinitionFile);
}
void TfrmDadosGerRel::sbtPrintClick(QObject*) {
  Prepare().Print(*rpddPadrao);
}
void TfrmDadosGerRel::sbtPreviewClick(QObject*) {
  Prepare().Preview(*rpddPadrao);
}
void TfrmDadosGerRel::sbtSalvarComoClick(QObject*) {
  Prepare().SaveAs(*rpddPadrao, msgPadrao.Msg(QStringLiteral("NovoCaption")),
                   msgPadrao.Msg(QStringLiteral("NovoPrompt")));
  RefreshDefinitions(rpddPadrao->DefinitionFile);
}
void TfrmDadosGerRel::sbtConfigImprClick(QObject*) {
  Prepare().PrinterSetup(*rpddPadrao);
}
void TfrmDadosGerRel::sbtExportarClick(QObject*) {
  Prepare().Export(*rpddPadrao);
}

void TfrmDadosGerRel::sbtFecharClick(QObject*) {
  close();
}

// Only Esc without modifiers closes; other keys go on to TForm. It clicks the button, so key,
// button and menu item end in the same handler.
void TfrmDadosGerRel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    sbtFechar->Click();
    return;
  }
  TForm::keyPressEvent(event);
}

void TfrmDadosGerRel::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  // The caller keeps the busy cursor up while the screen is open; the user works here with
  // the ordinary one.
  if (!arrowCursor_) {
    // Override cursors form a stack and a screen can be shown more than once, so the flag allows a
    // single push until the next hide.
    QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    arrowCursor_ = true;
  }
}

// Removes the arrow so that the caller's cursor is in force again. Clearing the flag keeps the
// destructor from restoring a second time, which would take off the caller's cursor too.
void TfrmDadosGerRel::hideEvent(QHideEvent* event) {
  if (arrowCursor_) {
    QApplication::restoreOverrideCursor();
    arrowCursor_ = false;
  }
  TForm::hideEvent(event);
}

}  // namespace ps
