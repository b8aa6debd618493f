// The toolbar and menu commands: what each does, deciding from the active page and the
// control that has the focus, and when each is offered.

#include "Cli_tsr01300/Cli_tsr01300.h"
#include "Cli_tsr01300/TfrmPrevSaida.h"

#include "Cli_tsr01301/Cli_tsr01301.h"
#include "common/Dialogs.h"
#include "common/StrUtils.h"
#include "net/TNetConnection.h"
#include "ui/UiUtils.h"

#include <QScopeGuard>

namespace Cli_tsr01300 {

using ps::TDataSetState;

void TfrmPrevSaida::Controla_Botoes(ps::TClientDataSet& DataSet, bool Active) {
  const bool browse = Active && DataSet.State() == TDataSetState::dsBrowse;
  const bool editing = Active && DataSet.IsEditing();
  const bool rows = browse && !DataSet.IsEmpty();
  // Each button and its menu item are one command: setting one sets both.
  const struct {
    ps::TSpeedButton* button;
    bool enabled;
  } commands[] = {
      {sbtIncluir, browse}, {sbtAlterar, rows},      {sbtExcluir, rows},     {sbtProcurar, rows},
      {sbtVerificar, rows}, {sbtConfirmar, editing}, {sbtCancelar, editing},
  };
  for (const auto& c : commands) c.button->SetEnabled(c.enabled);
  // Export reads what is stored, import adds to it: offered whenever a new entry could be
  // started.
  for (ps::TMenuItem* item : {mnuExportarCsv, mnuExportarXlsx, mnuImportarPlanilha})
    item->SetEnabled(browse);
  // The month's own commands once a month is read.
  const bool month = cdsFornForn.Active() || cdsDataData.Active();
  for (ps::TMenuItem* item : {mnuGrafico, mnuHistorico, mnuCopiaMes}) item->SetEnabled(month);
}

// The focus picks the level. With the cursor in the detail grid and at least one master row, a
// line is added under the current supplier or date; in every other case a new master row is
// started. On an empty supplier list, even a click made from dbgFornData starts a supplier, since
// a line needs one to belong to.
void TfrmPrevSaida::sbtIncluirClick(QObject*) {
  if (FolhaDadosAtiva()) {
    if (ActiveControl() == dbgFornData && !cdsFornForn.IsEmpty()) {
      cdsFornData.Insert();
    } else {
      cdsFornForn.FieldByName(kNrInsJurForn).FocusControl();
      cdsFornForn.Insert();
    }
    return;
  }
  if (ActiveControl() == dbgDataForn && !cdsDataData.IsEmpty()) {
    cdsDataForn.FieldByName(kNrInsJurForn).FocusControl();
    cdsDataForn.Insert();
  } else {
    cdsDataData.FieldByName(kDtPrevSaida).FocusControl();
    cdsDataData.Insert();
  }
}

// Works on the current detail line only, with the cursor put on its amount. Supplier and date are
// an entry's keys, which a change may not move, so the master lists are never put in edit from
// here.
void TfrmPrevSaida::sbtAlterarClick(QObject*) {
  const bool supplierFirst = FolhaDadosAtiva();
  ps::TDBGrid* grid = supplierFirst ? dbgFornData : dbgDataForn;
  ps::TClientDataSet& detail = supplierFirst ? cdsFornData : cdsDataForn;
  ps::TTabSheet* other = supplierFirst ? tshFormulario : tshFolhaDados;
  ps::TMenuItem* otherItem = supplierFirst ? mnuFormulario : mnuFolhaDados;
  // No line to change (a detail left empty by a failed refill): an edit would start a new one.
  if (!detail.Active() || detail.IsEmpty()) return;
  grid->setFocus(Qt::OtherFocusReason);
  grid->SetSelectedIndex(ps::IndiceCol(*grid, kVrPrevSaida));
  detail.Edit();
  // The other page and its menu item stay locked while the line is in edit, because switching
  // pages reads lists again; sbtCancelarClick unlocks both pages.
  other->setEnabled(false);
  otherItem->SetEnabled(other->isEnabled());
  detail.FieldByName(kVrPrevSaida).FocusControl();
}

void TfrmPrevSaida::sbtConfirmarClick(QObject*) {
  const bool supplierFirst = FolhaDadosAtiva();
  ps::TClientDataSet& master = supplierFirst ? cdsFornForn : cdsDataData;
  ps::TClientDataSet& detail = supplierFirst ? cdsFornData : cdsDataForn;
  if (detail.IsEditing()) {
    stCdEmpresa = CdEmpresa();
    if (supplierFirst)
      stCdForneced = master.FieldByName(QStringLiteral("CDFORNECED")).AsString();
    else
      stDtPrevSaida = master.FieldByName(kDtPrevSaida).AsString();
    // A colleague changed the entry meanwhile: whose value stays is the clerk's to say.
    if (!ResolveConflito(detail)) return;
    // Its sender reads a new master row's list again (EnviaAlteracoes).
    detail.Post();
  } else if (master.IsEditing()) {
    // A new master row is stored through its first line only.
    ps::MensErro(msgPadrao.Msg(QString::fromLatin1(supplierFirst ? "Data_inf" : "Forn_inf")),
                 false);
    FocaColuna(supplierFirst ? dbgFornData : dbgDataForn,
               supplierFirst ? kDtPrevSaida : kNrInsJurForn);
  }
}

void TfrmPrevSaida::sbtCancelarClick(QObject*) {
  if (msgMensagensPadroes.ShowMsg(QStringLiteral("Canc"), ps::TMsgDlgType::mtConfirmation,
                                  ps::mbYes | ps::mbNo, 0) != ps::mrYes)
    return;
  repaint();
  {
    // Both pages are the clerk's again whatever the read below meets.
    const auto pages = qScopeGuard([this] {
      for (ps::TTabSheet* page : {tshFolhaDados, tshFormulario}) page->setEnabled(true);
      mnuFolhaDados->SetEnabled(tshFolhaDados->isEnabled());
      mnuFormulario->SetEnabled(tshFormulario->isEnabled());
    });
    if (FolhaDadosAtiva()) {
      if (cdsFornForn.IsEditing()) cdsFornForn.Cancel();
      if (cdsFornData.IsEditing()) cdsFornData.Cancel();
    } else {
      if (cdsDataData.IsEditing()) {
        cdsDataData.Cancel();
        LeLinhas(cdsDataForn);
      }
      if (cdsDataForn.IsEditing()) cdsDataForn.Cancel();
    }
  }
  sbtVerificarClick(sbtCancelar);
}

void TfrmPrevSaida::sbtProcurarClick(QObject*) {
  ps::Dialogs().Procura(FolhaDadosAtiva() ? cdsFornForn : cdsDataData);
}

void TfrmPrevSaida::sbtImprimirClick(QObject*) {
  Cli_tsr01301::CriaRelPrevSaida();
}

void TfrmPrevSaida::DeleteQuery(ps::TDataSource& Source) {
  Source.DataSet()->Delete();
}

void TfrmPrevSaida::sbtExcluirClick(QObject*) {
  const bool supplierFirst = FolhaDadosAtiva();
  ps::TDBGrid* detailGrid = supplierFirst ? dbgFornData : dbgDataForn;
  const bool line = ActiveControl() == detailGrid;
  ps::TClientDataSet& master = supplierFirst ? cdsFornForn : cdsDataData;
  ps::TClientDataSet& detail = supplierFirst ? cdsFornData : cdsDataForn;
  ps::TClientDataSet& target = line ? detail : master;
  if (target.State() != TDataSetState::dsBrowse || target.IsEmpty()) return;
  const ps::TMessages& list = line ? msgMensagensPadroes : msgPadrao;
  const QString key =
      line ? QStringLiteral("Excl")
           : (supplierFirst ? QStringLiteral("Excl_Forneced") : QStringLiteral("Excl_Data"));
  if (list.ShowMsg(key, ps::TMsgDlgType::mtConfirmation, ps::mbYes | ps::mbNo, 0) != ps::mrYes)
    return;

  if (line) {
    // The line's deletion is sent by its after-delete, which also takes a supplier or date
    // left without lines off its list; a refusal restores the line and stops here.
    DeleteQuery(supplierFirst ? dtsFornData : dtsDataForn);
    return;
  }
  if (supplierFirst)
    AnotaRemocao(master.FieldByName(kCdForneced).AsString(), 0);
  else
    AnotaRemocao(QString(), master.FieldByName(kDtPrevSaida).AsDateTime());
  QJsonObject reply;
  {
    ps::TShowAviScope avi(MainForm(), 1);
    reply = supplierFirst
                ? netPrevSaida.AppServer().Call(
                      QStringLiteral("DeletaDataForn"),
                      {master.FieldByName(kCdEmpresa).AsString(),
                       master.FieldByName(kCdForneced).AsString(), PrimDia(), UltDia()})
                : netPrevSaida.AppServer().Call(QStringLiteral("DeletaFornData"),
                                                {master.FieldByName(kCdEmpresa).AsString(),
                                                 master.FieldByName(kDtPrevSaida).AsDateTime()});
  }
  const ps::TReplyCheck check = ps::CheckReply(reply);
  if (check.maybeApplied) return ReleIncerto(check.message);
  if (check.cancelled) return;
  if (!check.ok) ps::MensErro(check.message);
  // Removed on the server: whatever fails from here on, the rows are not shown again.
  TSeguimento follow(*this, msgPadrao.Msg(QStringLiteral("Excl_feita")));
  follow.Passo(
      [&] {
        detail.Close();
        master.Delete();  // its sender reads the month's sums again
      },
      [&] {
        Esvazia(master);
        LimpaTotais();
      });
  follow.Passo([&] {
    Controla_Botoes(detail, true);
    AcertaVisao(master);
  });
  // The other view's current row no longer holds what was removed.
  ps::TClientDataSet& other = supplierFirst ? cdsDataData : cdsFornForn;
  if (other.Active() && !other.IsEmpty()) {
    ps::TShowAviScope avi(MainForm(), 6);
    follow.Passo([&] { LeLinhas(supplierFirst ? cdsDataForn : cdsFornData); });
  }
  follow.Conclui();
}

// Notes the keys of the current row and reads the view again. An insert or edit in the tested
// dataset, or a closed one, makes it return first, so typed values are not lost to the read.
void TfrmPrevSaida::sbtVerificarClick(QObject*) {
  if (FolhaDadosAtiva()) {
    if (cdsFornData.State() != TDataSetState::dsBrowse) return;
    stCdEmpresa = CdEmpresa();
    stCdForneced = cdsFornForn.FieldByName(kCdForneced).AsString();
  } else {
    if (cdsDataData.State() != TDataSetState::dsBrowse) return;
    stCdEmpresa = CdEmpresa();
    stDtPrevSaida = cdsDataData.FieldByName(kDtPrevSaida).AsString();
  }
  Atualiza_Grid();
}

}  // namespace Cli_tsr01300
