// The checks of an entry both views share: the supplier looked up by tax id, the amount,
// keys that never change, counts read from the server.

#include "Cli_tsr01300/TfrmPrevSaida.h"

#include "common/Dialogs.h"
#include "common/NumUtils.h"
#include "ui/UiUtils.h"

namespace Cli_tsr01300 {

// Checks one entry against the supplier register, the amount rule, its own keys and the server.
// Both supplier lookups use qryFornecedor, and CopiaFornecedor then reads whatever the last one
// left there. GuardaChaves has to run before ConfereChaves, which compares the row with the
// snapshot in chavesEditadas_. A failed check ends in ps::MensErro, which throws, so the caller's
// next steps do not run.
void TfrmPrevSaida::FocaColuna(ps::TDBGrid* grid, const QString& fieldName) {
  grid->setFocus(Qt::OtherFocusReason);
  grid->SetSelectedIndex(ps::IndiceCol(*grid, fieldName));
}

bool TfrmPrevSaida::LocalizaFornecedor(const QString& typedTaxId) {
  // The display rule shows the mask's punctuation in the cell editor too; the register
  // holds the letters and digits alone.
  QString stored;
  // A typed "12.345/A-6" is looked up as "12345A6".
  for (const QChar c : typedTaxId)
    if (c.isLetterOrNumber()) stored += c;
  qryFornecedor.Close();
  qryFornecedor.ParamByName(QStringLiteral("P_NRINSJURFORN")).SetAsString(stored);
  // PesquisaFornecedor puts "T" in this parameter of the same query, so each lookup sets both
  // parameters and inherits nothing from the other.
  qryFornecedor.ParamByName(QStringLiteral("P_TNRINSJURFORN")).SetAsString(QString());
  qryFornecedor.Open();
  return !qryFornecedor.IsEmpty();
}

bool TfrmPrevSaida::PesquisaFornecedor() {
  qryFornecedor.Close();
  qryFornecedor.ParamByName(QStringLiteral("P_NRINSJURFORN")).SetAsString(QString());
  qryFornecedor.ParamByName(QStringLiteral("P_TNRINSJURFORN")).SetAsString(QStringLiteral("T"));
  qryFornecedor.Open();
  return ps::Dialogs().Pesquisar(dtsFornecedor,
                                 msgPadrao.Msg(QStringLiteral("Fornecedor")) + QLatin1Char('|') +
                                     msgPadrao.Msg(QStringLiteral("N_h_Forn")),
                                 false, true);
}

// Needs a current supplier row in qryFornecedor, and each name in fields must exist in both
// datasets.
void TfrmPrevSaida::CopiaFornecedor(ps::TClientDataSet& row, const QStringList& fields) {
  const ps::TClientDataSet& found = qryFornecedor.Query();
  for (const QString& f : fields) row.FieldByName(f).SetAsString(found.FieldByName(f).AsString());
}

void TfrmPrevSaida::ConfereValor(ps::TClientDataSet& data, ps::TDBGrid* grid, bool required) {
  ps::TField& amount = data.FieldByName(QStringLiteral("VRPREVSAIDA"));
  try {
    if (amount.IsNull()) {
      if (required) ps::MensErro(msgPadrao.Msg(QStringLiteral("Valor_inf")));
      return;
    }
    // Rounding comes before the test, so the amount checked is the amount kept: 0.004 becomes 0.00
    // and is refused, while 0.006 becomes 0.01 and passes.
    amount.SetAsFloat(ps::RoundDec(amount.AsFloat(), 2));
    if (!(ps::RoundDec(amount.AsFloat(), 2) > 0))
      ps::MensErro(msgPadrao.Msg(QStringLiteral("Valor_menor")));
  } catch (...) {
    FocaColuna(grid, QStringLiteral("VRPREVSAIDA"));
    throw;
  }
}

bool TfrmPrevSaida::Conta(ps::TClientDataSet& answer, const QString& field, const QString& method,
                          const QJsonArray& args) {
  LeDados(answer, method, args);
  return answer.FieldByName(field).AsInteger() > 0;
}

namespace {
// CDEMPRESA must stay first: ConfereChaves reads position 0 as the company.
const QStringList kEntryKeys{QStringLiteral("CDEMPRESA"), QStringLiteral("CDFORNECED"),
                             QStringLiteral("DTPREVSAIDA")};
}  // namespace

void TfrmPrevSaida::GuardaChaves(ps::TClientDataSet& detail) {
  chavesEditadas_.clear();
  for (const QString& key : kEntryKeys) chavesEditadas_ << detail.FieldByName(key).Value();
}

// Fails if a key differs from the snapshot, if the row or the header has left the company in
// escopoEmpresa_, or if the row no longer carries its master's value.
void TfrmPrevSaida::ConfereChaves(ps::TClientDataSet& detail, const QString& masterKey,
                                  const QVariant& value) {
  QVariantList now;
  for (const QString& key : kEntryKeys) now << detail.FieldByName(key).Value();
  if (now != chavesEditadas_ || now.value(0).toString() != escopoEmpresa_ ||
      CdEmpresa() != escopoEmpresa_ || detail.FieldByName(masterKey).Value() != value)
    ps::MensErro(msgPadrao.Msg(QStringLiteral("Chave_alt")));
}

}  // namespace Cli_tsr01300
