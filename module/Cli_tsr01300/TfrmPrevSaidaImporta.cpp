// Import of a month from a spreadsheet: the file the clerk picks is read (CSV or XLSX), each
// line weighed against the register and the entries the server stores, shown line by line,
// and what the clerk confirms is sent as one change set through the same method as typed
// entries, every line or none.

#include "Cli_tsr01300/TfrmPrevSaida.h"

#include "Cli_tsr01300/Cli_tsr01300.h"
#include "Cli_tsr01300/TImportaPlanilha.h"
#include "Cli_tsr01300/TPlanilhaMes.h"
#include "common/DateUtils.h"
#include "common/Dialogs.h"
#include "common/Exceptions.h"
#include "import/ReadSheet.h"

#include <QFileInfo>
#include <QKeySequence>

namespace Cli_tsr01300 {

void TfrmPrevSaida::CriaImportacao() {
  msgPadrao.Lines << MensagensImportacao();
  // With the month's other file commands: offered once a month is read (Controla_Botoes).
  mnuImportarPlanilha = ps::AddCommand(*this, mnuOperacao, nullptr,
                                       {QStringLiteral("Importar p&lanilha..."),
                                        QStringLiteral("mnuImportarPlanilha"), QString(),
                                        QKeySequence(Qt::CTRL | Qt::Key_I)},
                                       ps::Method(this, &TfrmPrevSaida::mnuImportarPlanilhaClick))
                            .item;
  mnuImportarPlanilha->SetEnabled(false);
}

void TfrmPrevSaida::mnuImportarPlanilhaClick(QObject*) {
  if (!cdsFornForn.Active() && !cdsDataData.Active())
    ps::MensErro(QStringLiteral("Informe a empresa e o mês antes de importar."));
  for (const ps::TClientDataSet* data : {&cdsFornForn, &cdsFornData, &cdsDataData, &cdsDataForn})
    if (data->IsEditing())
      ps::MensErro(QStringLiteral("Confirme ou cancele a alteração antes de importar."));
  // The form of a CSV file by the filter chosen; the first reads it from the file itself.
  const ps::importing::TCsvForm forms[] = {
      ps::importing::TCsvForm::Auto, ps::importing::TCsvForm::SemicolonComma,
      ps::importing::TCsvForm::CommaDot, ps::importing::TCsvForm::Auto};
  int filter = 0;
  const QString file = ps::Dialogs().OpenFileName(
      QStringLiteral("Importar planilha"),
      {QStringLiteral("Planilhas (*.xlsx *.csv)"),
       QStringLiteral("CSV separado por ponto e vírgula, decimais com vírgula (*.csv)"),
       QStringLiteral("CSV separado por vírgula, decimais com ponto (*.csv)"),
       QStringLiteral("Todos os arquivos (*)")},
      filter);
  if (file.isEmpty()) return;
  ImportaPlanilha(file, forms[qBound(0, filter, int(std::size(forms)) - 1)]);
}

void TfrmPrevSaida::ImportaPlanilha(const QString& file, ps::importing::TCsvForm form) {
  ps::importing::TReadSheet sheet;
  try {
    sheet = ps::importing::ReadSheetFile(file, form, {kFolhaFornecedor, kFolhaData});
  } catch (const ps::EPsError& e) {
    ps::MensErro(e.message());
  }
  const QString name = QFileInfo(file).fileName();
  const QDate first = ps::OleToDate(escopoPrimDia_);
  const QDate last = first.addMonths(1).addDays(-1);

  TCadastroFornecedores suppliers;
  TGravadas stored;
  {
    ps::TShowAviScope avi(MainForm(), 6);
    // The whole register once (the supplier search's own query): a file names any number
    // of suppliers.
    qryFornecedor.Close();
    qryFornecedor.ParamByName(QStringLiteral("P_NRINSJURFORN")).SetAsString(QString());
    qryFornecedor.ParamByName(QStringLiteral("P_TNRINSJURFORN")).SetAsString(QStringLiteral("T"));
    qryFornecedor.Open();
    ps::TClientDataSet& found = qryFornecedor.Query();
    for (found.First(); !found.Eof(); found.Next())
      suppliers.Add({found.FieldByName(kCdForneced).AsString(),
                     found.FieldByName(kNrInsJurForn).AsString(),
                     found.FieldByName(kNmRazSocForn).AsString(),
                     found.FieldByName(kIdTpIJurForn).AsString()});
    qryFornecedor.Close();
    for (const TEntradaMes& e : LeEntradasMes())
      stored.insert(ChaveGravada(e.supplier, e.date), e.amount);
  }

  TImportacao import;
  try {
    import =
        ClassificaPlanilha(sheet, name, escopoEmpresa_, first, last, suppliers, stored, msgPadrao);
  } catch (const ps::EPsError& e) {
    ps::MensErro(QStringLiteral("Não foi possível importar \"%1\". %2").arg(name, e.message()));
  }
  ps::TImportQuery preview = PreviaImportacao(import);
  if (!ps::Dialogs().AskImport(preview)) return;
  const QJsonObject changeSet = ConjuntoImportacao(import, preview.replace);
  const int inserted = import.novas;
  const int changed = preview.replace ? import.diferentes : 0;
  if (inserted + changed == 0) {
    ps::Dialogs().MessageDlg(
        QStringLiteral("Nada a gravar: a planilha não tem linhas novas, e os valores diferentes "
                       "ficam como estão."),
        ps::TMsgDlgType::mtInformation, ps::mbOK, 0);
    return;
  }
  AnotaProprias(changeSet);
  QJsonObject reply;
  {
    ps::TShowAviScope avi(MainForm(), 1);
    reply = netPrevSaida.AppServer().Call(QStringLiteral("SetFornData"), {changeSet});
  }
  const ps::TReplyCheck check = ps::CheckReply(reply);
  if (check.maybeApplied) return ReleIncerto(check.message);
  if (check.cancelled) return;
  if (!check.ok) ps::MensErro(check.message);
  // The list of the page shown read again, the cursor back on its row.
  const bool suppliersPage = FolhaDadosAtiva();
  const ps::TClientDataSet& master = suppliersPage ? cdsFornForn : cdsDataData;
  if (master.Active() && !master.IsEmpty()) {
    stCdEmpresa = escopoEmpresa_;
    if (suppliersPage)
      stCdForneced = master.FieldByName(kCdForneced).AsString();
    else
      stDtPrevSaida = master.FieldByName(kDtPrevSaida).AsString();
  }
  // Portuguese takes the singular for one only; zero reads plural.
  const auto count = [](int n, const char* one, const char* many) {
    return QString::fromUtf8(n == 1 ? one : many).arg(n);
  };
  const QString imported =
      QStringLiteral("Planilha \"%1\" importada: %2, %3.")
          .arg(name, count(inserted, "%1 previsão incluída", "%1 previsões incluídas"),
               count(changed, "%1 alterada", "%1 alteradas"));
  // Stored: a list that cannot be read back does not make it a failure.
  TSeguimento follow(*this, imported);
  follow.Passo([this] { Atualiza_Grid(); });
  if (!follow.Conclui())
    ps::Dialogs().MessageDlg(imported, ps::TMsgDlgType::mtInformation, ps::mbOK, 0);
}

}  // namespace Cli_tsr01300
