// The forecast report screen: its parameters and their checks before each report command.

#include "Cli_tsr01301/TfrmRelPrevSaida.h"

#include "Cli_tsr01301/Cli_tsr01301.h"
#include "common/DateUtils.h"
#include "common/Dialogs.h"
#include "common/Exceptions.h"
#include "screens/TReportParams.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace Cli_tsr01301 {

using ps::TFieldType;

namespace {

// Collects the supplier choice and the date range of the report and hands them to its query. The
// picked suppliers live in the module variable stForn: btpListaClick passes it to the picker,
// FormCreate and rbtTodosClick empty it, and Vd_Fornecedor and the parameter handler read it. The
// report commands run their checks before the base class handler, and a failed check throws, so
// the base command is not reached. rpddPadraoBeforeGetQueryParams then copies the choices into the
// parameters that the report declares.
const QStringList& WeekdayNames() {
  static const QStringList names{QStringLiteral("Domingo"), QStringLiteral("Segunda"),
                                 QStringLiteral("Terça"),   QStringLiteral("Quarta"),
                                 QStringLiteral("Quinta"),  QStringLiteral("Sexta"),
                                 QStringLiteral("Sábado")};
  return names;
}

// The weekday display beside a date edit.
void ShowWeekday(const ps::TDateEditPlus& date, ps::TEdit& day) {
  // An empty edit blanks the display instead of naming the weekday of a date that was not entered.
  day.SetText(date.Text().isEmpty() ? QString() : ps::NomeSemana(date.GetDate()));
}

}  // namespace

TfrmRelPrevSaida::TfrmRelPrevSaida(QWidget* parent) : ps::TfrmDadosGerRel(parent) {
  setObjectName(QStringLiteral("frmRelPrevSaida"));
  SetCaption(QStringLiteral("Previsão de Saída"));
  lblCodTela->SetCaption(QStringLiteral("TSR01301"));
  SetReportCode(QStringLiteral("TSR013"));
  // The part before the bar is the key given to msgPadrao.Msg, so a key renamed here must be
  // renamed in the checks below too.
  msgPadrao.Lines = {
      QStringLiteral("Arq_Rel_Err|O arquivo contendo a definição do relatório de código '%s' "
                     "não foi encontrado no diretório '%s'."),
      QStringLiteral("NovoCaption|Título do relatório"),
      QStringLiteral("NovoPrompt|Informe o título do relatório:"),
      QStringLiteral("FORN_NI|Fornecedor deve ser informado."),
      QStringLiteral("INI_VAZIO|Data inicial deve ser informada."),
      QStringLiteral("FIN_VAZIO|Data final deve ser informada."),
      QStringLiteral("INI_MAIOR|Data inicial deve ser menor ou igual a data final."),
      QStringLiteral("FORNECEDOR|Fornecedor"),
      QStringLiteral("Data_Inv|não é uma data válida."),
  };

  auto* params = new QVBoxLayout(grbDadosRel);

  grbFornecedor =
      new ps::TGroupBox(QStringLiteral("Fornecedor"), grbDadosRel, QStringLiteral("grbFornecedor"));
  grbFornecedor->OnExit = ps::Method(this, &TfrmRelPrevSaida::grbFornecedorExit);
  rbtTodos =
      new ps::TRadioButton(QStringLiteral("&Todos"), grbFornecedor, QStringLiteral("rbtTodos"));
  // Set before OnClick is attached: rbtTodosClick uses btpLista, which does not exist yet at this
  // point.
  rbtTodos->SetChecked(true);
  rbtTodos->OnClick = ps::Method(this, &TfrmRelPrevSaida::rbtTodosClick);
  rbtLista =
      new ps::TRadioButton(QStringLiteral("&Lista"), grbFornecedor, QStringLiteral("rbtLista"));
  rbtLista->OnClick = ps::Method(this, &TfrmRelPrevSaida::rbtListaClick);
  btpLista = new ps::TBtnPesquisa(grbFornecedor, QStringLiteral("btpLista"));
  btpLista->SetHint(QStringLiteral("Pesquisar"));
  btpLista->setAccessibleName(QStringLiteral("Pesquisar fornecedores"));
  btpLista->SetAssociate(rbtLista);
  // Matches the initial choice of rbtTodos; the two radio handlers keep the button enabled only
  // while rbtLista is checked.
  btpLista->setEnabled(false);
  btpLista->OnClick = ps::Method(this, &TfrmRelPrevSaida::btpListaClick);
  auto* forn = new QHBoxLayout(grbFornecedor);
  forn->addWidget(rbtTodos);
  forn->addSpacing(16);
  forn->addWidget(rbtLista);
  forn->addWidget(btpLista);
  forn->addStretch(1);
  params->addWidget(grbFornecedor);

  grbData = new ps::TGroupBox(QStringLiteral("Data"), grbDadosRel, QStringLiteral("grbData"));
  // Builds one row of the date group. The edit is returned, while the label and the weekday
  // display come back through the reference parameters.
  const auto makeDate = [this](const QString& name, const QString& caption, const QString& day,
                               ps::TLabel*& label, ps::TEdit*& dayEdit) {
    // Dropping the three-letter prefix turns "depDtInicial" into "lblDtInicial".
    label = new ps::TLabel(caption, grbData, QStringLiteral("lbl") + name.mid(3));
    auto* edit = new ps::TDateEditPlus(grbData, name);
    edit->NomeSemana = WeekdayNames();
    edit->SaveTime = false;
    // The accessible name must not contain the shortcut mark: "I&nicial" is announced as
    // "Inicial", and the weekday display as "Dia da semana da data inicial".
    const QString plain = QString(caption).remove(u'&');
    edit->setAccessibleName(plain);
    edit->setFixedWidth(110);
    label->SetFocusControl(edit);
    dayEdit = new ps::TEdit(grbData, day);
    dayEdit->SetReadOnly(true);
    dayEdit->setEnabled(false);
    dayEdit->setFixedWidth(90);
    dayEdit->setAccessibleName(QStringLiteral("Dia da semana da data ") + plain.toLower());
    return edit;
  };
  // Alt+I is Imprimir's; the start date takes the next letter of its word.
  depDtInicial = makeDate(QStringLiteral("depDtInicial"), QStringLiteral("I&nicial"),
                          QStringLiteral("edtDia1"), lblDtInicial, edtDia1);
  depDtFinal = makeDate(QStringLiteral("depDtFinal"), QStringLiteral("&Final"),
                        QStringLiteral("edtDia2"), lblDtFinal, edtDia2);
  depDtInicial->OnExit = ps::Method(this, &TfrmRelPrevSaida::depDtInicialExit);
  depDtFinal->OnExit = ps::Method(this, &TfrmRelPrevSaida::depDtFinalExit);
  depDtInicial->OnDateChange = ps::Method(this, &TfrmRelPrevSaida::depDtInicialDateChange);
  depDtFinal->OnDateChange = ps::Method(this, &TfrmRelPrevSaida::depDtFinalDateChange);
  auto* dates = new QGridLayout(grbData);
  dates->addWidget(lblDtInicial, 0, 0);
  dates->addWidget(depDtInicial, 0, 1);
  dates->addWidget(edtDia1, 0, 2);
  dates->addWidget(lblDtFinal, 1, 0);
  dates->addWidget(depDtFinal, 1, 1);
  dates->addWidget(edtDia2, 1, 2);
  dates->setColumnStretch(3, 1);
  params->addWidget(grbData);
  params->addStretch(1);
  // The chain runs from the supplier choice to the dates; the weekday displays are disabled and
  // take no part in it.
  setTabOrder(rbtTodos, rbtLista);
  setTabOrder(rbtLista, btpLista);
  setTabOrder(btpLista, depDtInicial);
  setTabOrder(depDtInicial, depDtFinal);

  // The columns selected here and the fields added below must agree by name.
  qryFornecedor.SQL = QStringList{
      QStringLiteral("SELECT NRINSJURFORN, NMRAZSOCFORN, NMFANTFORN, IDTPIJURFORN, CDFORNECED"),
      QStringLiteral("FROM FORNECEDOR"),
      QStringLiteral("ORDER BY NRINSJURFORN"),
  };
  ps::TClientDataSet& fornecedor = qryFornecedor.Query();
  fornecedor.AddField(QStringLiteral("NRINSJURFORN"), TFieldType::ftString, 20).DisplayLabel =
      QStringLiteral("Inscrição");
  fornecedor.AddField(QStringLiteral("NMRAZSOCFORN"), TFieldType::ftString, 40).DisplayLabel =
      QStringLiteral("Razão Social");
  fornecedor.AddField(QStringLiteral("NMFANTFORN"), TFieldType::ftString, 40).DisplayLabel =
      QStringLiteral("Nome Fantasia");
  fornecedor.AddField(QStringLiteral("IDTPIJURFORN"), TFieldType::ftString, 1).Visible = false;
  // Hidden from the user, yet it is the column btpListaClick tells the picker to collect, so it
  // cannot be dropped from the query.
  ps::TField& key = fornecedor.AddField(QStringLiteral("CDFORNECED"), TFieldType::ftString, 21);
  key.Required = true;
  key.Visible = false;
  dtsFornecedor.SetDataSet(&fornecedor);

  rpddPadrao->BeforeGetQueryParams =
      ps::Method(this, &TfrmRelPrevSaida::rpddPadraoBeforeGetQueryParams);
}

TfrmRelPrevSaida::~TfrmRelPrevSaida() = default;

void TfrmRelPrevSaida::FormCreate(QObject* Sender) {
  ps::TfrmDadosGerRel::FormCreate(Sender);
  // stForn outlives the screen, so without this a new screen would start with rbtTodos checked but
  // the previous screen's suppliers still in force.
  stForn.clear();
}

void TfrmRelPrevSaida::FormActivate(QObject* Sender) {
  ps::TfrmDadosGerRel::FormActivate(Sender);
  repaint();
  // Brings both weekday displays in line with the edits on activation; the handlers ignore Sender,
  // so they can be called directly.
  depDtInicialDateChange(Sender);
  depDtFinalDateChange(Sender);
}

void TfrmRelPrevSaida::FormClose(QObject* Sender, ps::TCloseAction& Action) {
  ps::TfrmDadosGerRel::FormClose(Sender, Action);
  // Makes the next CriaRelPrevSaida create a new screen instead of using the closed one. It comes
  // after the base call, so an exception there leaves the flag set.
  boIdCriado = false;
}

void TfrmRelPrevSaida::rbtTodosClick(QObject*) {
  btpLista->setEnabled(rbtLista->Checked());
  // The parameter handler looks only at stForn, not at the radio buttons, so a list left here
  // would still restrict the report. Going back to rbtLista therefore means picking again.
  stForn.clear();
}

void TfrmRelPrevSaida::rbtListaClick(QObject*) {
  btpLista->setEnabled(rbtLista->Checked());
}

void TfrmRelPrevSaida::btpListaClick(QObject*) {
  // Closing first makes each opening of the picker read the supplier register again.
  qryFornecedor.Close();
  qryFornecedor.Open();
  ps::Dialogs().PesquisaLista(dtsFornecedor, QStringLiteral("CDFORNECED"),
                              msgPadrao.Msg(QStringLiteral("FORNECEDOR")), false, stForn);
}

// Only rbtLista with nothing picked fails. The focus moves before the message because MensErro
// throws and nothing after it would run.
void TfrmRelPrevSaida::Vd_Fornecedor(bool required) {
  if (required && stForn.isEmpty() && rbtLista->Checked()) {
    rbtLista->setFocus(Qt::OtherFocusReason);
    ps::MensErro(msgPadrao.Msg(QStringLiteral("FORN_NI")));
  }
}

// Leaving the group with rbtLista checked and no supplier picked brings the user back to it,
// before any command is tried.
void TfrmRelPrevSaida::grbFornecedorExit(QObject*) {
  Vd_Fornecedor(true);
}

void TfrmRelPrevSaida::depDtInicialExit(QObject*) {
  depDtInicial->CheckValidDate();
}

void TfrmRelPrevSaida::depDtFinalExit(QObject*) {
  depDtFinal->CheckValidDate();
}

void TfrmRelPrevSaida::depDtInicialDateChange(QObject*) {
  ShowWeekday(*depDtInicial, *edtDia1);
}

void TfrmRelPrevSaida::depDtFinalDateChange(QObject*) {
  ShowWeekday(*depDtFinal, *edtDia2);
}

void TfrmRelPrevSaida::Vd_Data(bool required) {
  // The message is shown first, then the focus goes to the field, then the check fails.
  const auto fail = [](const QString& text, QWidget* focus) {
    // The false argument lets MensErro return, so that the focus can move; EAbort then stops the
    // command without carrying a message of its own.
    ps::MensErro(text, false);
    focus->setFocus(Qt::OtherFocusReason);
    throw ps::EAbort();
  };
  // Both edits are checked before either date is read for the comparisons below.
  depDtInicial->CheckValidDate();
  depDtFinal->CheckValidDate();
  // With required false only the two blank checks are skipped; the order and validity checks still
  // run.
  if (required) {
    if (depDtInicial->Text().isEmpty())
      fail(msgPadrao.Msg(QStringLiteral("INI_VAZIO")), depDtInicial);
    if (depDtFinal->Text().isEmpty()) fail(msgPadrao.Msg(QStringLiteral("FIN_VAZIO")), depDtFinal);
  }
  // Equal dates pass, so a range of one day is allowed: 10 March to 10 March is accepted, 11 March
  // to 10 March is not. The error sends the focus to the start date.
  if (!(depDtFinal->GetDate() >= depDtInicial->GetDate()))
    fail(msgPadrao.Msg(QStringLiteral("INI_MAIOR")), depDtInicial);
  const QString invalid = msgPadrao.Msg(QStringLiteral("Data_Inv"));
  // The message quotes the text as it stands in the edit, followed by the Data_Inv wording.
  if (depDtInicial->GetDate() < 0)
    fail(u'\'' + depDtInicial->EditText() + QStringLiteral("' ") + invalid, depDtInicial);
  if (depDtFinal->GetDate() < 0)
    fail(u'\'' + depDtFinal->EditText() + QStringLiteral("' ") + invalid, depDtFinal);
}

void TfrmRelPrevSaida::sbtReportEditClick(QObject* Sender) {
  Vd_Fornecedor(true);
  // The false argument means that blank dates do not raise the missing-date messages here, unlike
  // in the other commands.
  Vd_Data(false);
  ps::TfrmDadosGerRel::sbtReportEditClick(Sender);
}

void TfrmRelPrevSaida::sbtPrintClick(QObject* Sender) {
  Vd_Data(true);
  ps::TfrmDadosGerRel::sbtPrintClick(Sender);
}

void TfrmRelPrevSaida::sbtPreviewClick(QObject* Sender) {
  Vd_Fornecedor(true);
  // Must precede the base call: the exception from a bad range is what keeps the preview from
  // opening.
  Vd_Data(true);
  ps::TfrmDadosGerRel::sbtPreviewClick(Sender);
}

void TfrmRelPrevSaida::sbtSalvarComoClick(QObject* Sender) {
  Vd_Data(true);
  ps::TfrmDadosGerRel::sbtSalvarComoClick(Sender);
}

void TfrmRelPrevSaida::sbtConfigImprClick(QObject* Sender) {
  Vd_Data(true);
  ps::TfrmDadosGerRel::sbtConfigImprClick(Sender);
}

void TfrmRelPrevSaida::sbtExportarClick(QObject* Sender) {
  Vd_Fornecedor(true);
  Vd_Data(true);
  ps::TfrmDadosGerRel::sbtExportarClick(Sender);
}

// Sets a parameter only after ExistParam confirms it, so reports may declare different subsets.
// The dates are offered twice: P_DATAINI and P_DATAFIN receive the edits' text, P_DTINI and
// P_DTFIM the date values.
void TfrmRelPrevSaida::rpddPadraoBeforeGetQueryParams(ps::TReportParams& Params, bool&) {
  if (rpddPadrao->ExistParam(Params, QStringLiteral("P_DATAINI")))
    Params.ParamByName(QStringLiteral("P_DATAINI")) = depDtInicial->EditText();
  if (rpddPadrao->ExistParam(Params, QStringLiteral("P_DATAFIN")))
    Params.ParamByName(QStringLiteral("P_DATAFIN")) = depDtFinal->EditText();
  if (rpddPadrao->ExistParam(Params, QStringLiteral("P_DTINI")))
    Params.ParamByName(QStringLiteral("P_DTINI")) = depDtInicial->GetDate();
  if (rpddPadrao->ExistParam(Params, QStringLiteral("P_DTFIM")))
    Params.ParamByName(QStringLiteral("P_DTFIM")) = depDtFinal->GetDate();
  if (rpddPadrao->ExistParam(Params, QStringLiteral("P_CDFORNECED"))) {
    // An empty stForn selects the "T" branch, otherwise the picked list is passed. Both parameters
    // are written in either branch so that no earlier value survives. P_TCDFORNECED is not tested
    // separately, so a report that declares P_CDFORNECED must declare it as well.
    if (stForn.isEmpty()) {
      Params.ParamByName(QStringLiteral("P_CDFORNECED")) = QString();
      Params.ParamByName(QStringLiteral("P_TCDFORNECED")) = QStringLiteral("T");
    } else {
      Params.ParamByName(QStringLiteral("P_CDFORNECED")) = stForn;
      Params.ParamByName(QStringLiteral("P_TCDFORNECED")) = QString();
    }
  }
}

}  // namespace Cli_tsr01301
