// The Qt dialogs of the reports: print, page set-up, preview, designer, input.

#include "ui/QtDialogs.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace ps {

namespace {

// A saved report goes where a clerk keeps documents, not to wherever the program was started.
QString PdfFolder() {
  // Falls back to the home folder when Qt names no documents folder or the named one does not
  // exist.
  const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return !docs.isEmpty() && QDir(docs).exists() ? docs : QDir::homePath();
}

// The folder of the last file saved through SaveFileName in this session.
QString& LastSaveFolder() {
  // Returned by reference so that RunFileDialog can write the new folder into it; empty until a
  // first file is chosen.
  static QString folder;
  return folder;
}

// The folder of the last file opened through OpenFileName in this session.
QString& LastOpenFolder() {
  // Kept apart from the save folder, so opening a file elsewhere does not move where the next save
  // starts.
  static QString folder;
  return folder;
}

// Qt's file dialog in Portuguese, its accept button reading accept ("Salvar", "Abrir") and
// named as ours are; the chosen file (empty when cancelled) and filter. folder receives the
// chosen file's folder.
QString RunFileDialog(QFileDialog& dialog, const QString& accept, const QStringList& filters,
                      int& filterIndex, QString& folder) {
  dialog.setNameFilters(filters);
  dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Pasta:"));
  dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Nome do arquivo:"));
  dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Tipo:"));
  dialog.setLabelText(QFileDialog::Accept, accept);
  dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Cancelar"));
  // Qt's own dialog (no native one here): its buttons named as ours are.
  if (auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
    for (QAbstractButton* b : box->buttons())
      b->setObjectName(box->buttonRole(b) == QDialogButtonBox::AcceptRole
                           ? QStringLiteral("btn") + accept
                           : QStringLiteral("btnCancelar"));
  // Cancelled: filterIndex and folder keep their values, and the empty result tells the caller
  // that no file was chosen.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  // The index is the filter's place in filters, the second one giving 1; a filter not found there
  // gives -1, which is raised to 0.
  filterIndex = qMax(0, int(filters.indexOf(dialog.selectedNameFilter())));
  // Both callers use a mode for a single file, so the first entry is the whole choice.
  const QString file = dialog.selectedFiles().constFirst();
  folder = QFileInfo(file).absolutePath();
  return file;
}

}  // namespace

QString QtDialogs::SaveFileName(const QString& caption, const QString& suggestedName,
                                const QStringList& filters, int& filterIndex) {
  const QString folder = LastSaveFolder().isEmpty() ? PdfFolder() : LastSaveFolder();
  // Folder and suggested name are joined into one path: the dialog opens in that folder with the
  // name already filled in.
  QFileDialog dialog(QApplication::activeWindow(), caption, QDir(folder).filePath(suggestedName));
  dialog.setObjectName(QStringLiteral("dlgSalvarArquivo"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  return RunFileDialog(dialog, QStringLiteral("Salvar"), filters, filterIndex, LastSaveFolder());
}

QString QtDialogs::OpenFileName(const QString& caption, const QStringList& filters,
                                int& filterIndex) {
  QFileDialog dialog(QApplication::activeWindow(), caption,
                     LastOpenFolder().isEmpty() ? PdfFolder() : LastOpenFolder());
  dialog.setObjectName(QStringLiteral("dlgAbrirArquivo"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // ExistingFile makes the dialog refuse a typed name that does not exist.
  dialog.setFileMode(QFileDialog::ExistingFile);
  return RunFileDialog(dialog, QStringLiteral("Abrir"), filters, filterIndex, LastOpenFolder());
}

// value is both the starting text and the result; it is changed only on OK. An empty text
// confirmed with OK also returns true.
bool QtDialogs::InputQuery(const QString& caption, const QString& prompt, QString& value) {
  QInputDialog dialog(QApplication::activeWindow());
  dialog.setWindowTitle(caption);
  dialog.setLabelText(prompt);
  dialog.setTextValue(value);
  dialog.setOkButtonText(QStringLiteral("OK"));
  dialog.setCancelButtonText(QStringLiteral("Cancelar"));
  if (dialog.exec() != QDialog::Accepted) return false;
  value = dialog.textValue();
  return true;
}

// The dialog works on the caller's printer: the accepted choices are left in it, and nothing is
// printed here.
bool QtDialogs::PrintDialog(QPrinter& printer) {
  QPrintDialog dialog(&printer, QApplication::activeWindow());
  dialog.setWindowTitle(QStringLiteral("Imprimir"));
  return dialog.exec() == QDialog::Accepted;
}

// As in PrintDialog, the accepted paper, orientation and margins go straight into the caller's
// printer.
bool QtDialogs::PageSetupDialog(QPrinter& printer) {
  QPageSetupDialog dialog(&printer, QApplication::activeWindow());
  dialog.setWindowTitle(QStringLiteral("Configurar página"));
  return dialog.exec() == QDialog::Accepted;
}

// Blocks until the preview is closed. The handlers hold paint, savePdf and printer by reference,
// which works because they run only inside exec().
void QtDialogs::PrintPreview(QPrinter& printer, const std::function<void(QPrinter*)>& paint,
                             const std::function<QString(const QString& file)>& savePdf) {
  QPrintPreviewDialog dialog(&printer, QApplication::activeWindow());
  dialog.setWindowTitle(QStringLiteral("Visualizar impressão"));
  // Qt emits this when the preview is first drawn and again when settings such as the page
  // orientation change, so paint must be able to run several times.
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                   [&paint](QPrinter* p) { paint(p); });
  // The action joins the first tool bar found in Qt's dialog; if there is none, the preview opens
  // without it.
  if (auto* bar = dialog.findChild<QToolBar*>()) {
    QAction* save = bar->addAction(QStringLiteral("Salvar como PDF"));
    save->setObjectName(QStringLiteral("actSalvarPdf"));
    QObject::connect(save, &QAction::triggered, &dialog, [&dialog, &savePdf, &printer] {
      // Starts in PdfFolder() each time and neither reads nor sets the folder SaveFileName
      // remembers. A document named "Vendas" is offered as "Vendas.pdf".
      const QString file = QFileDialog::getSaveFileName(
          &dialog, QStringLiteral("Salvar como PDF"),
          QDir(PdfFolder()).filePath(printer.docName() + QStringLiteral(".pdf")),
          QStringLiteral("Documentos PDF (*.pdf)"));
      if (file.isEmpty()) return;
      // savePdf answers with an error text, empty on success; the preview stays open in both
      // cases.
      const QString error = savePdf(file);
      if (!error.isEmpty()) QMessageBox::warning(&dialog, QStringLiteral("Salvar como PDF"), error);
    });
  }
  dialog.exec();
}

namespace {

// The designer's window: a close, Esc or Cancelar first asks leave() whether it may go.
class TDesignerWindow : public QDialog {
 public:
  using QDialog::QDialog;
  // May be left unset: reject() then closes without asking.
  std::function<bool()> leave;
  // Qt brings Esc and the window's close here as well as Cancelar, so this one override covers all
  // three. When leave() returns false the window stays open. accept() does not pass through here.
  void reject() override {
    if (!leave || leave()) QDialog::reject();
  }
};

}  // namespace

// Edits a copy of text in the editor and writes it back only after a save whose check found no
// problem. preview is called only for a text that check accepts.
bool QtDialogs::DesignReport(const QString& title, QString& text, const TDesignChecker& check,
                             const std::function<QImage(const QString&)>& preview) {
  TDesignerWindow dialog(QApplication::activeWindow());
  dialog.setObjectName(QStringLiteral("dlgDesenhoRelatorio"));
  dialog.setWindowTitle(QStringLiteral("Definição do relatório - ") + title);
  auto* layout = new QVBoxLayout(&dialog);
  auto* row = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  auto* label = new QLabel(QStringLiteral("&Definição:"), &dialog);
  auto* editor = new QPlainTextEdit(&dialog);
  editor->setObjectName(QStringLiteral("memDefinicao"));
  editor->setAccessibleName(QStringLiteral("Definição"));
  editor->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Without wrapping, a line on the screen is a line of the definition, matching the line numbers
  // the check gives.
  editor->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Set before textChanged is connected, so loading the text does not start the pause timer.
  editor->setPlainText(text);
  label->setBuddy(editor);
  left->addWidget(label);
  left->addWidget(editor, 1);
  auto* status = new QLabel(&dialog);
  status->setObjectName(QStringLiteral("lblVerificacao"));
  status->setWordWrap(true);
  left->addWidget(status);
  row->addLayout(left, 3);
  auto* page = new QLabel(&dialog);
  page->setObjectName(QStringLiteral("imgPrimeiraPagina"));
  page->setAccessibleName(QStringLiteral("Primeira página"));
  page->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  auto* scroll = new QScrollArea(&dialog);
  scroll->setWidget(page);
  scroll->setWidgetResizable(true);
  scroll->setMinimumWidth(420);
  row->addWidget(scroll, 2);
  layout->addLayout(row, 1);
  auto* buttons = new QDialogButtonBox(&dialog);
  // ActionRole neither accepts nor rejects, so checking leaves the dialog open.
  QPushButton* verify =
      buttons->addButton(QStringLiteral("&Verificar"), QDialogButtonBox::ActionRole);
  // The box's accepted signal is left unconnected here; the button's own click handler decides
  // whether the dialog may close.
  QPushButton* save = buttons->addButton(QStringLiteral("&Salvar"), QDialogButtonBox::AcceptRole);
  QPushButton* cancel =
      buttons->addButton(QStringLiteral("&Cancelar"), QDialogButtonBox::RejectRole);
  verify->setObjectName(QStringLiteral("btnVerificar"));
  save->setObjectName(QStringLiteral("btnSalvar"));
  cancel->setObjectName(QStringLiteral("btnCancelar"));
  // Keeps Return from choosing Cancelar as the dialog's default button.
  cancel->setAutoDefault(false);
  layout->addWidget(buttons);

  // Checks the text and redraws the first page; the answer of the check is shown. With
  // moveCursor, the cursor goes to where the text is wrong, when the check names a place.
  const auto refresh = [&](bool moveCursor) -> bool {
    // Taken once, so the check and the preview see the same text.
    const QString current = editor->toPlainText();
    const TDesignCheck answer = check(current);
    status->setText(answer.problem.isEmpty() ? QStringLiteral("Definição correta.")
                                             : answer.problem);
    if (answer.problem.isEmpty()) {
      // Drawn only for a correct text; while the text is wrong, the last good page stays in view.
      // The width follows the scroll area, less 8 and at least 200: a viewport of 428 gives 420,
      // one of 150 gives 200.
      const QImage image = preview(current);
      page->setPixmap(QPixmap::fromImage(image.scaledToWidth(
          qMax(200, scroll->viewport()->width() - 8), Qt::SmoothTransformation)));
    } else if (moveCursor && answer.line > 0) {
      const QTextBlock block = editor->document()->findBlockByNumber(answer.line - 1);
      QTextCursor cursor(block);
      // Columns count from 1 too, and are held inside the line. block.length() includes the line's
      // end mark, so "abc" has length 4: column 2 moves 1 to the right, column 9 stops after 3,
      // and column 0 stays at the start.
      cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor,
                          qMin(qMax(answer.column - 1, 0), block.length() - 1));
      editor->setTextCursor(cursor);
      editor->setFocus(Qt::OtherFocusReason);
    }
    return answer.problem.isEmpty();
  };
  // Each change restarts the 600 ms, so the check runs once the typing pauses: changes at 0, 200
  // and 400 ms give one check at about 1000 ms.
  QTimer pause;
  pause.setSingleShot(true);
  pause.setInterval(600);
  // The cursor is left alone here, since the user may still be typing.
  QObject::connect(&pause, &QTimer::timeout, &dialog, [&] { refresh(false); });
  // start has several overloads; qOverload<>() picks the one without arguments, which keeps the
  // interval set above.
  QObject::connect(editor, &QPlainTextEdit::textChanged, &pause, qOverload<>(&QTimer::start));
  QObject::connect(verify, &QPushButton::clicked, &dialog, [&] { refresh(true); });
  // reject is virtual, so this reaches TDesignerWindow::reject and its question.
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(save, &QPushButton::clicked, &dialog, [&] {
    // A broken definition is not saved: the dialog stays open with what is wrong.
    if (refresh(true)) dialog.accept();
  });
  // A changed text is not thrown away without asking.
  dialog.leave = [&]() {
    // text still holds what the caller passed in, as it is written only after exec(); an edit that
    // was undone by hand therefore closes without a question.
    if (editor->toPlainText() == text) return true;
    return MessageDlg(QStringLiteral("A definição foi alterada e não foi salva. Descartar as "
                                     "alterações?"),
                      TMsgDlgType::mtConfirmation, mbYes | mbNo, 0) == mrYes;
  };
  dialog.resize(1100, 720);
  // Runs when exec() starts its event loop, with the window shown, so the first page is scaled to
  // the scroll area's real width.
  QTimer::singleShot(0, &dialog, [&] { refresh(false); });
  if (dialog.exec() != QDialog::Accepted) return false;
  // accept() is called only after refresh(true) succeeded, so this is the text that was just
  // checked.
  text = editor->toPlainText();
  return true;
}

}  // namespace ps
