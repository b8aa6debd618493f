// The date-first view: dates of the scope in dbgDataData, the suppliers and amounts of the
// current date in dbgDataForn.

#include "Cli_tsr01300/TfrmPrevSaida.h"

#include "common/Exceptions.h"
#include "common/StrUtils.h"
#include "data/DataUtils.h"
#include "ui/UiUtils.h"

namespace Cli_tsr01300 {

using ps::TDataSetState;

// Wires the date-first view and checks what the clerk enters in it. Moving through the date list
// reads the lines of the date reached. A new date row only waits in the list: Vd_DataData checks
// it on leaving its column, before a line is started and before that line is posted, and the date
// goes to the server inside the line. While a line is open the date grid is locked; the cancel
// handlers here and EnviaAlteracoes release it.
void TfrmPrevSaida::LigaData() {
  cdsDataData.BeforePost = ps::Method(this, &TfrmPrevSaida::cdsDataDataBeforePost);
  cdsDataData.AfterCancel = ps::Method(this, &TfrmPrevSaida::cdsDataDataAfterCancel);
  cdsDataForn.BeforeInsert = ps::Method(this, &TfrmPrevSaida::cdsDataFornBeforeInsert);
  cdsDataForn.AfterInsert = cdsDataForn.AfterEdit =
      ps::Method(this, &TfrmPrevSaida::cdsDataFornAfterEdit);
  cdsDataForn.BeforePost = ps::Method(this, &TfrmPrevSaida::cdsDataFornBeforePost);
  cdsDataForn.AfterCancel = ps::Method(this, &TfrmPrevSaida::cdsDataFornAfterCancel);
  dbgDataData->OnColExit = ps::Method(this, &TfrmPrevSaida::dbgDataDataColExit);
  dbgDataForn->OnColExit = ps::Method(this, &TfrmPrevSaida::dbgDataFornColExit);
  dbgDataForn->OnEditButtonClick = ps::Method(this, &TfrmPrevSaida::dbgDataFornEditButtonClick);
  dbgDataForn->OnEnter = ps::Method(this, &TfrmPrevSaida::dbgDataFornEnter);
}

// Also answers for a date row still being inserted, which is how a first line gets its date and
// its duplicate check.
double TfrmPrevSaida::DataAtual() const {
  return cdsDataData.FieldByName(kDtPrevSaida).AsDateTime();
}

void TfrmPrevSaida::cdsDataDataAfterScroll(ps::TClientDataSet&) {
  MostraTotais();
  // With voltando_ set, the totals are shown again but the lines are not read.
  if (!voltando_) LeLinhas(cdsDataForn);
}

// ---- the date list -----------------------------------------------------------------------------

void TfrmPrevSaida::dbgDataDataColExit(QObject*) {
  const ps::TField* field = dbgDataData->SelectedField();
  if (field && field->FieldName() == kDtPrevSaida) Vd_DataData(false);
}

// Checks only a date being inserted; a stored one returns at once. The cheap tests come before the
// server lookup, and each relies on MensErro leaving by exception. With required false an empty
// date passes, so the clerk can leave the column without filling it.
void TfrmPrevSaida::Vd_DataData(bool required) {
  if (cdsDataData.State() != TDataSetState::dsInsert) return;
  const ps::TField& date = cdsDataData.FieldByName(kDtPrevSaida);
  try {
    if (date.IsNull()) {
      if (required) ps::MensErro(msgPadrao.Msg(QStringLiteral("Data_inf")));
      return;
    }
    const double day = date.AsDateTime();
    // Both ends belong to the month: with bounds of 1 and 31 March, those two days pass and 1
    // April is refused.
    if (day < PrimDia() || day > UltDia()) ps::MensErro(msgPadrao.Msg(QStringLiteral("Data_mes")));
    cdsDataAux.Close();
    LeDados(cdsDataAux, QStringLiteral("GetDataAux"), {CdEmpresa(), day});
    if (!cdsDataAux.IsEmpty()) ps::MensErro(msgPadrao.Msg(QStringLiteral("Data_ja_Cad")));
  } catch (...) {
    // The focus goes back to the date first; the rethrow is what stops the insert or post that
    // asked for the check.
    FocaColuna(dbgDataData, kDtPrevSaida);
    throw;
  }
}

void TfrmPrevSaida::cdsDataDataBeforePost(ps::TClientDataSet&) {
  Vd_DataData(true);
  if (cdsDataData.State() != TDataSetState::dsInsert) return;
  // A new date is stored through its first entry only: that entry's line is started.
  const struct {
    const QString& field;
    const char* key;
  } needed[] = {{kNrInsJurForn, "Forn_inf"}, {kVrPrevSaida, "Valor_inf"}};
  // Reports the first thing missing, supplier before value. With a tax id typed but no value, the
  // first turn continues and the second stops at the value column with Valor_inf. Only when both
  // are filled does the post go on.
  for (const auto& n : needed) {
    if (cdsDataForn.Active() && !cdsDataForn.FieldByName(n.field).IsNull()) continue;
    // This insert runs cdsDataFornBeforeInsert, so the date is checked once more before the line
    // opens.
    if (!cdsDataForn.IsEditing()) cdsDataForn.Insert();
    FocaColuna(dbgDataForn, n.field);
    ps::MensErro(msgPadrao.Msg(QString::fromLatin1(n.key)));
  }
}

void TfrmPrevSaida::cdsDataDataAfterCancel(ps::TClientDataSet&) {
  // Drops the cancelled row from the pending changes too, so that a later send does not carry it.
  if (cdsDataData.Active()) cdsDataData.CancelUpdates();
  dbgPadrao->setEnabled(true);
  dbgDataData->setEnabled(true);
}

// ---- the suppliers of the date ---------------------------------------------------------------

void TfrmPrevSaida::dbgDataFornEditButtonClick(QObject*) {
  const ps::TField* field = dbgDataForn->SelectedField();
  // The search serves the supplier column of an open line only; a stored line being read must not
  // have its supplier replaced.
  if (!field || field->FieldName() != kNrInsJurForn || !cdsDataForn.IsEditing()) return;
  if (PesquisaFornecedor())
    CopiaFornecedor(cdsDataForn, {kIdTpIJurForn, kCdForneced, kNrInsJurForn, kNmRazSocForn});
}

// Both checks run with required false here, so an empty column can be left; cdsDataFornBeforePost
// repeats them with true.
void TfrmPrevSaida::dbgDataFornColExit(QObject*) {
  const ps::TField* field = dbgDataForn->SelectedField();
  if (!field) return;
  if (field->FieldName() == kNrInsJurForn)
    Vd_DataForn(false);
  else if (field->FieldName() == kVrPrevSaida)
    Vd_ValorData(false);
}

void TfrmPrevSaida::dbgDataFornEnter(QObject*) {
  DisableColumnGrid();
}

// The supplier is checked on a new line only, since an edit keeps its keys. An empty tax id passes
// unless required; a filled one must be in the register and must not already have an entry on this
// date.
void TfrmPrevSaida::Vd_DataForn(bool required) {
  if (cdsDataForn.State() != TDataSetState::dsInsert) return;
  try {
    const QString taxId = cdsDataForn.FieldByName(kNrInsJurForn).AsString();
    if (ps::EmptyString(taxId)) {
      if (!required) return;
      ps::MensErro(msgPadrao.Msg(QStringLiteral("Forn_inf")));
    }
    // The supplier is the one the tax id shown names, typed or picked: its code, kind and
    // name come from the register's row for it.
    if (!LocalizaFornecedor(taxId)) ps::MensErro(msgPadrao.Msg(QStringLiteral("FORN_N_CAD")));
    CopiaFornecedor(cdsDataForn, {kCdForneced, kIdTpIJurForn, kNmRazSocForn, kNrInsJurForn});
    // Counts by the supplier code that CopiaFornecedor has just set, so the copy must come first.
    // The date is the master row's, because the line gets its own only at the post.
    if (Conta(cdsDataMes, QStringLiteral("CTDATA"), QStringLiteral("GetDataMes"),
              {CdEmpresa(), cdsDataForn.FieldByName(kCdForneced).AsString(), DataAtual()}))
      ps::MensErro(msgPadrao.Msg(QStringLiteral("FORN_CAD")));
  } catch (...) {
    cdsDataForn.FieldByName(kNrInsJurForn).FocusControl();
    throw;
  }
}

// Unlike the supplier check, this one runs for a changed line as well as for a new one.
void TfrmPrevSaida::Vd_ValorData(bool required) {
  if (cdsDataForn.IsEditing()) ConfereValor(cdsDataForn, dbgDataForn, required);
}

void TfrmPrevSaida::cdsDataFornBeforeInsert(ps::TClientDataSet&) {
  // With no date there is nothing to hang a line on: the insert is dropped without a message.
  if (ps::EmptyString(cdsDataData.FieldByName(kDtPrevSaida).AsString())) throw ps::EAbort();
  // A new date reaches the server inside its first entry, never posted by itself: its
  // check must not wait for a post of the date row that may never come.
  Vd_DataData(true);
  cdsDataForn.FieldByName(kNrInsJurForn).FocusControl();
}

// Serves both insert and edit. Only an edited line has stored keys to keep, and ConfereChaves goes
// over them at the post.
void TfrmPrevSaida::cdsDataFornAfterEdit(ps::TClientDataSet&) {
  if (cdsDataForn.State() == TDataSetState::dsEdit) GuardaChaves(cdsDataForn);
  // Moving to another date would read its lines over the one still open.
  dbgDataData->setEnabled(false);
  DisableColumnGrid();
}

void TfrmPrevSaida::cdsDataFornBeforePost(ps::TClientDataSet&) {
  if (ps::EmptyString(cdsDataData.FieldByName(kDtPrevSaida).AsString())) {
    cdsDataData.FieldByName(kDtPrevSaida).FocusControl();
    ps::MensErro(msgPadrao.Msg(QStringLiteral("Data_inf")));
  }
  // A new line takes its company and date from the screen here; a changed one must still belong to
  // the current date.
  if (cdsDataForn.State() == TDataSetState::dsInsert) {
    Vd_DataData(true);
    cdsDataForn.FieldByName(kCdEmpresa).SetAsString(CdEmpresa());
    cdsDataForn.FieldByName(kDtPrevSaida).SetAsDateTime(DataAtual());
  } else {
    ConfereChaves(cdsDataForn, kDtPrevSaida, cdsDataData.FieldByName(kDtPrevSaida).Value());
  }
  // Returns at once for a changed line, leaving just its value to check.
  Vd_DataForn(true);
  Vd_ValorData(true);
}

void TfrmPrevSaida::cdsDataFornAfterCancel(ps::TClientDataSet&) {
  if (cdsDataForn.Active()) cdsDataForn.CancelUpdates();
  dbgPadrao->setEnabled(true);
  dbgDataData->setEnabled(true);
}

void TfrmPrevSaida::dtsDataDataStateChange(ps::TDataSource&) {
  // The buttons follow the page in view, so a state change behind the other page must not reset
  // them.
  if (pgcPadrao->ActivePage() != tshFormulario) return;
  AplicaTravas();
  Controla_Botoes(cdsDataData, true);
}

void TfrmPrevSaida::dtsDataFornStateChange(ps::TDataSource&) {
  DisableColumnGrid();  // as for the supplier-first lines
  if (pgcPadrao->ActivePage() != tshFormulario) return;
  // Whichever control has the focus: a line confirmed from the toolbar while the clerk is on
  // the totals or the tabs releases what it locked.
  dbgDataForn->Column(ps::IndiceCol(*dbgDataForn, kNrInsJurForn))
      .SetButtonStyle(cdsDataForn.State() == TDataSetState::dsInsert ? ps::cbsEllipsis
                                                                     : ps::cbsNone);
  AplicaTravas();
  // A Tag of 99 on the date list leaves the buttons as they are through this change.
  if (cdsDataData.Tag != 99) Controla_Botoes(cdsDataForn, true);
}

// The export formats the tax id with the same TextoInscricao, so grid and file agree.
void TfrmPrevSaida::cdsDataFornNRINSJURFORNGetText(ps::TField& Sender, QString& Text, bool) {
  Text = TextoInscricao(Sender);
}

void TfrmPrevSaida::cdsDataDataDTPREVSAIDASetText(ps::TField& Sender, const QString& Text) {
  ps::DateSetText(Sender, Text);
}

}  // namespace Cli_tsr01300
