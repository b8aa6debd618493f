#pragma once
// Every modal dialog and the busy indicator go through one interface, so that logic never
// calls exec() itself: the Qt implementation (ui/QtDialogs.h) shows real dialogs, tests
// install a scripted double (tests/support/ScriptedDialogs.h) that records and answers.

#include "common/psCommonExport.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QImage;
class QPrinter;
class QWidget;

namespace ps {

class TDataSource;
class TClientDataSet;

// Modal results, numbered as the suite's callers test them.
enum TModalResult {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7
};
enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation };
enum TMsgDlgBtn { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8 };
using TMsgDlgButtons = int;

// A read-only table shown in a modal dialog.
struct TTableView {
  QString title;
  QStringList headers;
  QList<QStringList> rows;  // one text per header
  QList<int> rightAligned;  // columns of amounts, read down by their last digits
};

// What the copy of a month asks: the target month as "MM/AAAA" and whether every supplier
// or only the current one is copied. supplier names the current one (empty when there is
// none: then only every supplier can be chosen).
struct TCopyMonthQuery {
  QString month;
  bool allSuppliers = true;
  QString supplier;
};

// What an import of a spreadsheet shows before anything is stored: each line of the file with
// its outcome, and the clerk's choice for lines whose amount differs from the stored one.
struct TImportQuery {
  QString title;    // "Importar planilha: marco.xlsx"
  QString summary;  // the counts of each outcome, or why nothing can be stored
  QStringList headers;
  QList<QStringList> rows;  // one text per header
  QList<int> rightAligned;
  QList<int> refusedRows;  // indexes into rows of the lines refused
  int differing = 0;       // lines whose amount differs from the stored one
  bool canStore = false;   // false when a line is refused or nothing would change
  bool replace = false;    // answer: the differing amounts replace the stored ones too
};

// A wait for the server as the user interface lives it: begun when a call has not ended
// within a blink, told every few milliseconds until the call ends, then destroyed.
class PS_COMMON_EXPORT IServerWait {
 public:
  virtual ~IServerWait() = default;
  // One turn of the user interface; true when the user asks to cancel the call.
  virtual bool Tick() = 0;
};

// Work the user interface's thread does in steps while the user waits (the pages of a
// report), shown as it goes with Cancelar; destroyed when the work ends.
class PS_COMMON_EXPORT IProgress {
 public:
  virtual ~IProgress() = default;
  // Shows text ("Página 3 de 40") and gives the window a turn; true once the user asks to
  // cancel.
  virtual bool Step(const QString& text) = 0;
};

// What the report designer's check says of a text: what is wrong (empty when it is sound)
// and, when it is at one place, its line and column (from 1; 0 when not).
struct TDesignCheck {
  QString problem;
  int line = 0;
  int column = 0;
};
using TDesignChecker = std::function<TDesignCheck(const QString& text)>;

class PS_COMMON_EXPORT IDialogs {
 public:
  virtual ~IDialogs() = default;
  // Error box.
  virtual void ShowError(const QString& text) = 0;
  // Question or information box; returns a TModalResult.
  virtual int MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                         int helpContext) = 0;
  // Modal pick of one row of source's dataset; true when a row was chosen, the dataset then
  // positioned on it. title is "Title|empty-list text".
  virtual bool Pesquisar(TDataSource& source, const QString& title, bool multi,
                         bool showFilter) = 0;
  // Modal pick of several rows; the chosen keyField values joined as the report query
  // expects them (see ui/QtDialogs.h) are written into list. Returns true when confirmed.
  virtual bool PesquisaLista(TDataSource& source, const QString& keyField, const QString& title,
                             bool showFilter, QString& list) = 0;
  // Modal find that positions dataset.
  virtual bool Procura(TClientDataSet& dataSet) = 0;
  // Busy indicator on the main form; kind 6 around reads, 1 around writes.
  virtual void ActiveShowAvi(QWidget* mainForm, int kind) = 0;
  virtual void DeactiveShowAvi() = 0;
  // The wait of a call to the server that has not ended within a blink. nullptr (the
  // default) lets the call block the calling thread until it ends; the Qt dialogs keep the
  // window alive meanwhile and let the user cancel a long wait (ui/QtDialogs.h).
  virtual std::unique_ptr<IServerWait> BeginServerWait();
  // The progress of work in steps; the default (nullptr) shows nothing and never cancels.
  virtual std::unique_ptr<IProgress> BeginProgress();

  // Report and file dialogs. The defaults never block: they refuse (false, or an empty file
  // name) and show nothing.
  // A one-line text; value is the initial text and receives the answer when confirmed.
  virtual bool InputQuery(const QString& caption, const QString& prompt, QString& value);
  // The print dialog on printer (printer, pages, copies); true when the user prints.
  virtual bool PrintDialog(QPrinter& printer);
  // The page set-up dialog on printer (paper, orientation, margins); true when confirmed.
  virtual bool PageSetupDialog(QPrinter& printer);
  // The print preview of a report: paint draws every page on the printer it is given;
  // its "save as PDF" action asks for a file and calls savePdf, which returns an error
  // text (empty on success).
  virtual void PrintPreview(QPrinter& printer, const std::function<void(QPrinter*)>& paint,
                            const std::function<QString(const QString& file)>& savePdf);
  // The report designer on a definition text: check tells what is wrong with a text and
  // where, preview draws the first page of a sound text. Returns true when the user saves;
  // text then holds the saved text, which passed check.
  virtual bool DesignReport(const QString& title, QString& text, const TDesignChecker& check,
                            const std::function<QImage(const QString&)>& preview);
  // The save-file dialog: suggestedName is a bare file name, offered in the user's documents
  // folder; filters such as "Planilha do Excel (*.xlsx)", the first one chosen at the
  // start. Returns the chosen path (empty when cancelled) and the chosen filter in
  // filterIndex. It never asks about replacing a file: the caller does, so that the question
  // is its own and in Portuguese.
  virtual QString SaveFileName(const QString& caption, const QString& suggestedName,
                               const QStringList& filters, int& filterIndex);

  // The history of an entry and the copy of a month. The defaults never block: the table
  // goes to stderr, the question is refused (false).
  virtual void ShowTable(const TTableView& table);
  // query holds the initial answer and receives the confirmed one; true when confirmed.
  virtual bool AskCopyMonth(TCopyMonthQuery& query);

  // The import of a spreadsheet. The defaults never block: no file is chosen, the preview
  // goes to stderr and is refused (false).
  // The open-file dialog, filters as SaveFileName's; the chosen path (empty when cancelled)
  // and the chosen filter in filterIndex.
  virtual QString OpenFileName(const QString& caption, const QStringList& filters,
                               int& filterIndex);
  // The preview; true when the clerk stores (never while query.canStore is false), with the
  // choice in query.replace.
  virtual bool AskImport(TImportQuery& query);
};

// The dialogs in force; the host installs the Qt ones, tests a double. While none is
// installed (or after SetDialogs(nullptr)) a default is used that never blocks: it writes
// every text to stderr, answers MessageDlg negatively (mrNo when No is offered, else mrCancel
// when Cancel is, else mrOk), refuses every pick and find (false) and shows no busy
// indicator. Do not replace the dialogs from inside one of their own calls.
PS_COMMON_EXPORT IDialogs& Dialogs();
PS_COMMON_EXPORT void SetDialogs(std::shared_ptr<IDialogs> dialogs);

// Shows text as an error; with abort true it then raises EAbort.
PS_COMMON_EXPORT void MensErro(const QString& text, bool abort = true);

// Busy indicator held for a scope: shown on construction (ActiveShowAvi), removed on every
// outcome (DeactiveShowAvi in the destructor, which swallows any exception).
class PS_COMMON_EXPORT TShowAviScope {
 public:
  TShowAviScope(QWidget* mainForm, int kind);
  ~TShowAviScope();
  TShowAviScope(const TShowAviScope&) = delete;
  TShowAviScope& operator=(const TShowAviScope&) = delete;
};

}  // namespace ps
