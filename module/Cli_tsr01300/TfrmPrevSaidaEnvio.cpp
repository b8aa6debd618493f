// The change sets sent to the server and the steps that follow a stored one, under the rule
// every server step of the screen keeps (written below).

#include "Cli_tsr01300/TfrmPrevSaida.h"

#include "Cli_tsr01300/Cli_tsr01300.h"
#include "common/Dialogs.h"
#include "net/TNetConnection.h"

#include <QScopeGuard>

namespace Cli_tsr01300 {

using ps::TDataSetState;

// The rule of every command and handler of the screen, after each step on the server:
// - The step a command is for (a change set sent, a removal, the read it asks for) decides
//   what the clerk is told: its failure is the server's message and changes nothing on the
//   screen; its success is never told as a failure.
// - The steps after a stored change (the month's sums, a list read again) are its follow-up
//   (TSeguimento): each runs even when one before it failed; what a failed one was to read
//   is left empty, and the clerk reads once that the change was stored but could not be read
//   back, and why.
// - A read that fails leaves its list empty, never with rows of another scope or of another
//   master row: no line sits under a master row it does not belong to.
// - A read the clerk cancels leaves the screen as it was before the command. A write that
//   had gone out when cancelled, or got no reply, may be stored: the screen reads back what
//   the server holds and says so, never that the change was undone.
// - Every lock and disabled control is released when the operation that set it ends, on
//   every outcome and wherever the focus is.

TfrmPrevSaida::TSeguimento::TSeguimento(TfrmPrevSaida& form, QString head, bool always)
    : form_(form), outer_(form.seguimento_), head_(std::move(head)), always_(always) {
  form_.seguimento_ = this;
}

TfrmPrevSaida::TSeguimento::~TSeguimento() {
  form_.seguimento_ = outer_;
}

void TfrmPrevSaida::TSeguimento::Passo(const std::function<void()>& step,
                                       const std::function<void()>& onFailure) {
  try {
    step();
  } catch (const ps::EAbort&) {
    if (onFailure) onFailure();
  }
}

void TfrmPrevSaida::TSeguimento::Falhou(const QString& why) {
  if (outer_) return outer_->Falhou(why);
  if (why_.isEmpty()) why_ = why;
}

bool TfrmPrevSaida::TSeguimento::Conclui() {
  if (outer_ || (why_.isEmpty() && !always_)) return false;
  if (head_.isEmpty()) {
    ps::Dialogs().ShowError(why_);
    return true;
  }
  const ps::TMessages& m = form_.msgPadrao;
  ps::Dialogs().MessageDlg(
      head_ + QLatin1Char(' ') +
          (why_.isEmpty() ? m.Msg(QStringLiteral("Tela_servidor"))
                          : m.Msg(QStringLiteral("Nao_releu")) + QLatin1Char(' ') + why_),
      ps::TMsgDlgType::mtWarning, ps::mbOK, 0);
  return true;
}

void TfrmPrevSaida::Falha(const QString& why) {
  if (seguimento_) {
    seguimento_->Falhou(why);
    throw ps::EAbort();
  }
  ps::MensErro(why);
  throw ps::EAbort();
}

void TfrmPrevSaida::EnviaAlteracoes(ps::TClientDataSet& dataSet, const QString& method) {
  // Whatever comes, nothing is pending once the sender has run: the master grids a detail
  // row disabled take the clerk's hands again.
  const auto release = qScopeGuard([this] {
    dbgPadrao->setEnabled(true);
    dbgDataData->setEnabled(true);
  });
  const bool detail = &dataSet == &cdsFornData || &dataSet == &cdsDataForn;
  bool stored = false, newLine = false, lineGone = false;
  if (dataSet.ChangeCount() > 0) {
    const QJsonObject delta = dataSet.Delta();
    for (const QJsonValue& change : delta.value(QStringLiteral("changes")).toArray()) {
      const QString op = change[QStringLiteral("op")].toString();
      newLine |= op == QLatin1String("insert");
      lineGone |= op == QLatin1String("delete");
    }
    if (detail) AnotaProprias(delta);
    QJsonObject reply;
    {
      ps::TShowAviScope avi(MainForm(), 1);
      reply = netPrevSaida.AppServer().Call(method, {delta});
    }
    const ps::TReplyCheck check = ps::CheckReply(reply);
    if (!check.ok) {
      // The change is not the dataset's any more; what the server holds decides the rest.
      dataSet.CancelUpdates();
      if (seguimento_) Falha(check.message);
      if (check.maybeApplied) {
        ReleIncerto(check.message);
        throw ps::EAbort();
      }
      if (check.cancelled) throw ps::ECallCancelled(false);
      Falha(check.message);
    }
    dataSet.MergeChangeLog();
    stored = true;
  }
  TSeguimento follow(*this, stored ? msgPadrao.Msg(QStringLiteral("Alt_gravada")) : QString());
  // A list read again brings the month's sums with it.
  const bool newMaster = cdsFornForn.State() == TDataSetState::dsInsert ||
                         cdsDataData.State() == TDataSetState::dsInsert;
  const bool emptied = detail && lineGone && dataSet.IsEmpty();
  if (stored && !newMaster && !emptied) follow.Passo([this] { LeTotais(); });
  if (cdsFornForn.State() == TDataSetState::dsInsert) {
    stCdEmpresa = cdsFornData.FieldByName(QStringLiteral("CDEMPRESA")).AsString();
    stCdForneced = cdsFornData.FieldByName(QStringLiteral("CDFORNECED")).AsString();
    follow.Passo([this] { Atualiza_Grid(); });
  }
  if (cdsDataData.State() == TDataSetState::dsInsert) {
    stCdEmpresa = cdsDataForn.FieldByName(QStringLiteral("CDEMPRESA")).AsString();
    stDtPrevSaida = cdsDataForn.FieldByName(QStringLiteral("DTPREVSAIDA")).AsString();
    follow.Passo([this] { Atualiza_Grid(); });
  } else if (detail && newLine) {
    follow.Passo([&] { OrdenaLinhas(dataSet); });
  } else if (emptied) {
    // The master row had no other line: it is no longer listed.
    follow.Passo([&] { LeLista(&dataSet == &cdsFornData ? cdsFornForn : cdsDataData); });
  }
  follow.Conclui();
}

void TfrmPrevSaida::ReleIncerto(const QString& why) {
  const bool suppliersPage = FolhaDadosAtiva();
  const ps::TClientDataSet& master = suppliersPage ? cdsFornForn : cdsDataData;
  if (master.Active() && !master.IsEmpty() && master.State() == TDataSetState::dsBrowse) {
    stCdEmpresa = CdEmpresa();
    if (suppliersPage)
      stCdForneced = master.FieldByName(kCdForneced).AsString();
    else
      stDtPrevSaida = master.FieldByName(kDtPrevSaida).AsString();
  }
  TSeguimento follow(*this, why, true);
  follow.Passo([this] { Atualiza_Grid(); });
  follow.Conclui();
}

void TfrmPrevSaida::cdsFornFornAfterPost(ps::TClientDataSet& DataSet) {
  EnviaAlteracoes(DataSet, QStringLiteral("SetFornForn"));
}

void TfrmPrevSaida::cdsFornDataAfterDelete(ps::TClientDataSet& DataSet) {
  EnviaAlteracoes(DataSet, QStringLiteral("SetFornData"));
}

void TfrmPrevSaida::cdsDataDataAfterPost(ps::TClientDataSet& DataSet) {
  EnviaAlteracoes(DataSet, QStringLiteral("SetDataData"));
}

void TfrmPrevSaida::cdsDataFornAfterPost(ps::TClientDataSet& DataSet) {
  EnviaAlteracoes(DataSet, QStringLiteral("SetDataForn"));
}

}  // namespace Cli_tsr01300
