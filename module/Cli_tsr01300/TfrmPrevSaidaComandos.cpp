// The toolbar commands and the switch between the views. Each command decides from the
// active page and the control that has the focus.

#include "Cli_tsr01300/Cli_tsr01300.h"
#include "Cli_tsr01300/TfrmPrevSaida.h"

#include "Cli_tsr01301/Cli_tsr01301.h"
#include "common/Dialogs.h"
#include "common/StrUtils.h"
#include "net/TNetConnection.h"
#include "ui/UiUtils.h"

namespace Cli_tsr01300 {

using ps::TDataSetState;

bool TfrmPrevSaida::FolhaDadosAtiva() const {
  return pgcPadrao->ActivePage() == tshFolhaDados;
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

// Posts the detail line, whose after-post sends the change. A master row still being inserted with
// no line in edit is not posted: the user gets a message and is taken to the detail grid to enter
// its first line.
void TfrmPrevSaida::sbtConfirmarClick(QObject*) {
  const bool supplierFirst = FolhaDadosAtiva();
  ps::TClientDataSet& master = supplierFirst ? cdsFornForn : cdsDataData;
  ps::TClientDataSet& detail = supplierFirst ? cdsFornData : cdsDataForn;
  if (detail.IsEditing()) {
    // Taken before the post, because sending the line reads a master with a pending insert again
    // and its state would then no longer tell.
    const bool newMaster = master.State() == TDataSetState::dsInsert;
    // The keys of the row are noted while it is still the current one, as sbtVerificarClick also
    // does ahead of Atualiza_Grid.
    stCdEmpresa = CdEmpresa();
    if (supplierFirst)
      stCdForneced = master.FieldByName(QStringLiteral("CDFORNECED")).AsString();
    else
      stDtPrevSaida = master.FieldByName(kDtPrevSaida).AsString();
    detail.Post();
    if (newMaster) Atualiza_Grid();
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
  if (FolhaDadosAtiva()) {
    if (cdsFornForn.IsEditing()) cdsFornForn.Cancel();
    if (cdsFornData.IsEditing()) cdsFornData.Cancel();
  } else {
    if (cdsDataData.IsEditing()) {
      cdsDataData.Cancel();
      // With the new date cancelled, the current row is another one, so the lines are read for the
      // date the list stands on now.
      LeDados(cdsDataForn, QStringLiteral("GetDataForn"), {CdEmpresa(), DataAtual()});
    }
    if (cdsDataForn.IsEditing()) cdsDataForn.Cancel();
  }
  for (ps::TTabSheet* page : {tshFolhaDados, tshFormulario}) page->setEnabled(true);
  mnuFolhaDados->SetEnabled(tshFolhaDados->isEnabled());
  mnuFormulario->SetEnabled(tshFormulario->isEnabled());
  // Reads the view again after the cancel; it returns without reading if the dataset it tests is
  // not back in browse.
  sbtVerificarClick(sbtCancelar);
}

void TfrmPrevSaida::sbtProcurarClick(QObject*) {
  ps::Dialogs().Procura(FolhaDadosAtiva() ? cdsFornForn : cdsDataData);
}

void TfrmPrevSaida::sbtImprimirClick(QObject*) {
  Cli_tsr01301::CriaRelPrevSaida();
}

// ---- the views ------------------------------------------------------------------------------

void TfrmPrevSaida::pgcPadraoChange(QObject* Sender) {
  ps::TfrmPadrao::pgcPadraoChange(Sender);
  ps::TPaintLock painting(this);
  pgcPadrao->setFocus(Qt::OtherFocusReason);
  vd_Empresa(true);
  if (ps::EmptyString(depMes->Text())) {
    depMes->setFocus(Qt::OtherFocusReason);
    ps::MensErro(msgPadrao.Msg(QStringLiteral("MES_inf")));
  }
  const bool supplierFirst = FolhaDadosAtiva();
  ps::TClientDataSet& master = supplierFirst ? cdsFornForn : cdsDataData;
  ps::TDataSource& source = supplierFirst ? dtsPadrao : dtsDataData;
  Controla_Botoes(master, true);
  dbnPadrao->SetDataSource(&source);
  // The field name is emptied before the source changes, so the display is never bound to the new
  // dataset with the previous view's column; the right column is set last.
  dbtNome->SetDataField(QString());
  dbtNome->SetDataSource(&source);
  dbtNome->SetDataField(supplierFirst ? kNmRazSocForn : kDtPrevSaida);
  // Recorded together with the read below: ConfereEscopo compares the header with these values to
  // tell whether the views still show its company and month.
  escopoEmpresa_ = CdEmpresa();
  escopoPrimDia_ = PrimDia();
  LeLista(master);
  mnuFolhaDados->SetChecked(supplierFirst);
  mnuFormulario->SetChecked(!supplierFirst);
  mnuFolhaDados->SetEnabled(tshFolhaDados->isEnabled());
  mnuFormulario->SetEnabled(tshFormulario->isEnabled());
}

void TfrmPrevSaida::mnuFolhaDadosClick(QObject* Sender) {
  if (!FolhaDadosAtiva()) ps::TfrmPadrao::mnuFolhaDadosClick(Sender);
}

void TfrmPrevSaida::mnuFormularioClick(QObject* Sender) {
  if (FolhaDadosAtiva()) ps::TfrmPadrao::mnuFormularioClick(Sender);
}

// ---- deletion and re-reading -------------------------------------------------------------------

void TfrmPrevSaida::DeleteQuery(ps::TDataSource& Source) {
  Source.DataSet()->Delete();
}

// The focus decides between one line and the whole master row. A line goes through its dataset,
// while a supplier or date is removed by a single server call covering all its entries in the
// scope, after which the lists on screen are adjusted.
void TfrmPrevSaida::sbtExcluirClick(QObject*) {
  const bool supplierFirst = FolhaDadosAtiva();
  ps::TDBGrid* detailGrid = supplierFirst ? dbgFornData : dbgDataForn;
  const bool line = ActiveControl() == detailGrid;
  ps::TClientDataSet& master = supplierFirst ? cdsFornForn : cdsDataData;
  ps::TClientDataSet& detail = supplierFirst ? cdsFornData : cdsDataForn;
  ps::TClientDataSet& target = line ? detail : master;
  // Nothing is deleted from an empty list or while the target row is being inserted or edited.
  if (target.State() != TDataSetState::dsBrowse || target.IsEmpty()) return;
  const ps::TMessages& list = line ? msgMensagensPadroes : msgPadrao;
  const QString key =
      line ? QStringLiteral("Excl")
           : (supplierFirst ? QStringLiteral("Excl_Forneced") : QStringLiteral("Excl_Data"));
  if (list.ShowMsg(key, ps::TMsgDlgType::mtConfirmation, ps::mbYes | ps::mbNo, 0) != ps::mrYes)
    return;

  if (line) {
    // The line's deletion is sent by its after-delete; a refusal restores it and stops here.
    DeleteQuery(supplierFirst ? dtsFornData : dtsDataForn);
    // When a supplier's only line is deleted, the master list is read again rather than left
    // showing a row without entries.
    if (detail.IsEmpty()) LeLista(master);
    return;
  }
  {
    ps::TShowAviScope avi(MainForm(), 1);
    const QJsonObject reply =
        supplierFirst
            ? netPrevSaida.AppServer().Call(
                  QStringLiteral("DeletaDataForn"),
                  {master.FieldByName(kCdEmpresa).AsString(),
                   master.FieldByName(kCdForneced).AsString(), PrimDia(), UltDia()})
            : netPrevSaida.AppServer().Call(QStringLiteral("DeletaFornData"),
                                            {master.FieldByName(kCdEmpresa).AsString(),
                                             master.FieldByName(kDtPrevSaida).AsDateTime()});
    // The reply is checked before any row on screen is touched.
    ps::CheckResultServ(reply, true, 0);
    LeTotais();
  }
  detail.Close();
  master.Delete();
  Controla_Botoes(detail, true);
  // If the deleted row was the only one, no scroll follows to set the detail and toolbar, so this
  // does it.
  AcertaVisao(master);
  // The other view's current row no longer holds what was removed.
  ps::TShowAviScope avi(MainForm(), 6);
  // Only the lines under the other view's current row are read here; its master list is read when
  // pgcPadraoChange shows that page.
  if (supplierFirst)
    LeDados(cdsDataForn, QStringLiteral("GetDataForn"), {CdEmpresa(), DataAtual()});
  else
    LeDados(cdsFornData, QStringLiteral("GetFornData"),
            {CdEmpresa(), cdsFornForn.FieldByName(kCdForneced).AsString(), PrimDia(), UltDia()});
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
