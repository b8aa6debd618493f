// The dialogs in force, and the helpers every caller of them shares.

#include "common/Dialogs.h"

#include "common/Exceptions.h"

#include <cstdio>

namespace ps {

namespace {

// Used while no dialogs are installed: nothing may block a headless run. Texts go to
// stderr; questions get the negative answer (mrNo when No is offered, else mrCancel when
// Cancel is, else mrOk); picks and finds are refused.
class TStderrDialogs final : public IDialogs {
 public:
  void ShowError(const QString& text) override {
    // The temporary byte array lives until the full expression ends, so the pointer holds for the
    // whole fprintf call.
    std::fprintf(stderr, "[erro] %s\n", text.toLocal8Bit().constData());
  }
  int MessageDlg(const QString& text, TMsgDlgType, TMsgDlgButtons buttons, int) override {
    std::fprintf(stderr, "[mensagem] %s\n", text.toLocal8Bit().constData());
    if (buttons & mbNo) return mrNo;
    if (buttons & mbCancel) return mrCancel;
    return mrOk;
  }
  bool Pesquisar(TDataSource&, const QString&, bool, bool) override { return false; }
  bool PesquisaLista(TDataSource&, const QString&, const QString&, bool, QString&) override {
    return false;
  }
  bool Procura(TClientDataSet&) override { return false; }
  void ActiveShowAvi(QWidget*, int) override {}
  void DeactiveShowAvi() override {}
};

// A static inside the function is built on first use, so the order in which units initialize their
// globals does not matter. It is returned by reference because SetDialogs assigns through it.
std::shared_ptr<IDialogs>& Installed() {
  static std::shared_ptr<IDialogs> installed;
  return installed;
}

IDialogs& Fallback() {
  static TStderrDialogs fallback;
  return fallback;
}

}  // namespace

// The reference shares no ownership: SetDialogs may destroy the object behind it, so fetch it anew
// for each use instead of keeping it.
IDialogs& Dialogs() {
  auto& d = Installed();
  return d ? *d : Fallback();
}

void SetDialogs(std::shared_ptr<IDialogs> dialogs) {
  Installed() = std::move(dialogs);
}

std::unique_ptr<IServerWait> IDialogs::BeginServerWait() {
  return nullptr;
}

std::unique_ptr<IProgress> IDialogs::BeginProgress() {
  return nullptr;
}

bool IDialogs::InputQuery(const QString&, const QString&, QString&) {
  return false;
}
bool IDialogs::PrintDialog(QPrinter&) {
  return false;
}
bool IDialogs::PageSetupDialog(QPrinter&) {
  return false;
}
void IDialogs::PrintPreview(QPrinter&, const std::function<void(QPrinter*)>&,
                            const std::function<QString(const QString&)>&) {}
bool IDialogs::DesignReport(const QString&, QString&, const TDesignChecker&,
                            const std::function<QImage(const QString&)>&) {
  return false;
}

// filterIndex stays as the caller set it; only the empty name tells that nothing was chosen.
QString IDialogs::SaveFileName(const QString&, const QString&, const QStringList&, int&) {
  return {};
}

// Writes the title and the rows; headers and rightAligned are not printed.
void IDialogs::ShowTable(const TTableView& table) {
  std::fprintf(stderr, "[tabela] %s\n", table.title.toLocal8Bit().constData());
  for (const QStringList& row : table.rows)
    std::fprintf(stderr, "  %s\n", row.join(QStringLiteral(" | ")).toLocal8Bit().constData());
}

bool IDialogs::AskCopyMonth(TCopyMonthQuery&) {
  return false;
}

QString IDialogs::OpenFileName(const QString&, const QStringList&, int&) {
  return {};
}

// The summary is folded into the title, as TTableView has no field for it. ShowTable is virtual,
// so an implementation overriding only that one shows the preview its own way, and the import is
// still refused.
bool IDialogs::AskImport(TImportQuery& query) {
  ShowTable({query.title + QStringLiteral(": ") + query.summary, query.headers, query.rows,
             query.rightAligned});
  return false;
}

void MensErro(const QString& text, bool abort) {
  // The text must be shown before the throw, since EAbort carries no message of its own.
  Dialogs().ShowError(text);
  if (abort) throw EAbort();
}

// If this call throws, the object was never constructed and the destructor does not run, so
// DeactiveShowAvi is not called.
TShowAviScope::TShowAviScope(QWidget* mainForm, int kind) {
  Dialogs().ActiveShowAvi(mainForm, kind);
}

TShowAviScope::~TShowAviScope() {
  // An exception leaving a destructor would terminate the program. Dialogs() is looked up again
  // here, so dialogs replaced during the scope would receive this call without the matching
  // ActiveShowAvi.
  try {
    Dialogs().DeactiveShowAvi();
  } catch (...) {
  }
}

}  // namespace ps
