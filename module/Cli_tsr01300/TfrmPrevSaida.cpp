// Layout, life of the screen, the company-month header and loading, change-set sending,
// and the toolbar and column-lock rules shared by both views.

#include "Cli_tsr01300/TfrmPrevSaida.h"

#include "Cli_tsr01300/Cli_tsr01300.h"
#include "common/DateUtils.h"
#include "common/Dialogs.h"
#include "common/MaskUtils.h"
#include "common/NumUtils.h"
#include "common/StrUtils.h"
#include "data/DataUtils.h"
#include "net/Session.h"
#include "screens/TApplication.h"
#include "ui/UiUtils.h"
#include "ui/VirtualKeys.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QScopeGuard>

namespace Cli_tsr01300 {

namespace {

using ps::TDataSetState;
using ps::TFieldType;

// clInfoBk: the background of the fields the user types the scope into and of the detail
// grids.
const QColor kInfoBk(255, 255, 225);

ps::TField& AddField(ps::TClientDataSet& dataSet, const QString& name, TFieldType type, int size,
                     const QString& label = {}, bool visible = true) {
  ps::TField& field = dataSet.AddField(name, type, size);
  if (!label.isEmpty()) field.DisplayLabel = label;
  field.Visible = visible;
  return field;
}

void AddAmountField(ps::TClientDataSet& dataSet) {
  AddField(dataSet, QStringLiteral("VRPREVSAIDA"), TFieldType::ftFloat, 0, QStringLiteral("Valor"))
      .DisplayFormat = QStringLiteral("#,##0.00");
}

}  // namespace

TfrmPrevSaida::TfrmPrevSaida(QWidget* parent) : ps::TfrmPadrao(parent) {
  setObjectName(QStringLiteral("frmPrevSaida"));
  SetCaption(QStringLiteral("Previsão de Saída"));
  HelpContext = 10201300;
  lblCodTela->SetCaption(QStringLiteral("TSR01300"));

  netPrevSaida.ServerName = QStringLiteral("TSR01300.rdmPrevSaida");
  netPrevSaida.ThrowException = false;
  netPrevSaida.BeforeConnect = ps::Method(this, &TfrmPrevSaida::netPrevSaidaBeforeConnect);

  CriaMensagens();
  CriaDados();
  CriaConsultas();
  CriaCabecalho();
  CriaVisoes();
  CriaTotais();
  CriaExportacao();
  CriaImportacao();

  CriaHistoricoCopia();
  LigaFornecedor();
  LigaData();
  resize(Px(800), 520);
}

TfrmPrevSaida::~TfrmPrevSaida() {
  // The datasets die before the base screen's widgets and dtsPadrao: unhook the handlers
  // and controls first, so that no handler runs on a half-destroyed screen.
  for (ps::TDataSource* source : {&dtsPadrao, &dtsFornData, &dtsDataData, &dtsDataForn})
    source->OnStateChange = nullptr;
  for (ps::TClientDataSet* data : {&cdsFornForn, &cdsFornData, &cdsDataData, &cdsDataForn}) {
    data->AfterScroll = nullptr;
    data->AfterPost = nullptr;
    data->AfterDelete = nullptr;
  }
  dbgPadrao->SetDataSource(nullptr);
  dbgFornData->SetDataSource(nullptr);
  dbgDataData->SetDataSource(nullptr);
  dbgDataForn->SetDataSource(nullptr);
  dbnPadrao->SetDataSource(nullptr);
  dbtNome->SetDataSource(nullptr);
}

// ---- layout -------------------------------------------------------------------------

void TfrmPrevSaida::CriaMensagens() {
  msgPadrao.Lines = {
      QStringLiteral(
          "Excl_Forneced|Todas as datas do fornecedor serão excluídas. Confirma exclusão?"),
      QStringLiteral("Excl_Data|Todos os fornecedores da data serão excluídos. Confirma exclusão?"),
      QStringLiteral("EMP_deve|Empresa deve ser informada."),
      QStringLiteral("EMP_nc|Empresa não cadastrada."),
      QStringLiteral("MES_inf|Mês deve ser informado."),
      QStringLiteral("Fornecedor|Fornecedor"),
      QStringLiteral("N_h_Forn|Não há fornecedor cadastrado."),
      QStringLiteral("Forn_inf|Fornecedor deve ser informado."),
      QStringLiteral("FORN_CAD|Fornecedor já cadastrado para empresa e data informadas."),
      QStringLiteral("Data_inf|Data deve ser informada."),
      QStringLiteral("Data_cad|Data já cadastrada para empresa e fornecedor informados."),
      QStringLiteral("Data_mes|Data deve estar dentro do mês informado."),
      QStringLiteral("Data_ja_Cad|Data já cadastrada para empresa e mês informados."),
      QStringLiteral("Valor_inf|Valor deve ser informado."),
      QStringLiteral("Valor_menor|Valor deve ser maior que zero."),
      QStringLiteral("Data_Inv|não é uma data válida."),
      QStringLiteral("Emp_Nr|Empresa não relacionada ao operador logado."),
      QStringLiteral("FORN_N_CAD|Fornecedor não cadastrado."),
      QStringLiteral("Chave_alt|A previsão não pode passar a outra empresa, fornecedor ou data; "
                     "exclua-a e inclua outra."),
      // After a change stored, or of unknown outcome: what the screen read back.
      QStringLiteral("Alt_gravada|A alteração foi gravada."),
      QStringLiteral("Excl_feita|A exclusão foi feita."),
      QStringLiteral("Nao_releu|Não foi possível ler de novo o que o servidor guarda:"),
      QStringLiteral("Tela_servidor|A tela mostra agora o que o servidor guarda."),
  };
}

void TfrmPrevSaida::CriaDados() {
  using T = TFieldType;
  AddField(cdsFornForn, QStringLiteral("NRINSJURFORN"), T::ftString, 20,
           QStringLiteral("Inscrição"))
      .OnGetText = ps::Method(this, &TfrmPrevSaida::cdsFornFornNRINSJURFORNGetText);
  AddField(cdsFornForn, QStringLiteral("NMRAZSOCFORN"), T::ftString, 40,
           QStringLiteral("Razão Social"));
  AddField(cdsFornForn, QStringLiteral("CDFORNECED"), T::ftString, 21, QStringLiteral("Fornecedor"),
           false);
  AddField(cdsFornForn, QStringLiteral("IDTPIJURFORN"), T::ftString, 1,
           QStringLiteral("Tipo de Inscrição"), false);
  AddField(cdsFornForn, QStringLiteral("CDEMPRESA"), T::ftString, 2, QStringLiteral("Empresa"),
           false);

  AddField(cdsFornData, QStringLiteral("CDEMPRESA"), T::ftString, 2);
  AddField(cdsFornData, QStringLiteral("CDFORNECED"), T::ftString, 21);
  AddField(cdsFornData, QStringLiteral("DTPREVSAIDA"), T::ftDateTime, 0, QStringLiteral("Data"))
      .OnSetText = ps::Method(this, &TfrmPrevSaida::cdsFornDataDTPREVSAIDASetText);
  AddAmountField(cdsFornData);

  AddField(cdsDataData, QStringLiteral("CDEMPRESA"), T::ftString, 2, QStringLiteral("Empresa"),
           false);
  AddField(cdsDataData, QStringLiteral("DTPREVSAIDA"), T::ftDateTime, 0, QStringLiteral("Data"))
      .OnSetText = ps::Method(this, &TfrmPrevSaida::cdsDataDataDTPREVSAIDASetText);

  AddField(cdsDataForn, QStringLiteral("CDEMPRESA"), T::ftString, 2, QStringLiteral("Empresa"),
           false);
  AddField(cdsDataForn, QStringLiteral("CDFORNECED"), T::ftString, 21, QStringLiteral("Fornecedor"),
           false);
  AddAmountField(cdsDataForn);
  AddField(cdsDataForn, QStringLiteral("DTPREVSAIDA"), T::ftDateTime, 0, QStringLiteral("Data"),
           false);
  AddField(cdsDataForn, QStringLiteral("NRINSJURFORN"), T::ftString, 20,
           QStringLiteral("Inscrição"))
      .OnGetText = ps::Method(this, &TfrmPrevSaida::cdsDataFornNRINSJURFORNGetText);
  AddField(cdsDataForn, QStringLiteral("NMRAZSOCFORN"), T::ftString, 40,
           QStringLiteral("Razão Social"));
  AddField(cdsDataForn, QStringLiteral("IDTPIJURFORN"), T::ftString, 1, QStringLiteral("Tipo"),
           false);

  AddField(cdsDataAux, QStringLiteral("DTPREVSAIDA"), T::ftDateTime, 0);
  AddField(cdsDataMes, QStringLiteral("CTDATA"), T::ftFloat, 0);
  AddField(cdsFornMes, QStringLiteral("CTFORN"), T::ftFloat, 0);

  // The change-set senders serve both the after-post and the after-delete.
  cdsFornForn.AfterPost = cdsFornForn.AfterDelete =
      ps::Method(this, &TfrmPrevSaida::cdsFornFornAfterPost);
  cdsFornData.AfterPost = cdsFornData.AfterDelete =
      ps::Method(this, &TfrmPrevSaida::cdsFornDataAfterDelete);
  cdsDataData.AfterPost = cdsDataData.AfterDelete =
      ps::Method(this, &TfrmPrevSaida::cdsDataDataAfterPost);
  cdsDataForn.AfterPost = cdsDataForn.AfterDelete =
      ps::Method(this, &TfrmPrevSaida::cdsDataFornAfterPost);
  cdsFornForn.AfterScroll = ps::Method(this, &TfrmPrevSaida::cdsFornFornAfterScroll);
  cdsDataData.AfterScroll = ps::Method(this, &TfrmPrevSaida::cdsDataDataAfterScroll);

  dtsPadrao.SetDataSet(&cdsFornForn);
  dtsFornData.SetDataSet(&cdsFornData);
  dtsDataData.SetDataSet(&cdsDataData);
  dtsDataForn.SetDataSet(&cdsDataForn);
  // dtsPadrao is bound by the base screen.
  dtsFornData.OnStateChange = ps::Method(this, &TfrmPrevSaida::dtsFornDataStateChange);
  dtsDataData.OnStateChange = ps::Method(this, &TfrmPrevSaida::dtsDataDataStateChange);
  dtsDataForn.OnStateChange = ps::Method(this, &TfrmPrevSaida::dtsDataFornStateChange);
}

void TfrmPrevSaida::CriaConsultas() {
  using T = TFieldType;
  qryEmpresa.SQL = QStringList{
      QStringLiteral("SELECT CDEMPRESA, NMEMPRESA"),
      QStringLiteral("FROM EMPRESA"),
      QStringLiteral("WHERE ((CDEMPRESA = :P_CDEMPRESA) OR (:P_TCDEMPRESA = 'T') )"),
      QStringLiteral("ORDER BY CDEMPRESA"),
  };
  ps::TClientDataSet& empresa = qryEmpresa.Query();
  AddField(empresa, QStringLiteral("CDEMPRESA"), T::ftString, 2, QStringLiteral("Código"))
      .Required = true;
  AddField(empresa, QStringLiteral("NMEMPRESA"), T::ftString, 40, QStringLiteral("Nome"));
  dtsEmpresa.SetDataSet(&empresa);

  qryFornecedor.SQL = QStringList{
      QStringLiteral("SELECT NRINSJURFORN, NMRAZSOCFORN, CDFORNECED, IDTPIJURFORN"),
      QStringLiteral("FROM FORNECEDOR"),
      QStringLiteral("WHERE ((NRINSJURFORN = :P_NRINSJURFORN) OR  (:P_TNRINSJURFORN ='T'))"),
      QStringLiteral("ORDER BY NRINSJURFORN"),
  };
  ps::TClientDataSet& fornecedor = qryFornecedor.Query();
  AddField(fornecedor, QStringLiteral("NRINSJURFORN"), T::ftString, 20, QStringLiteral("Inscrição"))
      .OnGetText = ps::Method(this, &TfrmPrevSaida::qryFornecedorNRINSJURFORNGetText);
  AddField(fornecedor, QStringLiteral("NMRAZSOCFORN"), T::ftString, 40,
           QStringLiteral("Razão Social"));
  AddField(fornecedor, QStringLiteral("CDFORNECED"), T::ftString, 21, {}, false).Required = true;
  AddField(fornecedor, QStringLiteral("IDTPIJURFORN"), T::ftString, 1, {}, false);
  dtsFornecedor.SetDataSet(&fornecedor);
}

void TfrmPrevSaida::CriaCabecalho() {
  panEmpresa = new ps::TPanel(this, QStringLiteral("panEmpresa"));
  panEmpresa->setFixedHeight(61);
  panEmpresa->setFrameShape(QFrame::StyledPanel);
  panEmpresa->setAccessibleName(QStringLiteral("Empresa e mês"));
  panEmpresa->OnEnter = ps::Method(this, &TfrmPrevSaida::panEmpresaEnter);
  panEmpresa->OnExit = ps::Method(this, &TfrmPrevSaida::panEmpresaExit);

  // The header's letters bring the clerk back to the scope from anywhere on the screen:
  // the grids keep Tab for their cells.
  lblEmpresa = new ps::TLabel(QStringLiteral("&Empresa"), panEmpresa, QStringLiteral("lblEmpresa"));
  lblEmpresa->SetBold(true);
  medCdEmpresa = new ps::TMaskEdit(panEmpresa, QStringLiteral("medCdEmpresa"));
  medCdEmpresa->SetEditMask(QStringLiteral("99;0; "));
  medCdEmpresa->SetMaxLength(2);
  medCdEmpresa->SetColor(kInfoBk);
  medCdEmpresa->setFixedWidth(Px(36));
  medCdEmpresa->OnChange = ps::Method(this, &TfrmPrevSaida::medCdEmpresaChange);
  medCdEmpresa->OnExit = ps::Method(this, &TfrmPrevSaida::medCdEmpresaExit);
  lblEmpresa->SetFocusControl(medCdEmpresa);

  btpEmpresa = new ps::TBtnPesquisa(panEmpresa, QStringLiteral("btpEmpresa"));
  btpEmpresa->SetHint(QStringLiteral("Pesquisar"));
  btpEmpresa->setAccessibleName(QStringLiteral("Pesquisar empresa"));
  btpEmpresa->Title = QStringLiteral("Empresa");
  btpEmpresa->SetAssociate(medCdEmpresa);
  btpEmpresa->DataSource = &dtsEmpresa;
  btpEmpresa->OnBeforePesq = ps::Method(this, &TfrmPrevSaida::btpEmpresaBeforePesq);
  btpEmpresa->OnAfterPesq = ps::Method(this, &TfrmPrevSaida::btpEmpresaAfterPesq);

  edtNmEmpresa = new ps::TEdit(panEmpresa, QStringLiteral("edtNmEmpresa"));
  edtNmEmpresa->setFixedWidth(Px(330));
  edtNmEmpresa->SetColor(palette().color(QPalette::Button));
  edtNmEmpresa->SetHint(QStringLiteral("Nome da empresa"));
  edtNmEmpresa->setAccessibleName(QStringLiteral("Nome da empresa"));
  edtNmEmpresa->setEnabled(false);

  lblMes = new ps::TLabel(QStringLiteral("&Mês"), panEmpresa, QStringLiteral("lblMes"));
  lblMes->SetBold(true);
  depMes = new ps::TDateEditPlus(panEmpresa, QStringLiteral("depMes"));
  depMes->SetUpDown(true);
  depMes->SetShowDia(false);
  depMes->SaveTime = false;
  depMes->SetValidColor(Qt::blue);
  depMes->NomeSemana = {QStringLiteral("Domingo"), QStringLiteral("Segunda"),
                        QStringLiteral("Terça"),   QStringLiteral("Quarta"),
                        QStringLiteral("Quinta"),  QStringLiteral("Sexta"),
                        QStringLiteral("Sábado")};
  depMes->SetColor(kInfoBk);
  depMes->setFixedWidth(Px(110));
  depMes->OnExit = ps::Method(this, &TfrmPrevSaida::depMesExit);
  depMes->OnDateChange = ps::Method(this, &TfrmPrevSaida::depMesChange);
  lblMes->SetFocusControl(depMes);

  auto* grid = new QGridLayout(panEmpresa);
  grid->setContentsMargins(8, 4, 8, 4);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(2);
  grid->addWidget(lblEmpresa, 0, 0, 1, 3);
  grid->addWidget(medCdEmpresa, 1, 0);
  grid->addWidget(btpEmpresa, 1, 1);
  grid->addWidget(edtNmEmpresa, 1, 2);
  grid->addItem(new QSpacerItem(16, 1), 1, 3);
  grid->addWidget(lblMes, 0, 4);
  grid->addWidget(depMes, 1, 4);
  grid->setColumnStretch(5, 1);

  ClientLayout()->insertWidget(0, panEmpresa);
}

void TfrmPrevSaida::CriaVisoes() {
  using ps::TDBGridOption;
  // Supplier-first view: the base screen's grid, a splitter, the dates of the supplier.
  auto* sheet = tshFolhaDados->layout();
  sheet->removeWidget(dbgPadrao);
  Splitter1 = new ps::TSplitter(Qt::Horizontal, tshFolhaDados, QStringLiteral("Splitter1"));
  Splitter1->addWidget(dbgPadrao);
  // A pending new supplier must outlive the grid losing the focus (it is disabled while a
  // detail row is typed, and the supplier search opens over it), so no cancel on exit.
  dbgPadrao->SetOptions((dbgPadrao->Options() | ps::dgAlwaysShowSelection) & ~ps::dgCancelOnExit);
  dbgPadrao->AddColumn(QStringLiteral("NRINSJURFORN"), QStringLiteral("Inscrição"), 110);
  dbgPadrao->AddColumn(QStringLiteral("NMRAZSOCFORN"), QStringLiteral("Razão Social"), 260);

  dbgFornData = new ps::TDBGrid(Splitter1, QStringLiteral("dbgFornData"));
  dbgFornData->setAccessibleName(QStringLiteral("Datas do fornecedor"));
  dbgFornData->setFrameShape(QFrame::NoFrame);
  dbgFornData->SetColor(kInfoBk);
  dbgFornData->SetDataSource(&dtsFornData);
  dbgFornData->AddColumn(QStringLiteral("DTPREVSAIDA"), QStringLiteral("Data"), 75);
  dbgFornData->AddColumn(QStringLiteral("VRPREVSAIDA"), QStringLiteral("Valor"), 100);
  Splitter1->addWidget(dbgFornData);
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 0);
  Splitter1->setSizes({Px(389), Px(198)});
  sheet->addWidget(Splitter1);
  dbtNome->SetDataField(QStringLiteral("NMRAZSOCFORN"));

  // Date-first view: a scroll box with the dates, Splitter2 and the date's suppliers.
  auto* form = new QHBoxLayout(tshFormulario);
  form->setContentsMargins(2, 2, 2, 2);
  ScrollBox1 = new ps::TScrollBox(tshFormulario, QStringLiteral("ScrollBox1"));
  form->addWidget(ScrollBox1);
  auto* box = new QHBoxLayout(ScrollBox1->Content());
  box->setContentsMargins(0, 0, 0, 0);
  Splitter2 = new ps::TSplitter(Qt::Horizontal, ScrollBox1->Content(), QStringLiteral("Splitter2"));
  box->addWidget(Splitter2);

  const ps::TDBGridOptions common = ps::dgEditing | ps::dgTitles | ps::dgColumnResize |
                                    ps::dgColLines | ps::dgRowLines | ps::dgTabs |
                                    ps::dgConfirmDelete;
  dbgDataData = new ps::TDBGrid(Splitter2, QStringLiteral("dbgDataData"));
  dbgDataData->setAccessibleName(QStringLiteral("Datas"));
  dbgDataData->SetOptions(common | ps::dgAlwaysShowSelection);
  dbgDataData->setFrameShape(QFrame::NoFrame);
  dbgDataData->SetColor(kInfoBk);
  dbgDataData->SetDataSource(&dtsDataData);
  dbgDataData->AddColumn(QStringLiteral("DTPREVSAIDA"), QStringLiteral("Data"), 75);
  Splitter2->addWidget(dbgDataData);

  dbgDataForn = new ps::TDBGrid(Splitter2, QStringLiteral("dbgDataForn"));
  dbgDataForn->setAccessibleName(QStringLiteral("Fornecedores da data"));
  dbgDataForn->SetOptions(common | ps::dgCancelOnExit);
  dbgDataForn->setFrameShape(QFrame::NoFrame);
  dbgDataForn->SetColor(kInfoBk);
  dbgDataForn->SetDataSource(&dtsDataForn);
  dbgDataForn->AddColumn(QStringLiteral("NRINSJURFORN"), QStringLiteral("Inscrição"), 110);
  dbgDataForn->AddColumn(QStringLiteral("NMRAZSOCFORN"), QStringLiteral("Razão Social"), 260);
  dbgDataForn->AddColumn(QStringLiteral("VRPREVSAIDA"), QStringLiteral("Valor"), 100);
  Splitter2->addWidget(dbgDataForn);
  Splitter2->setStretchFactor(0, 1);
  Splitter2->setStretchFactor(1, 0);
  Splitter2->setSizes({Px(200), Px(490)});

  // Header first, then the views, then the navigator.
  QWidget::setTabOrder(medCdEmpresa, btpEmpresa);
  QWidget::setTabOrder(btpEmpresa, depMes);
  QWidget::setTabOrder(depMes, pgcPadrao);
  QWidget::setTabOrder(pgcPadrao, dbgPadrao);
  QWidget::setTabOrder(dbgPadrao, dbgFornData);
  QWidget::setTabOrder(dbgFornData, dbgDataData);
  QWidget::setTabOrder(dbgDataData, dbgDataForn);
  QWidget::setTabOrder(dbgDataForn, dbnPadrao);
}

QWidget* TfrmPrevSaida::MainForm() const {
  return ps::Application().MainForm();
}

// ---- life of the screen ---------------------------------------------------------------

void TfrmPrevSaida::FormCreate(QObject* Sender) {
  ps::TfrmPadrao::FormCreate(Sender);
  pgcPadrao->SetActivePage(tshFolhaDados);
  netPrevSaida.SetConnected(true);
  // The screen opens in the header, with nothing read yet.
  Controla_Botoes(cdsFornForn, false);
  medCdEmpresa->setFocus(Qt::OtherFocusReason);
}

void TfrmPrevSaida::FormActivate(QObject* Sender) {
  ps::TfrmPadrao::FormActivate(Sender);
  repaint();
  cdsDataData.FieldByName(QStringLiteral("DTPREVSAIDA")).EditMask = ps::DateMask();
  cdsFornData.FieldByName(QStringLiteral("DTPREVSAIDA")).EditMask = ps::DateMask();
}

void TfrmPrevSaida::FormClose(QObject* Sender, ps::TCloseAction& Action) {
  boIdCriado = false;
  netPrevSaida.SetConnected(false);
  ps::TfrmPadrao::FormClose(Sender, Action);
}

void TfrmPrevSaida::netPrevSaidaBeforeConnect(ps::TNetConnection& Sender) {
  Sender.Host = ps::WebURL();
  Sender.Port = ps::WebPort();
}

// ---- scope --------------------------------------------------------------------------

QString TfrmPrevSaida::CdEmpresa() const {
  return medCdEmpresa->Text();
}
double TfrmPrevSaida::PrimDia() const {
  return depMes->GetPrimDia();
}
double TfrmPrevSaida::UltDia() const {
  return depMes->GetUltDia();
}

void TfrmPrevSaida::HabilitaCabecalho(bool enabled) {
  ps::SetChildEnabled(panEmpresa, enabled);
  // Only a display: never typed into, whatever the header's state.
  edtNmEmpresa->setEnabled(false);
}

void TfrmPrevSaida::vd_Empresa(bool required) {
  medCdEmpresa->SetText(ps::Ajusta(medCdEmpresa->Text(), 2));
  const QString code = CdEmpresa();
  try {
    if (ps::EmptyString(code)) {
      if (!required) return;
      ps::MensErro(msgPadrao.Msg(QStringLiteral("EMP_deve")));
    }
    qryEmpresa.Close();
    qryEmpresa.ParamByName(QStringLiteral("P_CDEMPRESA")).SetAsString(code);
    qryEmpresa.ParamByName(QStringLiteral("P_TCDEMPRESA")).SetAsString(QString());
    qryEmpresa.Open();
    if (qryEmpresa.IsEmpty()) ps::MensErro(msgPadrao.Msg(QStringLiteral("EMP_nc")));
    edtNmEmpresa->SetText(qryEmpresa.Query().FieldByName(QStringLiteral("NMEMPRESA")).AsString());
    if (!ps::AcessoOperEmpresa(ps::Operador(), code))
      ps::MensErro(msgPadrao.Msg(QStringLiteral("Emp_Nr")));
  } catch (...) {
    medCdEmpresa->setFocus(Qt::OtherFocusReason);
    throw;
  }
}

void TfrmPrevSaida::medCdEmpresaChange(QObject*) {
  edtNmEmpresa->clear();
  ConfereEscopo();
}

void TfrmPrevSaida::depMesChange(QObject*) {
  ConfereEscopo();
}

// The search button and the month arrows take no focus: the header can change while the
// views show the scope they were read for. A post would then store under the new company
// and a check use the new month, so the views go as if the header were entered, and the
// next exit of the header reads them.
void TfrmPrevSaida::ConfereEscopo() {
  if (!cdsFornForn.Active() && !cdsDataData.Active()) return;
  if (CdEmpresa() == escopoEmpresa_ && PrimDia() == escopoPrimDia_) return;
  panEmpresaEnter(panEmpresa);
}

void TfrmPrevSaida::medCdEmpresaExit(QObject*) {
  vd_Empresa(false);
}

void TfrmPrevSaida::btpEmpresaBeforePesq(QObject*, bool&) {
  qryEmpresa.Close();
  qryEmpresa.ParamByName(QStringLiteral("P_CDEMPRESA")).SetAsString(QString());
  qryEmpresa.ParamByName(QStringLiteral("P_TCDEMPRESA")).SetAsString(QStringLiteral("T"));
  qryEmpresa.Open();
}

void TfrmPrevSaida::btpEmpresaAfterPesq(QObject*) {
  const ps::TClientDataSet& empresa = qryEmpresa.Query();
  medCdEmpresa->SetText(empresa.FieldByName(QStringLiteral("CDEMPRESA")).AsString());
  edtNmEmpresa->SetText(empresa.FieldByName(QStringLiteral("NMEMPRESA")).AsString());
}

void TfrmPrevSaida::depMesExit(QObject*) {
  if (depMes->GetDate() < 0) {
    depMes->setFocus(Qt::OtherFocusReason);
    ps::MensErro(QLatin1Char('\'') + depMes->EditText() + QStringLiteral("' ") +
                 msgPadrao.Msg(QStringLiteral("Data_Inv")));
  }
  depMes->CheckValidDate();
}

void TfrmPrevSaida::panEmpresaEnter(QObject*) {
  for (ps::TClientDataSet* data : {&cdsFornForn, &cdsFornData, &cdsDataData, &cdsDataForn})
    data->Close();
  LimpaTotais();
  Controla_Botoes(cdsFornForn, false);
  tshFolhaDados->setEnabled(true);
  tshFormulario->setEnabled(true);
  mnuFolhaDados->SetEnabled(tshFolhaDados->isEnabled());
  mnuFormulario->SetEnabled(tshFormulario->isEnabled());
}

void TfrmPrevSaida::panEmpresaExit(QObject*) {
  vd_Empresa(true);
  if (ps::EmptyString(depMes->Text())) {
    depMes->setFocus(Qt::OtherFocusReason);
    ps::MensErro(msgPadrao.Msg(QStringLiteral("MES_inf")));
  }
  // A month set without passing through its edit has not been checked yet; an unreadable
  // one would read the lists of a meaningless period.
  depMesExit(depMes);
  ps::TShowAviScope avi(MainForm(), 6);
  escopoEmpresa_ = CdEmpresa();
  escopoPrimDia_ = PrimDia();
  const QJsonArray scope{CdEmpresa(), PrimDia(), UltDia()};
  // Both lists and the month's sums in one round trip; each is then checked and loaded as a
  // lone read would be, the suppliers first (their first row's detail read included), so a
  // failure shows the same one message as before.
  const std::vector<ps::TReplyText> listas =
      netPrevSaida.AppServer().CallBatch({{QStringLiteral("GetFornForn"), scope},
                                          {QStringLiteral("GetDataData"), scope},
                                          {QStringLiteral("GetTotaisMes"), scope}});
  try {
    CarregaDados(cdsFornForn, listas[0]);
    CarregaDados(cdsDataData, listas[1]);
    CarregaTotais(listas[2]);
  } catch (const ps::ECallCancelled&) {
    // Stopped by the clerk: the views stay as empty as the header left them.
    panEmpresaEnter(panEmpresa);
    throw;
  }
}

// ---- reading and sending --------------------------------------------------------------
//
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

void TfrmPrevSaida::Esvazia(ps::TClientDataSet& dataSet) {
  if (&dataSet == &cdsFornForn || &dataSet == &cdsDataData) {
    dataSet.Close();
    (&dataSet == &cdsFornForn ? cdsFornData : cdsDataForn).Close();
  } else if ((&dataSet == &cdsFornData || &dataSet == &cdsDataForn) && dataSet.Active()) {
    // Open and empty: a line can still be started under the master row.
    dataSet.CreateDataSet();
  } else {
    dataSet.Close();
  }
  if (&dataSet == &cdsFornData || &dataSet == &cdsFornForn) linhasForn_.clear();
  if (&dataSet == &cdsDataForn || &dataSet == &cdsDataData) linhasData_.clear();
}

void TfrmPrevSaida::LeDados(ps::TClientDataSet& dataSet, const QString& method,
                            const QJsonArray& args) {
  CarregaDados(dataSet, netPrevSaida.AppServer().CallText(method, args));
}

void TfrmPrevSaida::CarregaDados(ps::TClientDataSet& dataSet, const ps::TReplyText& reply) {
  const ps::TReplyCheck check = ps::CheckReply(reply);
  if (!check.ok) {
    // Cancelled by the clerk: as it was; unless a stored change is being read back.
    if (check.cancelled && !seguimento_) throw ps::ECallCancelled(false);
    Esvazia(dataSet);
    Falha(check.message);
  }
  dataSet.LoadFromJson(ps::CheckResultServ(reply, true, 0));
}

void TfrmPrevSaida::LeLista(ps::TClientDataSet& master, bool closeFirst) {
  const bool suppliers = &master == &cdsFornForn;
  const QJsonArray scope{CdEmpresa(), PrimDia(), UltDia()};
  std::vector<ps::TReplyText> replies;
  {
    ps::TShowAviScope avi(MainForm(), 6);
    replies = netPrevSaida.AppServer().CallBatch(
        {{suppliers ? QStringLiteral("GetFornForn") : QStringLiteral("GetDataData"), scope},
         {QStringLiteral("GetTotaisMes"), scope}});
  }
  const ps::TReplyCheck list = ps::CheckReply(replies[0]);
  if (!list.ok) {
    // No list: no totals of a previous read either, and the list's one message.
    if (!list.cancelled || seguimento_) LimpaTotais();
    CarregaDados(master, replies[0]);
  }
  // The sums first, so that the list's first row shows its own; sums that fail are told
  // (or noted) and left blank, and the list is shown all the same.
  try {
    CarregaTotais(replies[1]);
  } catch (const ps::EAbort&) {
  }
  if (closeFirst) master.Close();
  CarregaDados(master, replies[0]);
  AcertaVisao(master);
}

void TfrmPrevSaida::AcertaVisao(ps::TClientDataSet& master) {
  const bool suppliers = &master == &cdsFornForn;
  if (master.IsEmpty()) (suppliers ? cdsFornData : cdsDataForn).Close();
  if (suppliers == FolhaDadosAtiva()) Controla_Botoes(master, true);
}

void TfrmPrevSaida::Atualiza_Grid() {
  if (pgcPadrao->ActivePage() == tshFolhaDados) {
    LeLista(cdsFornForn, true);
    cdsFornForn.Locate(QStringLiteral("CDEMPRESA;CDFORNECED"), {stCdEmpresa, stCdForneced},
                       int(ps::TLocateOption::loCaseInsensitive));
    return;
  }
  LeLista(cdsDataData);
  if (ps::EmptyString(stDtPrevSaida)) return;
  // A remembered text that is not a date matches no row: the cursor stays on the first.
  if (const auto date = ps::ParseDateBR(stDtPrevSaida))
    cdsDataData.Locate(QStringLiteral("CDEMPRESA;DTPREVSAIDA"), {stCdEmpresa, ps::DateToOle(*date)},
                       int(ps::TLocateOption::loCaseInsensitive));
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

void TfrmPrevSaida::LeLinhas(ps::TClientDataSet& detail) {
  const bool dates = &detail == &cdsFornData;
  ps::TClientDataSet& master = dates ? cdsFornForn : cdsDataData;
  const QVariant key =
      master.Active() ? master.FieldByName(dates ? kCdForneced : kDtPrevSaida).Value() : QVariant();
  // The detail's state changes while it is refilled leave the toolbar to the master.
  master.Tag = 99;
  const auto lowered = qScopeGuard([&master] { master.Tag = 0; });
  try {
    if (dates)
      LeDados(cdsFornData, QStringLiteral("GetFornData"),
              {CdEmpresa(), key.toString(), PrimDia(), UltDia()});
    else
      LeDados(cdsDataForn, QStringLiteral("GetDataForn"), {CdEmpresa(), DataAtual()});
  } catch (const ps::ECallCancelled&) {
    VoltaLinhas(master);
    throw;
  }
  (dates ? linhasForn_ : linhasData_) = key;
  DisableColumnGrid();  // the lines just read are stored ones
}

void TfrmPrevSaida::VoltaLinhas(ps::TClientDataSet& master) {
  const bool suppliers = &master == &cdsFornForn;
  const QVariant key = suppliers ? linhasForn_ : linhasData_;
  if (master.State() == TDataSetState::dsBrowse && key.isValid() && !key.isNull()) {
    voltando_ = true;
    const auto done = qScopeGuard([this] { voltando_ = false; });
    if (master.Locate(suppliers ? kCdForneced : kDtPrevSaida, {key})) return;
  }
  Esvazia(suppliers ? cdsFornData : cdsDataForn);
}

void TfrmPrevSaida::OrdenaLinhas(ps::TClientDataSet& detail) {
  const QString key = &detail == &cdsFornData ? kDtPrevSaida : kCdForneced;
  const QVariant added = detail.FieldByName(key).Value();
  // A posted insert stands where it was typed: the lines read again come in the server's
  // order, the cursor back on the new one.
  LeLinhas(detail);
  detail.Locate(key, {added});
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

// ---- toolbar, locks, columns ----------------------------------------------------------

void TfrmPrevSaida::Controla_Botoes(ps::TClientDataSet& DataSet, bool Active) {
  const bool browse = Active && DataSet.State() == TDataSetState::dsBrowse;
  const bool editing = Active && DataSet.IsEditing();
  const bool rows = browse && !DataSet.IsEmpty();
  const struct {
    ps::TSpeedButton* button;
    ps::TMenuItem* item;
    bool enabled;
  } commands[] = {
      {sbtIncluir, mnuIncluir, browse},    {sbtAlterar, mnuAlterar, rows},
      {sbtExcluir, mnuExcluir, rows},      {sbtProcurar, mnuProcurar, rows},
      {sbtVerificar, mnuVerificar, rows},  {sbtConfirmar, mnuConfirmar, editing},
      {sbtCancelar, mnuCancelar, editing},
  };
  for (const auto& c : commands) {
    c.button->SetEnabled(c.enabled);
    c.item->SetEnabled(c.button->Enabled());
  }
  // Export reads what is stored, import adds to it: offered whenever a new entry could be
  // started.
  for (ps::TMenuItem* item : {mnuExportarCsv, mnuExportarXlsx, mnuImportarPlanilha})
    item->SetEnabled(browse);
  // The month's own commands once a month is read.
  const bool month = cdsFornForn.Active() || cdsDataData.Active();
  for (ps::TMenuItem* item : {mnuGrafico, mnuHistorico, mnuCopiaMes}) item->SetEnabled(month);
}

void TfrmPrevSaida::AplicaTravas() {
  const bool supplierFirst = FolhaDadosAtiva();
  const bool pending = supplierFirst ? cdsFornForn.IsEditing() || cdsFornData.IsEditing()
                                     : cdsDataData.IsEditing() || cdsDataForn.IsEditing();
  ps::TTabSheet* other = supplierFirst ? tshFormulario : tshFolhaDados;
  other->setEnabled(!pending);
  (supplierFirst ? mnuFormulario : mnuFolhaDados)->SetEnabled(other->isEnabled());
  HabilitaCabecalho(!pending);
  dbnPadrao->setEnabled(!pending);
}

void TfrmPrevSaida::DisableColumnGrid() {
  // Both views' lines, whichever page is active: a page shown by a plain switch has its
  // stored lines locked before any key reaches them.
  const struct {
    ps::TClientDataSet& detail;
    QStringList keys;
  } views[] = {{cdsFornData, {kDtPrevSaida}}, {cdsDataForn, {kNrInsJurForn, kNmRazSocForn}}};
  for (const auto& v : views) {
    const bool locked = v.detail.State() != TDataSetState::dsInsert && !v.detail.IsEmpty();
    for (const QString& key : v.keys) v.detail.FieldByName(key).ReadOnly = locked;
    v.detail.FieldByName(kVrPrevSaida).ReadOnly = false;
  }
}

// ---- shared by both views -------------------------------------------------------------------

void TfrmPrevSaida::FocaColuna(ps::TDBGrid* grid, const QString& fieldName) {
  grid->setFocus(Qt::OtherFocusReason);
  grid->SetSelectedIndex(ps::IndiceCol(*grid, fieldName));
}

bool TfrmPrevSaida::LocalizaFornecedor(const QString& typedTaxId) {
  // The display rule shows the mask's punctuation in the cell editor too; the register
  // holds the letters and digits alone.
  QString stored;
  for (const QChar c : typedTaxId)
    if (c.isLetterOrNumber()) stored += c;
  qryFornecedor.Close();
  qryFornecedor.ParamByName(QStringLiteral("P_NRINSJURFORN")).SetAsString(stored);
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
const QStringList kEntryKeys{QStringLiteral("CDEMPRESA"), QStringLiteral("CDFORNECED"),
                             QStringLiteral("DTPREVSAIDA")};
}  // namespace

void TfrmPrevSaida::GuardaChaves(ps::TClientDataSet& detail) {
  chavesEditadas_.clear();
  for (const QString& key : kEntryKeys) chavesEditadas_ << detail.FieldByName(key).Value();
}

void TfrmPrevSaida::ConfereChaves(ps::TClientDataSet& detail, const QString& masterKey,
                                  const QVariant& value) {
  QVariantList now;
  for (const QString& key : kEntryKeys) now << detail.FieldByName(key).Value();
  if (now != chavesEditadas_ || now.value(0).toString() != escopoEmpresa_ ||
      CdEmpresa() != escopoEmpresa_ || detail.FieldByName(masterKey).Value() != value)
    ps::MensErro(msgPadrao.Msg(QStringLiteral("Chave_alt")));
}

// ---- keyboard rules of the four grids ---------------------------------------------------------

void TfrmPrevSaida::dbgPadraoKeyDown(QObject* Sender, int& Key, ps::TShiftState Shift) {
  // No grid deletes by key, not even through the base screen's mapping to Excluir: a date
  // row gone from the screen would leave its entries stored. Deletion is the toolbar's.
  if (Key == ps::VK_DELETE && (Shift & ps::ssCtrl)) Key = 0;
  ps::TfrmPadrao::dbgPadraoKeyDown(Sender, Key, Shift);
  if (Shift & ps::ssAlt) {
    const struct {
      ps::TDBGrid* from;
      int key;
      ps::TDBGrid* to;
    } moves[] = {{dbgPadrao, ps::VK_NEXT, dbgFornData},
                 {dbgFornData, ps::VK_PRIOR, dbgPadrao},
                 {dbgDataData, ps::VK_NEXT, dbgDataForn},
                 {dbgDataForn, ps::VK_PRIOR, dbgDataData}};
    for (const auto& m : moves) {
      if (Sender == m.from && Key == m.key && m.to->isEnabled()) {
        Key = 0;
        m.to->setFocus(Qt::OtherFocusReason);
        break;
      }
    }
  }
  DisableColumnGrid();
}

void TfrmPrevSaida::dbgPadraoKeyPress(QObject*, QChar& Key) {
  if (Key == QLatin1Char('-')) Key = QChar();
}

}  // namespace Cli_tsr01300
