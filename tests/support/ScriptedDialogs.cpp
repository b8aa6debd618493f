// The scripted dialogs double: every call recorded, every answer from the script.

#include "ScriptedDialogs.h"

#include "common/StrUtils.h"

#include "data/TClientDataSet.h"

#include <QImage>
#include <QPrinter>

#include <chrono>
#include <thread>

namespace ps {

// Stands in for the user at every dialog: a test queues scripted replies, the program then calls
// the dialog methods, and each takes the front reply from the queue of its kind and logs the call.
// The scripting methods mostly store closures that run only when the dialog opens, so they see the
// data as it is then. Record is the single way into the log, and a call that found no reply also
// lands in a second list of unexpected ones. Progress and server waits hand out small objects that
// hold a reference to this double, so it must outlive them.
std::shared_ptr<ScriptedDialogs> ScriptedDialogs::Install() {
  auto dialogs = std::make_shared<ScriptedDialogs>();
  SetDialogs(dialogs);
  return dialogs;
}

// An empty expectedText matches any question, because the comparison in MessageDlg is skipped for
// it.
void ScriptedDialogs::Answer(int modalResult, const QString& expectedText) {
  answers_.push_back({modalResult, expectedText});
}

void ScriptedDialogs::Pick(PickScript script) {
  picks_.push_back(std::move(script));
}

// The range is checked against the record count at the time the dialog opens. An unusable recNo
// makes Pesquisar return false, just as a cancelled pick does, and is not logged as unexpected.
void ScriptedDialogs::PickRecNo(int recNo) {
  Pick([recNo](TDataSource& source, const QString&) {
    TClientDataSet* ds = source.DataSet();
    if (!ds || recNo < 1 || recNo > ds->RecordCount()) return false;
    ds->SetRecNo(recNo);
    return true;
  });
}

// The key fields and values are captured by copy, since the lambda runs long after this call has
// returned.
void ScriptedDialogs::PickLocate(const QString& keyFields, const QVariantList& values) {
  Pick([keyFields, values](TDataSource& source, const QString&) {
    TClientDataSet* ds = source.DataSet();
    return ds && ds->Locate(keyFields, values);
  });
}

void ScriptedDialogs::CancelPick() {
  Pick([](TDataSource&, const QString&) { return false; });
}

// The caller's list is replaced, not appended to, so whatever was selected before is lost.
void ScriptedDialogs::PickList(const QStringList& keys) {
  lists_.push_back([keys](TDataSource&, const QString&, QString& list) {
    list = JoinKeyList(keys);
    return true;
  });
}

void ScriptedDialogs::FindRecNo(int recNo) {
  finds_.push_back([recNo](TClientDataSet& ds) {
    if (recNo < 1 || recNo > ds.RecordCount()) return false;
    ds.SetRecNo(recNo);
    return true;
  });
}

QStringList ScriptedDialogs::Errors() const {
  QStringList list;
  for (const auto& c : calls_)
    if (c.kind == TDialogCall::Error) list << c.text;
  return list;
}

QString ScriptedDialogs::LastError() const {
  QStringList e = Errors();
  return e.isEmpty() ? QString() : e.last();
}

QStringList ScriptedDialogs::Messages() const {
  QStringList list;
  for (const auto& c : calls_)
    if (c.kind == TDialogCall::Message) list << c.text;
  return list;
}

QString ScriptedDialogs::LastMessage() const {
  QStringList m = Messages();
  return m.isEmpty() ? QString() : m.last();
}

// The comparison adds 1 or 0 for each call; unexpected calls count too, as they are also in
// calls_.
int ScriptedDialogs::CountOf(TDialogCall::Kind kind) const {
  int n = 0;
  for (const auto& c : calls_) n += c.kind == kind;
  return n;
}

// Sums every reply queue. A remainder at the end of a test means some scripted dialog never
// opened, or a server call ended before its scripted cancel was due.
std::size_t ScriptedDialogs::PendingScripts() const {
  return answers_.size() + picks_.size() + lists_.size() + finds_.size() + inputs_.size() +
         printers_.size() + pageSetups_.size() + previews_.size() + designs_.size() +
         saveFiles_.size() + copyMonths_.size() + openFiles_.size() + importAnswers_.size() +
         cancelWaits_.size() + cancelProgress_.size();
}

// Forgets only what was logged. Queued replies, the animation depth and the progress texts stay,
// so a test can clear between two phases without scripting again.
void ScriptedDialogs::ClearCalls() {
  calls_.clear();
  unexpected_.clear();
  tables_.clear();
  copyQueries_.clear();
  imports_.clear();
}

void ScriptedDialogs::Record(const TDialogCall& call, bool unexpected) {
  calls_.push_back(call);
  if (unexpected) unexpected_.push_back(call);
}

void ScriptedDialogs::ShowError(const QString& text) {
  Record({TDialogCall::Error, text});
}

// Only a dialog offering Yes, No or Cancel counts as a question. A plain OK message returns mrOk
// and leaves the answers queued for the next real question.
int ScriptedDialogs::MessageDlg(const QString& text, TMsgDlgType, TMsgDlgButtons buttons, int) {
  TDialogCall call{TDialogCall::Message, text, buttons};
  bool isQuestion = (buttons & (mbYes | mbNo | mbCancel)) != 0;
  if (!isQuestion) {
    call.result = mrOk;
    Record(call);
    return mrOk;
  }
  if (answers_.empty()) {
    // The most cautious button on offer wins: with Yes, No and Cancel it is mrNo, with Yes and
    // Cancel it is mrCancel, and mrOk remains when neither is there.
    call.result = (buttons & mbNo) ? mrNo : (buttons & mbCancel) ? mrCancel : mrOk;
    Record(call, true);
    return call.result;
  }
  Answer_ answer = answers_.front();
  answers_.pop_front();
  call.result = answer.result;
  // The answer has already been taken from the queue, so a text mismatch is flagged but does not
  // shift later answers onto the wrong questions.
  Record(call, !answer.expected.isEmpty() && !text.contains(answer.expected));
  return answer.result;
}

// True tells the caller to stop, with two calls logged: the pick itself, result 0, and the
// empty-list message. A missing dataset counts as empty.
bool ScriptedDialogs::EmptySource(TDataSource& source, const QString& title,
                                  TDialogCall::Kind kind) {
  TClientDataSet* ds = source.DataSet();
  if (ds && ds->Active() && !ds->IsEmpty()) return false;
  Record({kind, title});
  // The title may carry its own message after a bar: "Empresas|Nada" has the bar at 8, so the text
  // is "Nada". Without a bar, or with nothing after it, the default text is used.
  int bar = title.indexOf(QLatin1Char('|'));
  QString emptyText = bar < 0 ? QString() : title.mid(bar + 1);
  if (emptyText.isEmpty()) emptyText = QStringLiteral("Não há registros.");
  Record({TDialogCall::Message, emptyText, mbOK, mrOk});
  return true;
}

bool ScriptedDialogs::Pesquisar(TDataSource& source, const QString& title, bool, bool) {
  if (EmptySource(source, title, TDialogCall::Pesquisar)) return false;
  TDialogCall call{TDialogCall::Pesquisar, title};
  if (picks_.empty()) {
    Record(call, true);
    return false;
  }
  // Taken off the queue before it runs, so a script that itself opens another pick gets the next
  // entry and not itself again.
  PickScript script = std::move(picks_.front());
  picks_.pop_front();
  bool picked = script(source, title);
  call.result = picked;
  // Logged after the script has run, so any dialog the script opens appears earlier in the log
  // than this pick.
  Record(call);
  return picked;
}

bool ScriptedDialogs::PesquisaLista(TDataSource& source, const QString&, const QString& title, bool,
                                    QString& list) {
  if (EmptySource(source, title, TDialogCall::PesquisaLista)) return false;
  TDialogCall call{TDialogCall::PesquisaLista, title};
  if (lists_.empty()) {
    Record(call, true);
    return false;
  }
  auto script = std::move(lists_.front());
  lists_.pop_front();
  bool picked = script(source, title, list);
  call.result = picked;
  Record(call);
  return picked;
}

bool ScriptedDialogs::Procura(TClientDataSet& dataSet) {
  TDialogCall call{TDialogCall::Procura, dataSet.Name};
  if (finds_.empty()) {
    Record(call, true);
    return false;
  }
  auto script = std::move(finds_.front());
  finds_.pop_front();
  bool found = script(dataSet);
  call.result = found;
  Record(call);
  return found;
}

void ScriptedDialogs::ActiveShowAvi(QWidget*, int kind) {
  ++aviDepth_;
  TDialogCall call{TDialogCall::ShowAvi, {}};
  call.aviKind = kind;
  Record(call);
}

void ScriptedDialogs::DeactiveShowAvi() {
  // Stops at zero, so a surplus hide is still logged but cannot cancel out the next show.
  if (aviDepth_ > 0) --aviDepth_;
  Record({TDialogCall::HideAvi, {}});
}

void ScriptedDialogs::CancelWaitAfter(int ms, std::function<void()> then) {
  cancelWaits_.push_back({ms, std::move(then)});
}

void ScriptedDialogs::CancelProgressAt(int step, std::function<void()> then) {
  cancelProgress_.push_back({step, std::move(then)});
}

// The scripted cancel is claimed when the work begins, so work that ends before reaching its step
// has used it up.
std::unique_ptr<IProgress> ScriptedDialogs::BeginProgress() {
  class TScriptedProgress : public IProgress {
   public:
    explicit TScriptedProgress(ScriptedDialogs& d) : d_(d) {
      if (d.cancelProgress_.empty()) return;
      script_ = std::move(d.cancelProgress_.front());
      d.cancelProgress_.pop_front();
      scripted_ = true;
    }
    bool Step(const QString& text) override {
      d_.progressTexts_ << text;
      if (cancelled_) return true;
      // With step 3, the first two calls return false and the third cancels. A step of 1 or less
      // cancels on the first call.
      if (!scripted_ || ++steps_ < script_.afterMs) return false;
      cancelled_ = true;
      d_.Record({TDialogCall::CancelProgress, text});
      if (script_.then) script_.then();
      return true;
    }

   private:
    ScriptedDialogs& d_;
    CancelWait_ script_{0, {}};
    bool scripted_ = false, cancelled_ = false;
    int steps_ = 0;
  };
  return std::make_unique<TScriptedProgress>(*this);
}

// Without a scripted cancel there is no wait object at all. The script is only read here and stays
// queued until its time is reached, so a call that ends sooner leaves it for the next one.
std::unique_ptr<IServerWait> ScriptedDialogs::BeginServerWait() {
  if (cancelWaits_.empty()) return nullptr;
  class TScriptedWait : public IServerWait {
   public:
    explicit TScriptedWait(ScriptedDialogs& d)
        : d_(d), until_(Clock::now() + std::chrono::milliseconds(d.cancelWaits_.front().afterMs)) {}
    bool Tick() override {
      if (cancelled_) return true;
      if (Clock::now() < until_) {
        // The short sleep keeps a caller that polls Tick in a loop from spinning until the
        // deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return false;
      }
      cancelled_ = true;
      CancelWait_ script = std::move(d_.cancelWaits_.front());
      // Removed before then runs, so a server call begun inside it does not meet the same cancel
      // again.
      d_.cancelWaits_.pop_front();
      d_.Record({TDialogCall::CancelWait, {}});
      if (script.then) script.then();
      return true;
    }

   private:
    using Clock = std::chrono::steady_clock;
    ScriptedDialogs& d_;
    Clock::time_point until_;
    bool cancelled_ = false;
  };
  return std::make_unique<TScriptedWait>(*this);
}

void ScriptedDialogs::AnswerInput(const QString& text) {
  inputs_.push_back([text](QString& value) {
    value = text;
    return true;
  });
}

// The caller's own printer is switched to PDF output, so what it paints afterwards goes to the
// file.
void ScriptedDialogs::AcceptPrint(const QString& pdfFile) {
  printers_.push_back([pdfFile](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfFile);
    return true;
  });
}

void ScriptedDialogs::CancelPrint() {
  printers_.push_back([](QPrinter&) { return false; });
}

void ScriptedDialogs::AcceptPageSetup(std::function<void(QPrinter&)> change) {
  pageSetups_.push_back([change = std::move(change)](QPrinter& printer) {
    if (change) change(printer);
    return true;
  });
}

void ScriptedDialogs::PreviewSaveAs(const QString& file) {
  previews_.push_back(file);
}

void ScriptedDialogs::Design(DesignScript script) {
  designs_.push_back(std::move(script));
}

void ScriptedDialogs::AnswerSaveFile(const QString& path, int filterIndex) {
  saveFiles_.push_back([path, filterIndex](int& index) {
    index = filterIndex;
    return path;
  });
}

// An empty path is the cancel answer. It comes from a script, so the call is not logged as
// unexpected.
void ScriptedDialogs::CancelSaveFile() {
  saveFiles_.push_back([](int&) { return QString(); });
}

void ScriptedDialogs::AnswerCopyMonth(const QString& month, bool allSuppliers) {
  copyMonths_.push_back([month, allSuppliers](TCopyMonthQuery& query) {
    query.month = month;
    query.allSuppliers = allSuppliers;
    return true;
  });
}

void ScriptedDialogs::CancelCopyMonth() {
  copyMonths_.push_back([](TCopyMonthQuery&) { return false; });
}

void ScriptedDialogs::AnswerOpenFile(const QString& path, int filterIndex) {
  openFiles_.push_back([path, filterIndex](int& index) {
    index = filterIndex;
    return path;
  });
}

void ScriptedDialogs::CancelOpenFile() {
  openFiles_.push_back([](int&) { return QString(); });
}

void ScriptedDialogs::AnswerImport(bool replace) {
  importAnswers_.push_back([replace](TImportQuery& query) {
    // A refusal leaves the query as it was.
    if (!query.canStore) return false;
    // Replacing only holds when some rows differ: with differing at 0, a scripted true is stored
    // as false.
    query.replace = replace && query.differing > 0;
    return true;
  });
}

namespace {

// Runs the front script of a queue. The scripted flag separates a script that answered false from
// an empty queue, which also yields false but must be logged as unexpected. Arguments go by
// reference, so the script's answers reach the caller's variables.
template <class Queue, class... Args>
bool RunScript(Queue& queue, bool& scripted, Args&... args) {
  scripted = !queue.empty();
  if (!scripted) return false;
  auto script = std::move(queue.front());
  queue.pop_front();
  return script(args...);
}

}  // namespace

void ScriptedDialogs::ShowTable(const TTableView& table) {
  tables_.push_back(table);
  // The row count is kept as the call's result.
  Record({TDialogCall::ShowTable, table.title, 0, int(table.rows.size())});
}

bool ScriptedDialogs::AskCopyMonth(TCopyMonthQuery& query) {
  // Copied before the script runs, because the script overwrites the month and the supplier choice
  // in the same object.
  copyQueries_.push_back(query);
  bool scripted = false;
  const bool ok = RunScript(copyMonths_, scripted, query);
  Record({TDialogCall::AskCopyMonth, query.supplier, 0, ok}, !scripted);
  return ok;
}

QString ScriptedDialogs::OpenFileName(const QString& caption, const QStringList&,
                                      int& filterIndex) {
  bool scripted = !openFiles_.empty();
  QString file;
  if (scripted) {
    file = openFiles_.front()(filterIndex);
    openFiles_.pop_front();
  }
  Record({TDialogCall::OpenFile, caption, 0, !file.isEmpty()}, !scripted);
  return file;
}

bool ScriptedDialogs::AskImport(TImportQuery& query) {
  // Copied first, so the log keeps the preview as offered and not the replace choice written by
  // the script.
  imports_.push_back(query);
  bool scripted = false;
  const bool ok = RunScript(importAnswers_, scripted, query);
  Record({TDialogCall::AskImport, query.title, 0, ok}, !scripted);
  return ok;
}

bool ScriptedDialogs::InputQuery(const QString& caption, const QString& prompt, QString& value) {
  bool scripted = false;
  const bool ok = RunScript(inputs_, scripted, value);
  Record({TDialogCall::InputQuery, caption + QLatin1Char('|') + prompt, 0, ok}, !scripted);
  return ok;
}

bool ScriptedDialogs::PrintDialog(QPrinter& printer) {
  bool scripted = false;
  const bool ok = RunScript(printers_, scripted, printer);
  Record({TDialogCall::PrintDialog, printer.docName(), 0, ok}, !scripted);
  return ok;
}

bool ScriptedDialogs::PageSetupDialog(QPrinter& printer) {
  bool scripted = false;
  const bool ok = RunScript(pageSetups_, scripted, printer);
  Record({TDialogCall::PageSetupDialog, printer.docName(), 0, ok}, !scripted);
  return ok;
}

// The paint callback is not used, so no page is drawn through it here; only the save action runs.
void ScriptedDialogs::PrintPreview(QPrinter& printer, const std::function<void(QPrinter*)>&,
                                   const std::function<QString(const QString&)>& savePdf) {
  if (previews_.empty()) {
    Record({TDialogCall::PrintPreview, printer.docName()}, true);
    return;
  }
  const QString file = previews_.front();
  previews_.pop_front();
  // savePdf runs while the call is being built, so dialogs it opens are logged before the preview.
  Record({TDialogCall::PrintPreview, savePdf(file)});
}

bool ScriptedDialogs::DesignReport(const QString& title, QString& text, const TDesignChecker& check,
                                   const std::function<QImage(const QString&)>& preview) {
  bool scripted = false;
  // The script edits the caller's text directly, so its changes remain even if it returns false.
  const bool ok = RunScript(designs_, scripted, text, check, preview);
  Record({TDialogCall::DesignReport, title, 0, ok}, !scripted);
  return ok;
}

QString ScriptedDialogs::SaveFileName(const QString& caption, const QString& suggestedName,
                                      const QStringList&, int& filterIndex) {
  const bool scripted = !saveFiles_.empty();
  QString path;
  if (scripted) {
    auto script = std::move(saveFiles_.front());
    saveFiles_.pop_front();
    path = script(filterIndex);
  }
  // Result 1 means a path was given. Without a script the path is empty and filterIndex keeps the
  // caller's value.
  Record({TDialogCall::SaveFile, caption + QLatin1Char('|') + suggestedName, 0, !path.isEmpty()},
         !scripted);
  return path;
}

}  // namespace ps
