#pragma once
// Test double of IDialogs (target psUiTestSupport): records every call and answers
// questions and picks from a script the test sets beforehand.
//
//   auto dialogs = ps::ScriptedDialogs::Install();      // SetDialogs(double)
//   dialogs->Answer(ps::mrYes);                          // next MessageDlg / ShowMsg
//   dialogs->PickLocate("CDEMPRESA", {"01"});            // next Pesquisar
//   ... drive the screen ...
//   EXPECT_EQ(dialogs->LastError(), "Empresa não cadastrada.");
//   EXPECT_FALSE(dialogs->AviVisible());
//   EXPECT_TRUE(dialogs->Unexpected().empty());
//
// Scripts are consumed in order, one queue per kind. A question or pick with no script
// left is recorded in Unexpected() and answered No (mrNo, or mrCancel/mrOk when No is not
// offered) or false. Pesquisar and PesquisaLista on an empty or closed dataset behave as
// the Qt dialogs do: the empty-list text is recorded as a message, false is returned and no
// script is consumed.

#include "common/Dialogs.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace ps {

struct TDialogCall {
  enum Kind {
    Error,
    Message,
    Pesquisar,
    PesquisaLista,
    Procura,
    ShowAvi,
    HideAvi,
    InputQuery,
    PrintDialog,
    PageSetupDialog,
    PrintPreview,
    DesignReport,
    SaveFile,
    ShowTable,
    AskCopyMonth,
    OpenFile,
    AskImport,
    CancelWait,
    CancelProgress
  };
  Kind kind;
  QString text;     // error or message text; the title of a pick
  int buttons = 0;  // MessageDlg buttons
  int result = 0;   // what was answered (modal result, or 1/0 for picks)
  int aviKind = 0;  // ActiveShowAvi kind
};

class ScriptedDialogs : public IDialogs {
 public:
  using PickScript = std::function<bool(TDataSource& source, const QString& title)>;

  // Installs a fresh double as the dialogs in force and returns it.
  static std::shared_ptr<ScriptedDialogs> Install();

  // Script. expectedText, when given, must be contained in the question's text; otherwise
  // the question is recorded as unexpected (and still answered).
  void Answer(int modalResult, const QString& expectedText = {});
  void Pick(PickScript script);  // custom Pesquisar answer
  void PickRecNo(int recNo);     // positions on recNo (1-based), true
  void PickLocate(const QString& keyFields, const QVariantList& values);  // Locate, true if found
  void CancelPick();                                                      // Pesquisar answers false
  void PickList(const QStringList& keys);  // PesquisaLista writes JoinKeyList(keys)
  void FindRecNo(int recNo);               // Procura positions on recNo, true
  // Report dialogs.
  void AnswerInput(const QString& text);     // next InputQuery confirms text
  void AcceptPrint(const QString& pdfFile);  // next PrintDialog prints to a PDF file
  void CancelPrint();
  // Next PageSetupDialog runs change on the printer and confirms.
  void AcceptPageSetup(std::function<void(QPrinter&)> change);
  // Next PrintPreview uses its "save as PDF" action on file; the answer of savePdf is
  // recorded as the call's text.
  void PreviewSaveAs(const QString& file);
  using DesignScript = std::function<bool(QString& text, const TDesignChecker& check,
                                          const std::function<QImage(const QString&)>& preview)>;
  void Design(DesignScript script);
  // Next SaveFileName answers path with that filter chosen; the call's text is
  // "caption|suggested name".
  void AnswerSaveFile(const QString& path, int filterIndex = 0);
  void CancelSaveFile();

  // Next AskCopyMonth confirms that month ("MM/AAAA") and choice of suppliers.
  void AnswerCopyMonth(const QString& month, bool allSuppliers);
  void CancelCopyMonth();

  // Next OpenFileName answers path with that filter chosen; the call's text is the caption.
  void AnswerOpenFile(const QString& path, int filterIndex = 0);
  void CancelOpenFile();
  // Next AskImport stores with that choice, as the clerk's "Gravar" does: refused (false)
  // when the preview does not offer it.
  void AnswerImport(bool replace);
  // A call to the server blocks until it ends. The next call still running a blink after it
  // began is cancelled ms later, as a clerk presses Cancelar, and then runs right after (to
  // let a held server go, say); recorded as a CancelWait.
  void CancelWaitAfter(int ms, std::function<void()> then = {});
  // Work in steps (BeginProgress) runs to its end; after this, the next such work is
  // cancelled at its step-th step, as a clerk presses Cancelar (recorded as a
  // CancelProgress), and then runs right after.
  void CancelProgressAt(int step, std::function<void()> then = {});
  // The text of every step told, in order.
  const QStringList& ProgressTexts() const { return progressTexts_; }

  // What happened.
  const std::vector<TDialogCall>& Calls() const { return calls_; }
  const std::vector<TDialogCall>& Unexpected() const { return unexpected_; }
  QStringList Errors() const;
  QString LastError() const;     // empty when none was shown
  QStringList Messages() const;  // MessageDlg texts, in order
  QString LastMessage() const;
  int CountOf(TDialogCall::Kind kind) const;
  bool AviVisible() const { return aviDepth_ > 0; }
  int AviDepth() const { return aviDepth_; }
  std::size_t PendingScripts() const;
  // Every table shown, in order; what each AskCopyMonth was offered (before the answer).
  const std::vector<TTableView>& Tables() const { return tables_; }
  const std::vector<TCopyMonthQuery>& CopyMonthQueries() const { return copyQueries_; }
  // Every import preview shown, as it was offered.
  const std::vector<TImportQuery>& Imports() const { return imports_; }
  void ClearCalls();

  // IDialogs
  void ShowError(const QString& text) override;
  int MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                 int helpContext) override;
  bool Pesquisar(TDataSource& source, const QString& title, bool multi, bool showFilter) override;
  bool PesquisaLista(TDataSource& source, const QString& keyField, const QString& title,
                     bool showFilter, QString& list) override;
  bool Procura(TClientDataSet& dataSet) override;
  void ActiveShowAvi(QWidget* mainForm, int kind) override;
  void DeactiveShowAvi() override;
  std::unique_ptr<IServerWait> BeginServerWait() override;
  std::unique_ptr<IProgress> BeginProgress() override;
  bool InputQuery(const QString& caption, const QString& prompt, QString& value) override;
  bool PrintDialog(QPrinter& printer) override;
  bool PageSetupDialog(QPrinter& printer) override;
  void PrintPreview(QPrinter& printer, const std::function<void(QPrinter*)>& paint,
                    const std::function<QString(const QString& file)>& savePdf) override;
  bool DesignReport(const QString& title, QString& text, const TDesignChecker& check,
                    const std::function<QImage(const QString&)>& preview) override;
  QString SaveFileName(const QString& caption, const QString& suggestedName,
                       const QStringList& filters, int& filterIndex) override;

  void ShowTable(const TTableView& table) override;
  bool AskCopyMonth(TCopyMonthQuery& query) override;
  QString OpenFileName(const QString& caption, const QStringList& filters,
                       int& filterIndex) override;
  bool AskImport(TImportQuery& query) override;

 private:
  struct Answer_ {
    int result;
    QString expected;
  };
  bool EmptySource(TDataSource& source, const QString& title, TDialogCall::Kind kind);
  void Record(const TDialogCall& call, bool unexpected = false);

  std::deque<Answer_> answers_;
  std::deque<PickScript> picks_;
  std::deque<std::function<bool(TDataSource&, const QString&, QString&)>> lists_;
  std::deque<std::function<bool(TClientDataSet&)>> finds_;
  std::deque<std::function<bool(QString&)>> inputs_;
  std::deque<std::function<bool(QPrinter&)>> printers_;
  std::deque<std::function<bool(QPrinter&)>> pageSetups_;
  std::deque<QString> previews_;
  std::deque<DesignScript> designs_;
  std::deque<std::function<QString(int&)>> saveFiles_;

  std::deque<std::function<bool(TCopyMonthQuery&)>> copyMonths_;
  struct CancelWait_ {
    int afterMs;
    std::function<void()> then;
  };
  std::deque<CancelWait_> cancelWaits_;
  std::deque<CancelWait_> cancelProgress_;  // afterMs: the step
  QStringList progressTexts_;
  std::vector<TTableView> tables_;
  std::vector<TCopyMonthQuery> copyQueries_;
  std::deque<std::function<QString(int&)>> openFiles_;
  std::deque<std::function<bool(TImportQuery&)>> importAnswers_;
  std::vector<TImportQuery> imports_;
  std::vector<TDialogCall> calls_;
  std::vector<TDialogCall> unexpected_;
  int aviDepth_ = 0;
};

}  // namespace ps
