// The supplier-first view: suppliers of the scope in dbgPadrao, the dates and amounts of the
// current supplier in dbgFornData.

#include "Cli_tsr01300/TfrmPrevSaida.h"

#include "common/Exceptions.h"
#include "common/MaskUtils.h"
#include "common/StrUtils.h"
#include "data/DataUtils.h"
#include "ui/UiUtils.h"

namespace Cli_tsr01300 {

using ps::TDataSetState;

// Binds the supplier page's datasets and grids to their handlers and checks what is typed before
// it is posted. Moving to another supplier refills the lines, and state changes reapply the locks
// and the toolbar. Leaving a column runs a check that lets a blank pass, and the before-post
// handlers run the same check with blanks refused. A failed check puts the cursor on its column
// and throws, which stops the post. A new supplier stays pending in insert state while its first
// line is typed.
void TfrmPrevSaida::LigaFornecedor() {
  cdsFornForn.BeforeInsert = ps::Method(this, &TfrmPrevSaida::cdsFornFornBeforeInsert);
  // Rows of either master are never edited.
  cdsFornForn.BeforeEdit = cdsDataData.BeforeEdit =
      ps::Method(this, &TfrmPrevSaida::cdsFornFornBeforeEdit);
  cdsFornForn.BeforePost = ps::Method(this, &TfrmPrevSaida::cdsFornFornBeforePost);
  cdsFornForn.AfterCancel = ps::Method(this, &TfrmPrevSaida::cdsFornFornAfterCancel);
  cdsFornData.BeforeInsert = ps::Method(this, &TfrmPrevSaida::cdsFornDataBeforeInsert);
  cdsFornData.AfterInsert = cdsFornData.AfterEdit =
      ps::Method(this, &TfrmPrevSaida::cdsFornDataAfterEdit);
  cdsFornData.BeforePost = ps::Method(this, &TfrmPrevSaida::cdsFornDataBeforePost);
  cdsFornData.AfterCancel = ps::Method(this, &TfrmPrevSaida::cdsFornDataAfterCancel);

  dbgPadrao->OnEditButtonClick = ps::Method(this, &TfrmPrevSaida::dbgPadraoEditButtonClick);
  dbgPadrao->OnColExit = ps::Method(this, &TfrmPrevSaida::dbgPadraoColExit);
  dbgFornData->OnColExit = ps::Method(this, &TfrmPrevSaida::dbgFornDataColExit);
  dbgFornData->OnEnter = ps::Method(this, &TfrmPrevSaida::dbgFornDataEnter);
  // dbgPadrao's key-down is bound by the base screen.
  for (ps::TDBGrid* grid : {dbgFornData, dbgDataData, dbgDataForn})
    grid->OnKeyDown = ps::Method(this, &TfrmPrevSaida::dbgPadraoKeyDown);
  for (ps::TDBGrid* grid : {dbgPadrao, dbgFornData, dbgDataForn})
    grid->OnKeyPress = ps::Method(this, &TfrmPrevSaida::dbgPadraoKeyPress);
}

// A tax id is shown through the mask of its kind, read from the same row.
QString TfrmPrevSaida::TextoInscricao(const ps::TField& taxId) {
  // The kind may be missing from the dataset; PictPess then gets an empty kind instead of a null
  // field being read.
  const ps::TField* kind = taxId.DataSet().FindField(QStringLiteral("IDTPIJURFORN"));
  return ps::FormatMaskText(ps::PictPess(kind ? kind->AsString() : QString()), taxId.AsString());
}

// The totals come first because LeLinhas can throw. While VoltaLinhas moves the cursor back after
// a cancelled read, voltando_ is true: the lines still shown belong to that supplier, so they are
// not read again.
void TfrmPrevSaida::cdsFornFornAfterScroll(ps::TClientDataSet&) {
  MostraTotais();
  if (!voltando_) LeLinhas(cdsFornData);
}

void TfrmPrevSaida::dtsPadraoStateChange(ps::TDataSource&) {
  if (pgcPadrao->ActivePage() != tshFolhaDados) return;
  // The tax id column carries its search button only while a supplier is being inserted, the one
  // state in which it can be changed.
  dbgPadrao->Column(ps::IndiceCol(*dbgPadrao, QStringLiteral("NRINSJURFORN")))
      .SetButtonStyle(cdsFornForn.State() == TDataSetState::dsInsert ? ps::cbsEllipsis
                                                                     : ps::cbsNone);
  AplicaTravas();
  Controla_Botoes(cdsFornForn, true);
}

void TfrmPrevSaida::dtsFornDataStateChange(ps::TDataSource&) {
  // The locks follow every state of the lines, not only the keys typed: a stored line's
  // date is locked before anything is typed into it.
  DisableColumnGrid();
  if (pgcPadrao->ActivePage() != tshFolhaDados) return;
  AplicaTravas();
  // While a new supplier is pending, or the lines are refilled, the toolbar is the master's.
  if (!cdsFornForn.IsEditing() && cdsFornForn.Tag != 99) Controla_Botoes(cdsFornData, true);
}

void TfrmPrevSaida::cdsFornFornNRINSJURFORNGetText(ps::TField& Sender, QString& Text, bool) {
  Text = TextoInscricao(Sender);
}

void TfrmPrevSaida::qryFornecedorNRINSJURFORNGetText(ps::TField& Sender, QString& Text, bool) {
  Text = TextoInscricao(Sender);
}

void TfrmPrevSaida::cdsFornDataDTPREVSAIDASetText(ps::TField& Sender, const QString& Text) {
  ps::DateSetText(Sender, Text);
}

// ---- the supplier and its checks ---------------------------------------------------------

void TfrmPrevSaida::dbgPadraoEditButtonClick(QObject*) {
  const ps::TField* field = dbgPadrao->SelectedField();
  // Edits of this dataset are aborted in cdsFornFornBeforeEdit, so IsEditing here amounts to a
  // pending insert.
  if (!field || field->FieldName() != kNrInsJurForn || !cdsFornForn.IsEditing()) return;
  if (PesquisaFornecedor())
    CopiaFornecedor(cdsFornForn, {QStringLiteral("IDTPIJURFORN"), kCdForneced, kNrInsJurForn,
                                  QStringLiteral("NMRAZSOCFORN")});
}

void TfrmPrevSaida::dbgPadraoColExit(QObject*) {
  const ps::TField* field = dbgPadrao->SelectedField();
  if (field && field->FieldName() == kNrInsJurForn) Vd_Forn(false);
}

// Looks the typed tax id up, refuses a supplier already counted in the month, then copies the
// register's fields into the pending row. For a March scope, a supplier with an entry on the 10th
// ends in FORN_CAD: its dates belong under its existing row. With required false a blank id
// returns quietly, so the clerk can leave the column.
void TfrmPrevSaida::Vd_Forn(bool required) {
  if (!cdsFornForn.IsEditing()) return;
  try {
    const QString taxId = cdsFornForn.FieldByName(kNrInsJurForn).AsString();
    if (ps::EmptyString(taxId)) {
      if (!required) return;
      ps::MensErro(msgPadrao.Msg(QStringLiteral("Forn_inf")));
    }
    if (!LocalizaFornecedor(taxId)) ps::MensErro(msgPadrao.Msg(QStringLiteral("FORN_N_CAD")));
    // The lookup's result is read from qryFornecedor, so nothing may reopen or move that query
    // before CopiaFornecedor has run.
    const ps::TClientDataSet& found = qryFornecedor.Query();
    if (Conta(cdsFornMes, QStringLiteral("CTFORN"), QStringLiteral("GetFornMes"),
              {CdEmpresa(), found.FieldByName(kCdForneced).AsString(), PrimDia(), UltDia()}))
      ps::MensErro(msgPadrao.Msg(QStringLiteral("FORN_CAD")));
    // The stored form of the tax id too, so that the display rule shows it once masked.
    CopiaFornecedor(cdsFornForn, {kCdForneced, QStringLiteral("IDTPIJURFORN"),
                                  QStringLiteral("NMRAZSOCFORN"), kNrInsJurForn});
  } catch (...) {
    // The cursor goes back to the tax id before the same exception is passed on, so the message
    // meets the clerk at the column to correct.
    FocaColuna(dbgPadrao, kNrInsJurForn);
    throw;
  }
}

// ---- dates and amounts --------------------------------------------------------------------

void TfrmPrevSaida::dbgFornDataColExit(QObject*) {
  const ps::TField* field = dbgFornData->SelectedField();
  if (!field) return;
  // A date is checked only on a new line, while an amount is checked on stored lines too.
  if (field->FieldName() == kDtPrevSaida && cdsFornData.State() == TDataSetState::dsInsert)
    Vd_FornData(false);
  else if (field->FieldName() == kVrPrevSaida && cdsFornData.IsEditing())
    Vd_Valor(false);
}

void TfrmPrevSaida::dbgFornDataEnter(QObject*) {
  DisableColumnGrid();
}

// A new line's date must lie within the month, both ends included, and not be stored already for
// this supplier. For March, the 1st and the 31st pass and 1 April gives Data_mes. A stored line
// skips both tests, since the count would find the line itself.
void TfrmPrevSaida::Vd_FornData(bool required) {
  if (!cdsFornData.IsEditing()) return;
  const ps::TField& date = cdsFornData.FieldByName(kDtPrevSaida);
  try {
    if (date.IsNull()) {
      if (required) ps::MensErro(msgPadrao.Msg(QStringLiteral("Data_inf")));
    } else if (cdsFornData.State() == TDataSetState::dsInsert) {
      const double day = date.AsDateTime();
      if (day < PrimDia() || day > UltDia())
        ps::MensErro(msgPadrao.Msg(QStringLiteral("Data_mes")));
      if (Conta(cdsDataMes, QStringLiteral("CTDATA"), QStringLiteral("GetDataMes"),
                {CdEmpresa(), cdsFornForn.FieldByName(kCdForneced).AsString(), day}))
        ps::MensErro(msgPadrao.Msg(QStringLiteral("Data_cad")));
    }
    // Dates are day numbers from 30 December 1899, so a negative one lies before that day. This
    // test covers stored lines as well.
    if (!date.IsNull() && date.AsDateTime() < 0)
      ps::MensErro(QLatin1Char('\'') + date.Text() + QStringLiteral("' ") +
                   msgPadrao.Msg(QStringLiteral("Data_Inv")));
  } catch (...) {
    FocaColuna(dbgFornData, kDtPrevSaida);
    throw;
  }
}

void TfrmPrevSaida::Vd_Valor(bool required) {
  if (cdsFornData.IsEditing()) ConfereValor(cdsFornData, dbgFornData, required);
}

// ---- datasets -------------------------------------------------------------------------------

void TfrmPrevSaida::cdsFornFornBeforeInsert(ps::TClientDataSet&) {
  cdsFornForn.FieldByName(kNrInsJurForn).FocusControl();
}

void TfrmPrevSaida::cdsFornFornBeforeEdit(ps::TClientDataSet&) {
  // The exception leaves the dataset in browse state; cdsDataData shares this handler.
  throw ps::EAbort();
}

void TfrmPrevSaida::cdsFornFornBeforePost(ps::TClientDataSet&) {
  Vd_Forn(true);
  if (cdsFornForn.State() != TDataSetState::dsInsert) return;
  // A new supplier is stored through its first entry only.
  const struct {
    const QString& field;
    const char* key;
  } needed[] = {{kDtPrevSaida, "Data_inf"}, {kVrPrevSaida, "Valor_inf"}};
  for (const auto& n : needed) {
    // Closed lines count as a missing date. With the date filled and the amount blank, the first
    // turn passes and the second moves to the amount and raises Valor_inf.
    if (!cdsFornData.Active() || cdsFornData.FieldByName(n.field).IsNull()) {
      FocaColuna(dbgFornData, n.field);
      ps::MensErro(msgPadrao.Msg(QString::fromLatin1(n.key)));
    }
  }
}

void TfrmPrevSaida::cdsFornFornAfterCancel(ps::TClientDataSet&) {
  // The pending line is dropped and the grids enabled first; only then are the totals and lines of
  // the row the cursor fell back to read again.
  cdsFornDataAfterCancel(cdsFornData);
  cdsFornFornAfterScroll(cdsFornForn);
}

void TfrmPrevSaida::cdsFornDataBeforeInsert(ps::TClientDataSet&) {
  // The supplier code is filled by the check or the search, so a line cannot start under a row
  // that has neither behind it.
  if (ps::EmptyString(cdsFornForn.FieldByName(kCdForneced).AsString())) throw ps::EAbort();
  // A supplier picked or typed over after its check is checked again for what it shows.
  if (cdsFornForn.State() == TDataSetState::dsInsert) Vd_Forn(true);
  cdsFornData.FieldByName(kDtPrevSaida).FocusControl();
}

void TfrmPrevSaida::cdsFornDataAfterEdit(ps::TClientDataSet&) {
  // This runs after inserts too, but only a stored line has keys to keep for the comparison at
  // post.
  if (cdsFornData.State() == TDataSetState::dsEdit) GuardaChaves(cdsFornData);
  // With the supplier grid disabled, the clerk cannot move to another supplier there and have the
  // pending line's dataset refilled; cdsFornDataAfterCancel enables it again.
  dbgPadrao->setEnabled(false);
}

void TfrmPrevSaida::cdsFornDataBeforePost(ps::TClientDataSet&) {
  if (ps::EmptyString(cdsFornForn.FieldByName(kCdForneced).AsString())) {
    FocaColuna(dbgPadrao, kNrInsJurForn);
    ps::MensErro(msgPadrao.Msg(QStringLiteral("Forn_inf")));
  }
  if (cdsFornData.State() == TDataSetState::dsInsert) {
    if (cdsFornForn.State() == TDataSetState::dsInsert) Vd_Forn(true);
    // A new line takes its company and supplier from the scope and the master row, as the clerk
    // types only date and amount.
    cdsFornData.FieldByName(QStringLiteral("CDEMPRESA")).SetAsString(CdEmpresa());
    cdsFornData.FieldByName(kCdForneced)
        .SetAsString(cdsFornForn.FieldByName(kCdForneced).AsString());
  } else {
    // A stored line is not given new keys; its own are checked against the current supplier.
    ConfereChaves(cdsFornData, kCdForneced, cdsFornForn.FieldByName(kCdForneced).Value());
  }
  Vd_FornData(true);
  Vd_Valor(true);
}

void TfrmPrevSaida::cdsFornDataAfterCancel(ps::TClientDataSet&) {
  // cdsFornFornAfterCancel calls this directly, when the lines may be closed.
  if (cdsFornData.Active()) cdsFornData.CancelUpdates();
  dbgPadrao->setEnabled(true);
  dbgDataData->setEnabled(true);
}

}  // namespace Cli_tsr01300
