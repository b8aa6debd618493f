// The base report screen.

#include "screens/TfrmDadosGerRel.h"

#include "common/Dialogs.h"
#include "screens/IReportEngine.h"
#include "screens/ReportEngineInstance.h"
#include "screens/TApplication.h"
#include "screens/TReportDesignerDialog.h"
#include "screens/TScreenBars.h"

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

// Drives a report screen: each report command goes through Prepare, which checks the engine and
// the definition, stores the chosen file in rpddPadrao and returns the engine that does the work.
// The combo box holds titles with files as item data and is refilled on activation and after Edit
// and SaveAs. FormatMsg builds Prepare's error text from left to right: "%s: %s" with {"R1",
// "dir"} gives "R1: dir". Placeholders beyond the last argument stay as they are, surplus
// arguments are dropped, and inserted text is not searched for further placeholders.
QString FormatMsg(const QString& text, const QStringList& args) {
  QString out;
  qsizetype from = 0;
  int next = 0;
  for (;;) {
    const qsizetype at = text.indexOf(QStringLiteral("%s"), from);
    if (at < 0 || next >= args.size()) break;
    out += text.mid(from, at - from) + args[next++];
    from = at + 2;
  }
  return out + text.mid(from);
}

TfrmDadosGerRel::TfrmDadosGerRel(QWidget* parent) : TForm(parent) {
  setObjectName(QStringLiteral("frmDadosGerRel"));
  setWindowFlag(Qt::Window, true);
  setAttribute(Qt::WA_QuitOnClose, false);
  const TScreenBars bars(*this, QStringLiteral("&Relatório"), QStringLiteral("mnuRelatorio"));
  QVBoxLayout* layout = bars.column;
  mnuMenu = bars.menuBar;
  mnuRelatorio = bars.menu;
  panMenu = bars.toolbar;
  // "sbt<name>" on the toolbar, "mnu<name>" in the menu; each button keeps its letter. Bound
  // late: the derived screen's override runs.
  const struct {
    const char* caption;
    const char* name;
    // A reference to the member pointer, so the loop below fills the class's own field.
    TSpeedButton*& button;
    void (TfrmDadosGerRel::*handler)(QObject*);
    QKeySequence key;
  } commands[] = {
      {"&Editar", "ReportEdit", sbtReportEdit, &TfrmDadosGerRel::sbtReportEditClick, {}},
      {"&Imprimir", "Print", sbtPrint, &TfrmDadosGerRel::sbtPrintClick,
       QKeySequence(Qt::CTRL | Qt::Key_P)},
      {"&Visualizar", "Preview", sbtPreview, &TfrmDadosGerRel::sbtPreviewClick, {}},
      {"&Salvar como", "SalvarComo", sbtSalvarComo, &TfrmDadosGerRel::sbtSalvarComoClick, {}},
      {"&Configurar impressora",
       "ConfigImpr",
       sbtConfigImpr,
       &TfrmDadosGerRel::sbtConfigImprClick,
       {}},
      {"E&xportar", "Exportar", sbtExportar, &TfrmDadosGerRel::sbtExportarClick,
       QKeySequence(Qt::CTRL | Qt::Key_E)},
      {"&Fechar", "Fechar", sbtFechar, &TfrmDadosGerRel::sbtFecharClick, {}},
  };
  for (const auto& c : commands) {
    // Compares addresses, not values: the buttons are not created yet, so the address of the field
    // is what identifies the row.
    if (&c.button == &sbtFechar) mnuRelatorio->addSeparator();
    const QString caption = QString::fromLatin1(c.caption), name = QString::fromLatin1(c.name);
    // The handler is captured by value because the table is local to the constructor, while the
    // command outlives it.
    c.button = bars.Add({caption, QStringLiteral("mnu") + name, QStringLiteral("sbt") + name, c.key,
                         caption},
                        [this, handler = c.handler](QObject* sender) { (this->*handler)(sender); })
                   .button;
  }
  // Fechar's key is Escape, and its button no letter, which the derived screen's labels
  // may use.
  sbtFechar->SetCaption(QStringLiteral("Fechar"));
  sbtFechar->SetHint(QStringLiteral("Fechar (Esc)"));
  lblCodRel = new TLabel(QString(), panMenu, QStringLiteral("lblCodRel"));
  lblCodRel->SetBold(true);
  // The report code stands apart from the commands however narrow the screen: the space
  // before it grows with the screen and never shrinks below two letters of its font.
  bars.row->addSpacerItem(
      new QSpacerItem(lblCodRel->fontMetrics().horizontalAdvance(QStringLiteral("MM")), 0,
                      QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
  bars.row->addWidget(lblCodRel);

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
  // With the buddy set, the label's Alt+D moves the focus to the combo box.
  lblDefinicao->setBuddy(cbxDefinicao);
  choice->addWidget(lblDefinicao);
  choice->addWidget(cbxDefinicao, 1);
  layout->addLayout(choice);

  lblCodTela = new TLabel(QString(), this, QStringLiteral("lblCodTela"));
  lblCodTela->setAlignment(Qt::AlignRight);
  grbDadosRel =
      new TGroupBox(QStringLiteral("Dados do relatório"), this, QStringLiteral("grbDadosRel"));
  // Stretch 1 gives spare height to the group with the derived screen's parameters; the other rows
  // keep their own height.
  layout->addWidget(grbDadosRel, 1);
  layout->addWidget(lblCodTela);

  rpddPadrao = new TReportDesignerDialog(this, QStringLiteral("rpddPadrao"));

  OnCreate = Method(this, &TfrmDadosGerRel::FormCreate);
  OnActivate = Method(this, &TfrmDadosGerRel::FormActivate);
  OnClose = Method(this, &TfrmDadosGerRel::FormClose);
}

TfrmDadosGerRel::~TfrmDadosGerRel() {
  // A screen destroyed while still visible does not get this class's hideEvent, and the override
  // cursor belongs to the whole application, so the one pushed in showEvent is popped here.
  if (arrowCursor_) QApplication::restoreOverrideCursor();
}

// The dialog's ReportCode is the stored value, the label only shows it. The list of definitions is
// not reread here; that waits for the next activation, or for Prepare when the list is empty.
void TfrmDadosGerRel::SetReportCode(const QString& code) {
  rpddPadrao->ReportCode = code;
  lblCodRel->SetCaption(code);
}

QString TfrmDadosGerRel::DefinitionFile() const {
  // With nothing selected the data is an invalid variant, which also reads as an empty string;
  // Prepare therefore checks the item count separately.
  return cbxDefinicao->currentData().toString();
}

void TfrmDadosGerRel::RefreshDefinitions(const QString& file) {
  // Must be read before clear(), which drops the current choice along with the items.
  const QString keep = file.isEmpty() ? cbxDefinicao->currentData().toString() : file;
  // Emptying and refilling would otherwise emit index changes for choices the user did not make.
  QSignalBlocker block(cbxDefinicao);
  cbxDefinicao->clear();
  IReportEngine* engine = ReportEngine();
  if (!engine) return;
  for (const TDefinitionChoice& d : engine->Definitions(ReportCode()))
    cbxDefinicao->addItem(d.title, d.file);
  const int at = cbxDefinicao->findData(keep);
  // When the kept file is no longer listed, the combo box stays on the first item, which it
  // selected by itself when that was added to the empty list.
  if (at >= 0) cbxDefinicao->setCurrentIndex(at);
}

// Called at the start of every report command. The lines after each check rely on MensErro not
// returning: engine is dereferenced without a second test.
IReportEngine& TfrmDadosGerRel::Prepare() {
  IReportEngine* engine = ReportEngine();
  if (!engine)
    MensErro(QStringLiteral("O gerador de relatórios não está disponível nesta instalação."));
  // The list is read when the screen comes up (or here, when a command comes first); a
  // definition gone since is told the same way as one never there.
  if (cbxDefinicao->count() == 0) RefreshDefinitions();
  const QString file = DefinitionFile();
  // An empty file means the server's definition, so only a clerk's file is looked up on disk. The
  // message names the folder of that file, or the engine's own place when the file is empty.
  if (ReportCode().isEmpty() || cbxDefinicao->count() == 0 ||
      (!file.isEmpty() && !QFileInfo(file).isFile()))
    MensErro(FormatMsg(
        msgPadrao.Msg(QStringLiteral("Arq_Rel_Err")),
        {ReportCode(), file.isEmpty() ? engine->DefinitionsPlace()
                                      : QDir::toNativeSeparators(QFileInfo(file).absolutePath())}));
  // The engine receives only the dialog, so the choice in the combo box has to be copied there
  // before each command.
  rpddPadrao->DefinitionFile = file;
  return *engine;
}

void TfrmDadosGerRel::FormCreate(QObject*) {}
void TfrmDadosGerRel::FormActivate(QObject*) {
  RefreshDefinitions();
}
void TfrmDadosGerRel::FormClose(QObject*, TCloseAction& Action) {
  Action = caFree;
}

void TfrmDadosGerRel::sbtReportEditClick(QObject*) {
  Prepare().Edit(*rpddPadrao);
  // Read back from the dialog after the call, so a file the engine put there becomes the choice;
  // an empty one keeps the current choice. Not reached when Prepare aborts.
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
  // Rereading the folder is what brings a newly saved copy into the list.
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

void TfrmDadosGerRel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    // Goes through the button instead of calling close(), so Escape and the command share one
    // path.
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
    QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    // A show event can arrive again without a hide in between; the flag keeps it to one pushed
    // cursor for each one popped.
    arrowCursor_ = true;
  }
}

void TfrmDadosGerRel::hideEvent(QHideEvent* event) {
  // Pops only what showEvent pushed; an extra pop would remove the caller's busy cursor.
  if (arrowCursor_) {
    QApplication::restoreOverrideCursor();
    arrowCursor_ = false;
  }
  TForm::hideEvent(event);
}

}  // namespace ps
