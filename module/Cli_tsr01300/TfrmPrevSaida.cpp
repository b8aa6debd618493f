// The screen's components: created, named, laid out and bound to their handlers.

#include "Cli_tsr01300/TfrmPrevSaida.h"

#include "Cli_tsr01300/TAlteracoes.h"

#include "ui/UiUtils.h"

#include <QGridLayout>
#include <QHBoxLayout>

namespace Cli_tsr01300 {

namespace {

using ps::TFieldType;

// clInfoBk: the background of the fields the user types the scope into and of the detail
// grids.
const QColor kInfoBk(255, 255, 225);

// Returns the dataset's own field, so that a caller can go on to set a handler, a format or
// Required on it in the same statement. An empty label leaves DisplayLabel as the field came.
// Fields added with visible false are there for the code and not for the user.
ps::TField& AddField(ps::TClientDataSet& dataSet, const QString& name, TFieldType type, int size,
                     const QString& label = {}, bool visible = true) {
  ps::TField& field = dataSet.AddField(name, type, size);
  if (!label.isEmpty()) field.DisplayLabel = label;
  field.Visible = visible;
  return field;
}

// Both detail datasets get their amount here, so that the same entry reads alike in either view.
void AddAmountField(ps::TClientDataSet& dataSet) {
  AddField(dataSet, QStringLiteral("VRPREVSAIDA"), TFieldType::ftFloat, 0, QStringLiteral("Valor"))
      .DisplayFormat = QStringLiteral("#,##0.00");
}

}  // namespace

// Only builds and binds; the widget pointers of the header and the views hold nothing usable until
// the Cria* method that makes them has run, so code added here must come after the one whose
// widgets it touches.
TfrmPrevSaida::TfrmPrevSaida(QWidget* parent) : ps::TfrmPadrao(parent) {
  setObjectName(QStringLiteral("frmPrevSaida"));
  SetCaption(QStringLiteral("Previsão de Saída"));
  HelpContext = 10201300;
  lblCodTela->SetCaption(QStringLiteral("TSR01300"));

  netPrevSaida.ServerName = QStringLiteral("TSR01300.rdmPrevSaida");
  netPrevSaida.ThrowException = false;
  netPrevSaida.BeforeConnect = ps::Method(this, &TfrmPrevSaida::netPrevSaidaBeforeConnect);

  // The order counts. CriaVisoes chains the tab order from medCdEmpresa, btpEmpresa and depMes, so
  // CriaCabecalho has to run before it. The datasets have their fields and sources from CriaDados
  // before a grid names those fields as columns.
  CriaMensagens();
  CriaDados();
  CriaConsultas();
  CriaCabecalho();
  CriaVisoes();
  CriaTotais();
  CriaAlteracoes();
  CriaExportacao();
  CriaImportacao();

  CriaHistorico();
  CriaCopia();
  // These two bind the handlers of the two views, so they stay behind CriaDados and CriaVisoes,
  // which set up the datasets and grids concerned.
  LigaFornecedor();
  LigaData();
  resize(Px(800), 520);
}

TfrmPrevSaida::~TfrmPrevSaida() {
  // The datasets die before the base screen's widgets and dtsPadrao: unhook the handlers
  // and controls first, so that no handler runs on a half-destroyed screen.
  for (ps::TDataSource* source : {&dtsPadrao, &dtsFornData, &dtsDataData, &dtsDataForn})
    source->OnStateChange = nullptr;
  // AfterPost and AfterDelete are the change-set senders and AfterScroll makes a detail follow its
  // master; with them cleared, the teardown of a dataset can neither send nor read through this
  // screen. A handler of this kind added to a further dataset has to be cleared here too.
  for (ps::TClientDataSet* data : {&cdsFornForn, &cdsFornData, &cdsDataData, &cdsDataForn}) {
    data->AfterScroll = nullptr;
    data->AfterPost = nullptr;
    data->AfterDelete = nullptr;
  }
  // The grids made by this class are held by plain pointers and deleted as child widgets in the
  // base destructor, when the dts* members of this class are already gone. Detaching them here
  // keeps them from reaching a destroyed source. A new data-bound control needs its line here as
  // well.
  dbgPadrao->SetDataSource(nullptr);
  dbgFornData->SetDataSource(nullptr);
  dbgDataData->SetDataSource(nullptr);
  dbgDataForn->SetDataSource(nullptr);
  dbnPadrao->SetDataSource(nullptr);
  dbtNome->SetDataSource(nullptr);
}

void TfrmPrevSaida::CriaMensagens() {
  // Each entry is a key, a bar and the text for the clerk, as in "EMP_deve|Empresa deve ser
  // informada.". The key is what code can hold on to, so a text may be reworded while its key
  // stays. Chave_alt is one entry: its two literals have no comma between them and join into a
  // single string.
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

// Declares the columns of two master and detail pairs over the same entries: cdsFornForn with
// cdsFornData goes from supplier to dates, cdsDataData with cdsDataForn from date to suppliers.
// The handlers and sources are attached after the fields, so they meet complete datasets.
void TfrmPrevSaida::CriaDados() {
  using T = TFieldType;
  AddField(cdsFornForn, QStringLiteral("NRINSJURFORN"), T::ftString, 20,
           QStringLiteral("Inscrição"))
      .OnGetText = ps::Method(this, &TfrmPrevSaida::cdsFornFornNRINSJURFORNGetText);
  AddField(cdsFornForn, QStringLiteral("NMRAZSOCFORN"), T::ftString, 40,
           QStringLiteral("Razão Social"));
  // The supplier's code, the type of its tax id and the company are not shown, but travel with
  // each row: the clerk recognises a supplier by tax id and name, while the entries are keyed by
  // the code.
  AddField(cdsFornForn, QStringLiteral("CDFORNECED"), T::ftString, 21, QStringLiteral("Fornecedor"),
           false);
  AddField(cdsFornForn, QStringLiteral("IDTPIJURFORN"), T::ftString, 1,
           QStringLiteral("Tipo de Inscrição"), false);
  AddField(cdsFornForn, QStringLiteral("CDEMPRESA"), T::ftString, 2, QStringLiteral("Empresa"),
           false);

  AddField(cdsFornData, QStringLiteral("CDEMPRESA"), T::ftString, 2);
  AddField(cdsFornData, QStringLiteral("CDFORNECED"), T::ftString, 21);
  // Typed text goes through a handler of the screen instead of straight into the field, which lets
  // the screen decide how a typed date is read. The date list of the other view does the same.
  AddField(cdsFornData, QStringLiteral("DTPREVSAIDA"), T::ftDateTime, 0, QStringLiteral("Data"))
      .OnSetText = ps::Method(this, &TfrmPrevSaida::cdsFornDataDTPREVSAIDASetText);
  AddAmountField(cdsFornData);

  AddField(cdsDataData, QStringLiteral("CDEMPRESA"), T::ftString, 2, QStringLiteral("Empresa"),
           false);
  AddField(cdsDataData, QStringLiteral("DTPREVSAIDA"), T::ftDateTime, 0, QStringLiteral("Data"))
      .OnSetText = ps::Method(this, &TfrmPrevSaida::cdsDataDataDTPREVSAIDASetText);

  // Each line here is another supplier, so the tax id, its type and the name are columns of the
  // detail itself. cdsFornData needs none of them, because its master row already carries the
  // supplier.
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

  // Work datasets with one field each. No data source is set on them here, so they have no
  // captions and no handlers. The two CT fields take counts, which arrive as floats.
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
  // Only the masters follow the cursor: moving to another supplier or date has to bring that row's
  // lines into the detail. The details have nothing below them and get no scroll handler.
  cdsFornForn.AfterScroll = ps::Method(this, &TfrmPrevSaida::cdsFornFornAfterScroll);
  cdsDataData.AfterScroll = ps::Method(this, &TfrmPrevSaida::cdsDataDataAfterScroll);

  // dtsPadrao belongs to the base screen; giving it cdsFornForn makes the base grid the master of
  // the supplier-first view. The other three sources receive their dataset before their
  // OnStateChange is set, so the attaching itself cannot run those handlers.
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
  // One statement serves two uses. With P_TCDEMPRESA = 'T' the second condition holds for every
  // row and the whole register comes back, as a search list needs; with another value there, only
  // the company whose code equals P_CDEMPRESA does.
  qryEmpresa.SQL = QStringList{
      QStringLiteral("SELECT CDEMPRESA, NMEMPRESA"),
      QStringLiteral("FROM EMPRESA"),
      QStringLiteral("WHERE ((CDEMPRESA = :P_CDEMPRESA) OR (:P_TCDEMPRESA = 'T') )"),
      QStringLiteral("ORDER BY CDEMPRESA"),
  };
  // A reference to the query's own dataset: the fields must be added to it and not to a copy, and
  // their names must match the columns of the SELECT.
  ps::TClientDataSet& empresa = qryEmpresa.Query();
  AddField(empresa, QStringLiteral("CDEMPRESA"), T::ftString, 2, QStringLiteral("Código"))
      .Required = true;
  AddField(empresa, QStringLiteral("NMEMPRESA"), T::ftString, 40, QStringLiteral("Nome"));
  dtsEmpresa.SetDataSet(&empresa);

  // Has the same 'T' switch as the company query, but matches the tax id and not the supplier's
  // code, since the tax id is what the clerk types. The list is in tax id order for the same
  // reason.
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
  // Not shown in the search, yet selected because the entry needs them: once a supplier is found,
  // its columns are copied from this row into the row being typed.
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
  // The mask and the length both hold the code to two characters, the size of CDEMPRESA in the
  // datasets.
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
  // The search button works for the code field beside it and lists qryEmpresa through dtsEmpresa.
  // btpEmpresaBeforePesq runs first and can refuse the search through its Veto argument;
  // btpEmpresaAfterPesq runs afterwards.
  btpEmpresa->SetAssociate(medCdEmpresa);
  btpEmpresa->DataSource = &dtsEmpresa;
  btpEmpresa->OnBeforePesq = ps::Method(this, &TfrmPrevSaida::btpEmpresaBeforePesq);
  btpEmpresa->OnAfterPesq = ps::Method(this, &TfrmPrevSaida::btpEmpresaAfterPesq);

  edtNmEmpresa = new ps::TEdit(panEmpresa, QStringLiteral("edtNmEmpresa"));
  edtNmEmpresa->setFixedWidth(Px(330));
  // The name is only displayed. The button colour sets it apart from the two fields to type in,
  // and it stays disabled even when HabilitaCabecalho enables the rest of the header. It has no
  // label, hence the accessible name.
  edtNmEmpresa->SetColor(palette().color(QPalette::Button));
  edtNmEmpresa->SetHint(QStringLiteral("Nome da empresa"));
  edtNmEmpresa->setAccessibleName(QStringLiteral("Nome da empresa"));
  edtNmEmpresa->setEnabled(false);

  lblMes = new ps::TLabel(QStringLiteral("&Mês"), panEmpresa, QStringLiteral("lblMes"));
  lblMes->SetBold(true);
  depMes = new ps::TDateEditPlus(panEmpresa, QStringLiteral("depMes"));
  depMes->SetUpDown(true);
  // The scope is a whole month, so the day is hidden; PrimDia and UltDia give the ends of the
  // month that the rest of the screen works with.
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
  // Needed besides OnExit: the up and down buttons change the month while the focus stays in the
  // field, and the views of the former month must not remain under the new one until the clerk
  // leaves it.
  depMes->OnDateChange = ps::Method(this, &TfrmPrevSaida::depMesChange);
  lblMes->SetFocusControl(depMes);

  auto* grid = new QGridLayout(panEmpresa);
  grid->setContentsMargins(8, 4, 8, 4);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(2);
  // Row 0 holds the captions and row 1 the controls. The company caption spans the three columns
  // of code, button and name; column 3 is a gap of 16 pixels, and the empty column 5 takes all the
  // spare width, which keeps the controls together on the left.
  grid->addWidget(lblEmpresa, 0, 0, 1, 3);
  grid->addWidget(medCdEmpresa, 1, 0);
  grid->addWidget(btpEmpresa, 1, 1);
  grid->addWidget(edtNmEmpresa, 1, 2);
  grid->addItem(new QSpacerItem(16, 1), 1, 3);
  grid->addWidget(lblMes, 0, 4);
  grid->addWidget(depMes, 1, 4);
  grid->setColumnStretch(5, 1);

  // Position 0 puts the header above what the base screen has already placed in this layout.
  ClientLayout()->insertWidget(0, panEmpresa);
}

void TfrmPrevSaida::CriaVisoes() {
  using ps::TDBGridOption;
  // Supplier-first view: the base screen's grid, a splitter, the dates of the supplier.
  auto* sheet = tshFolhaDados->layout();
  // The base screen has already laid dbgPadrao out on this page. It is taken out of the layout and
  // moved into the splitter, and the splitter then takes its place in the same layout at the end
  // of this block.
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
  // Spare width goes to the suppliers, whose names need it, while the narrow list of dates keeps
  // its size when the window grows. The sizes set next are only the opening widths.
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
  // The layout goes on the scroll box's content widget and not on the box itself, because the
  // content is what scrolls.
  auto* box = new QHBoxLayout(ScrollBox1->Content());
  box->setContentsMargins(0, 0, 0, 0);
  Splitter2 = new ps::TSplitter(Qt::Horizontal, ScrollBox1->Content(), QStringLiteral("Splitter2"));
  box->addWidget(Splitter2);

  // Options shared by both grids of this view. dgCancelOnExit is left out on purpose of the shared
  // set: only the detail grid adds it, so a new date still pending in the master is not cancelled
  // when the focus moves to its suppliers.
  const ps::TDBGridOptions common = ps::dgEditing | ps::dgTitles | ps::dgColumnResize |
                                    ps::dgColLines | ps::dgRowLines | ps::dgTabs |
                                    ps::dgConfirmDelete;
  dbgDataData = new ps::TDBGrid(Splitter2, QStringLiteral("dbgDataData"));
  dbgDataData->setAccessibleName(QStringLiteral("Datas"));
  // Keeps the current date marked while the focus is in the other grid, so the clerk can see which
  // date the suppliers belong to.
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
  // Each call places its second widget right after its first, so the chain only holds if every
  // call starts from the widget where the one before ended. To add a control, split the link it
  // falls in. Grids of both views are in one chain; Qt passes over those on the hidden page, and
  // edtNmEmpresa is left out because it is disabled.
  QWidget::setTabOrder(btpEmpresa, depMes);
  QWidget::setTabOrder(depMes, pgcPadrao);
  QWidget::setTabOrder(pgcPadrao, dbgPadrao);
  QWidget::setTabOrder(dbgPadrao, dbgFornData);
  QWidget::setTabOrder(dbgFornData, dbgDataData);
  QWidget::setTabOrder(dbgDataData, dbgDataForn);
  QWidget::setTabOrder(dbgDataForn, dbnPadrao);
}

}  // namespace Cli_tsr01300
