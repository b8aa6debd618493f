// The maintenance screen's scope, loading, toolbar rule, re-reading and change-set sending,
// against the real server.

#include "Cli_tsr01300/Cli_tsr01300.h"
#include "ScreenFixture.h"
#include "common/DateUtils.h"
#include "common/Exceptions.h"
#include "screens/TApplication.h"
#include "ui/UiUtils.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QTest>

namespace pstest {

using ps::TDataSetState;

namespace {

// A new entry of company 01 posted into a detail dataset, as the views post it.
void PostEntry(ps::TClientDataSet& d, const QString& supplier, double date, double amount) {
  // Append only opens a pending row and the assignments only fill it. Post is the step that runs
  // the dataset's BeforePost checks and sends the entry, so a refusal by the server comes out of
  // this helper as an exception, and a caller expecting one must wrap the whole call.
  d.Append();
  d.FieldByName(QStringLiteral("CDEMPRESA")).SetAsString(QStringLiteral("01"));
  d.FieldByName(QStringLiteral("CDFORNECED")).SetAsString(supplier);
  d.FieldByName(QStringLiteral("DTPREVSAIDA")).SetAsDateTime(date);
  d.FieldByName(QStringLiteral("VRPREVSAIDA")).SetAsFloat(amount);
  d.Post();
}

}  // namespace

// ---- layout ---------------------------------------------------------------------------

TEST_F(ScreenTest, ComponentsCarryTheirNamesAndTheHeaderIsReachableByKeyboard) {
  EXPECT_EQ(form->Caption(), QStringLiteral("Previsão de Saída"));
  EXPECT_EQ(form->HelpContext, 10201300);
  EXPECT_EQ(form->lblCodTela->Caption(), QStringLiteral("TSR01300"));
  for (const char* name :
       {"panEmpresa", "medCdEmpresa", "btpEmpresa", "edtNmEmpresa", "depMes", "dbgPadrao",
        "dbgFornData", "Splitter1", "ScrollBox1", "dbgDataData", "Splitter2", "dbgDataForn"})
    EXPECT_NE(form->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
  EXPECT_EQ(form->panEmpresa->height(), 61);
  // A label hands its keyboard shortcut to its buddy, so these links decide which edit the label's
  // key reaches.
  EXPECT_EQ(form->lblEmpresa->buddy(), form->medCdEmpresa);
  EXPECT_EQ(form->lblMes->buddy(), form->depMes);
  EXPECT_EQ(form->medCdEmpresa->accessibleName(), QStringLiteral("Empresa"));
  EXPECT_EQ(form->depMes->accessibleName(), QStringLiteral("Mês"));
  // The name is for display only. Being disabled, it is also passed over by Tab, which is why the
  // order checked below goes from the search button straight to the month.
  EXPECT_FALSE(form->edtNmEmpresa->isEnabled());
  EXPECT_EQ(form->btpEmpresa->Hint(), QStringLiteral("Pesquisar"));

  // Tab goes from the company code through the search button to the month.
  Focus(form->medCdEmpresa);
  // The key goes to whatever widget holds the focus now, not to a named one, so each step starts
  // where the previous step really ended and a wrong hop can't be hidden.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_TRUE(HasFocus(form->btpEmpresa));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_TRUE(HasFocus(form->depMes));

  // Fields and widths are matched by position: in the first row NRINSJURFORN is 110 wide and
  // NMRAZSOCFORN 260. A column added to a grid needs an entry in both lists.
  const struct {
    ps::TDBGrid* grid;
    ps::TDataSource* source;
    QStringList fields;
    QList<int> widths;
  } grids[] = {
      {form->dbgPadrao, &form->dtsPadrao, {"NRINSJURFORN", "NMRAZSOCFORN"}, {110, 260}},
      {form->dbgFornData, &form->dtsFornData, {"DTPREVSAIDA", "VRPREVSAIDA"}, {75, 100}},
      {form->dbgDataData, &form->dtsDataData, {"DTPREVSAIDA"}, {75}},
      {form->dbgDataForn,
       &form->dtsDataForn,
       {"NRINSJURFORN", "NMRAZSOCFORN", "VRPREVSAIDA"},
       {110, 260, 100}},
  };
  for (const auto& g : grids) {
    EXPECT_EQ(g.grid->DataSource(), g.source) << g.grid->objectName().toStdString();
    // This has to be fatal: the loop below runs to the grid's own column count and indexes both
    // expected lists with it, so a grid with an extra column would read past their end.
    ASSERT_EQ(g.grid->ColumnCount(), g.fields.size());
    for (int i = 0; i < g.grid->ColumnCount(); ++i) {
      EXPECT_EQ(g.grid->Column(i).FieldName(), g.fields[i]);
      EXPECT_EQ(g.grid->Column(i).Width(), g.widths[i]);
    }
  }
  // The loop tied grids to sources; these tie the sources on to the datasets that the other tests
  // fill and read.
  EXPECT_EQ(form->dtsPadrao.DataSet(), &form->cdsFornForn);
  EXPECT_EQ(form->dtsDataForn.DataSet(), &form->cdsDataForn);
}

// What the clerk meets of the layout: the company code takes two digits and nothing else, a
// readable month turns blue, the parts stand toolbar over header over pages over navigator,
// and room the window gains goes to the master lists, the details keeping their width.
TEST_F(ScreenTest, TheHeaderTakesItsScopeAndTheMastersTakeTheRoomTheWindowGains) {
  form->medCdEmpresa->setFocus(Qt::OtherFocusReason);
  QTest::keyClicks(form->medCdEmpresa, QStringLiteral("a1b23"));
  // Of a1b23 the letters are dropped, 1 and 2 fill the two places, and the 3 finds no room.
  EXPECT_EQ(form->medCdEmpresa->Text(), QStringLiteral("12"));
  form->medCdEmpresa->SetText(QString());
  // The colour is taken before a date is set, so that blue below is shown to come from the
  // readable month and not to have been there from the start.
  const QColor unread = form->depMes->palette().color(QPalette::Text);
  form->depMes->SetText(QStringLiteral("15/03/2024"));
  EXPECT_EQ(form->depMes->palette().color(QPalette::Text), QColor(Qt::blue));
  EXPECT_NE(unread, QColor(Qt::blue));
  form->depMes->clear();

  // Each widget's own y counts from its parent, so the tops are mapped to the form before they are
  // compared.
  const auto top = [&](QWidget* w) { return w->mapTo(form, QPoint(0, 0)).y(); };
  EXPECT_LT(top(form->panMenu), top(form->panEmpresa));
  EXPECT_LT(top(form->panEmpresa), top(form->pgcPadrao));
  EXPECT_LT(top(form->pgcPadrao), top(form->panNavigator));

  // Each page is made current and its events processed before measuring, because the widths of a
  // page not yet shown and laid out would say nothing about its splitter.
  for (const bool supplierFirst : {true, false}) {
    form->pgcPadrao->SetActivePage(supplierFirst ? form->tshFolhaDados : form->tshFormulario);
    QApplication::processEvents();
    ps::TDBGrid* master = supplierFirst ? form->dbgPadrao : form->dbgDataData;
    ps::TDBGrid* detail = supplierFirst ? form->dbgFornData : form->dbgDataForn;
    const int masterWidth = master->width(), detailWidth = detail->width();
    EXPECT_GT(detail->x(), master->x()) << supplierFirst;
    QWidget* frame = form->MdiSubWindow();
    // The room comes from the surrounding MDI window, as when the clerk drags its border. Of the
    // 120 pixels gained the master must take at least 100, while the detail may not change at all.
    frame->resize(frame->width() + 120, frame->height());
    QApplication::processEvents();
    EXPECT_EQ(detail->width(), detailWidth) << supplierFirst << " widened";
    EXPECT_GE(master->width(), masterWidth + 100) << supplierFirst << " widened";
    // The window goes back to its former size so that the second page is measured from the same
    // start as the first.
    frame->resize(frame->width() - 120, frame->height());
    QApplication::processEvents();
  }
}

// The order matters as well as the names, since the fields are also reachable by index through
// Fields(i). The datasets are still closed here, so the layouts must come from the screen itself
// and not from data that was read.
TEST_F(ScreenTest, DatasetsDeclareTheirFieldsInOrder) {
  const struct {
    ps::TClientDataSet* data;
    QStringList fields;
  } layouts[] = {
      {&form->cdsFornForn,
       {"NRINSJURFORN", "NMRAZSOCFORN", "CDFORNECED", "IDTPIJURFORN", "CDEMPRESA"}},
      {&form->cdsFornData, {"CDEMPRESA", "CDFORNECED", "DTPREVSAIDA", "VRPREVSAIDA"}},
      {&form->cdsDataData, {"CDEMPRESA", "DTPREVSAIDA"}},
      {&form->cdsDataForn,
       {"CDEMPRESA", "CDFORNECED", "VRPREVSAIDA", "DTPREVSAIDA", "NRINSJURFORN", "NMRAZSOCFORN",
        "IDTPIJURFORN"}},
      {&form->cdsDataAux, {"DTPREVSAIDA"}},
      {&form->cdsDataMes, {"CTDATA"}},
      {&form->cdsFornMes, {"CTFORN"}},
  };
  for (const auto& l : layouts) {
    // Fatal for the same reason as with the grids: the expected list's length drives the index
    // into the dataset's fields.
    ASSERT_EQ(l.data->FieldCount(), l.fields.size()) << l.data->Name.toStdString();
    for (int i = 0; i < l.fields.size(); ++i) EXPECT_EQ(l.data->Fields(i).FieldName(), l.fields[i]);
    EXPECT_FALSE(l.data->Active());
  }
  EXPECT_EQ(form->cdsDataForn.FieldByName(QStringLiteral("IDTPIJURFORN")).DisplayLabel,
            QStringLiteral("Tipo"));
  // The supplier code is carried for keys and look-ups but is not for the clerk's eyes; no grid
  // has a column for it.
  EXPECT_FALSE(form->cdsFornForn.FieldByName(QStringLiteral("CDFORNECED")).Visible);
  EXPECT_EQ(form->cdsFornData.FieldByName(QStringLiteral("VRPREVSAIDA")).DisplayFormat,
            QStringLiteral("#,##0.00"));
  // Set when the screen was activated.
  EXPECT_EQ(form->cdsFornData.FieldByName(QStringLiteral("DTPREVSAIDA")).EditMask, ps::DateMask());
  EXPECT_EQ(form->cdsDataData.FieldByName(QStringLiteral("DTPREVSAIDA")).EditMask, ps::DateMask());
  // No mask is needed here: the date-first detail grid shows tax id, name and amount, and takes
  // its date from the master row.
  EXPECT_TRUE(form->cdsDataForn.FieldByName(QStringLiteral("DTPREVSAIDA")).EditMask.isEmpty());
}

// Follows the menu commands of the month through closed, read, closed and read again, since they
// depend on the lists being open and not just on what stands in the header edits.
TEST_F(ScreenTest, TheScreenOpensInTheHeaderWithNothingRead) {
  EXPECT_TRUE(HasFocus(form->medCdEmpresa));
  ExpectToolbar(*form, kAllOff, "opened");
  EXPECT_TRUE(form->sbtImprimir->Enabled());
  EXPECT_EQ(form->pgcPadrao->ActivePage(), form->tshFolhaDados);
  EXPECT_FALSE(form->cdsFornForn.Active());
  EXPECT_FALSE(form->cdsDataData.Active());
  // The month's commands wait for a month: neither the menu nor their keys do anything.
  const auto monthCommands = [&](bool enabled, const char* when) {
    SCOPED_TRACE(when);
    for (ps::TMenuItem* item : {form->mnuGrafico, form->mnuHistorico, form->mnuCopiaMes})
      EXPECT_EQ(item->Enabled(), enabled) << item->objectName().toStdString();
  };
  monthCommands(false, "opened");
  // Pressing the keys matters beyond the Enabled checks: a shortcut wired apart from its menu item
  // would still fire. The three results below would betray it as a chart, an error message or a
  // copy question.
  Key(Qt::Key_G, Qt::ControlModifier);
  Key(Qt::Key_M, Qt::ControlModifier);
  Key(Qt::Key_H, Qt::ControlModifier);
  EXPECT_EQ(form->Grafico(), nullptr);
  EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
  EXPECT_EQ(dialogs->CountOf(ps::TDialogCall::AskCopyMonth), 0);
  // The navigator's name display follows the supplier list once it is read.
  LoadScope(QStringLiteral("01"), kMarch);
  EXPECT_EQ(form->dbtNome->text(), QStringLiteral("Alfa Comércio Ltda"));
  monthCommands(true, "month read");
  // Back in the header the lists are closed, and the commands with them.
  Focus(form->medCdEmpresa);
  monthCommands(false, "back in the header");
  // Nothing is typed again: company and month still stand in the header, so going to the grid is
  // enough to read the same scope and bring the commands back.
  Focus(form->dbgPadrao);
  monthCommands(true, "read again");
}

// The query's two parameters work as alternatives. An empty tax id with T in the second lists the
// suppliers whatever the month, four of them here although March has entries for three; a tax id
// with the second left empty finds that one supplier.
TEST_F(ScreenTest, TheSupplierLookUpShowsTaxIdsThroughTheirMasks) {
  ps::TADOIBQuery& q = form->qryFornecedor;
  // The query is closed before its parameters change so that Open runs it afresh with the new
  // values.
  q.Close();
  q.ParamByName(QStringLiteral("P_NRINSJURFORN")).SetAsString(QString());
  q.ParamByName(QStringLiteral("P_TNRINSJURFORN")).SetAsString(QStringLiteral("T"));
  q.Open();
  // Column yields the display text, where the mask follows the kind of supplier: fourteen digits
  // come out as 11.222.333/0001-81 and eleven as 123.456.789-09.
  EXPECT_EQ(Column(q.Query(), QStringLiteral("NRINSJURFORN")),
            (QStringList{"11.222.333/0001-81", "123.456.789-09", "45.678.901/0001-23",
                         "987.654.321-00"}));
  // One supplier by its stored tax id, bound as a value.
  q.Close();
  q.ParamByName(QStringLiteral("P_NRINSJURFORN")).SetAsString(QStringLiteral("12345678909"));
  q.ParamByName(QStringLiteral("P_TNRINSJURFORN")).SetAsString(QString());
  q.Open();
  EXPECT_EQ(Column(q.Query(), QStringLiteral("CDFORNECED")), QStringList{"S2"});
  // AsString gives the stored digits without the mask, which is also the form the parameter takes.
  // Passing the displayed text back as the parameter would be a different value.
  EXPECT_EQ(q.Query().FieldByName(QStringLiteral("NRINSJURFORN")).AsString(),
            QStringLiteral("12345678909"));
}

// ---- company and month checks -----------------------------------------------------------

TEST_F(ScreenTest, LeavingTheCompanyEditChecksTheCompany) {
  // The rows cover the four outcomes. 1 is padded to 01 and accepted. An empty code is let through
  // here without a message, because its absence is reported when the whole header is left. 09 is
  // unknown and has no name to show, while 03 exists, so its name appears even though the operator
  // may not use it.
  const struct {
    QString typed, code, error, name;
  } cases[] = {
      {"1", "01", "", "Empresa Um"},
      {"", "", "", ""},
      {"09", "09", "Empresa não cadastrada.", ""},
      {"03", "03", "Empresa não relacionada ao operador logado.", "Empresa Três"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    dialogs->ClearCalls();
    dialogs->namesAtError.clear();
    // Another company's name is on show; the clerk rubs its code out and types.
    Focus(form->medCdEmpresa);
    // Each row starts from a valid company with its name on show, so a name left behind by the
    // previous code would be noticed.
    form->medCdEmpresa->SetText(QStringLiteral("02"));
    Focus(form->depMes);
    ASSERT_EQ(form->edtNmEmpresa->text(), QStringLiteral("Empresa Dois"));
    Focus(form->medCdEmpresa);
    // End puts the cursor behind the 2 of 02. The first Backspace removes the 2 and must already
    // clear the name; the second removes the 0 and leaves the edit empty for typing.
    QTest::keyClick(form->medCdEmpresa, Qt::Key_End);
    QTest::keyClick(form->medCdEmpresa, Qt::Key_Backspace);
    EXPECT_TRUE(form->edtNmEmpresa->text().isEmpty()) << "typing clears the name";
    QTest::keyClick(form->medCdEmpresa, Qt::Key_Backspace);
    // The records are cleared again just before typing so that the error and name checks below see
    // only what leaving the edit with the new code produced.
    dialogs->ClearCalls();
    dialogs->namesAtError.clear();
    QTest::keyClicks(form->medCdEmpresa, c.typed);
    Focus(form->depMes);
    EXPECT_EQ(form->medCdEmpresa->Text(), c.code);
    EXPECT_EQ(dialogs->LastError(), c.error);
    EXPECT_EQ(form->edtNmEmpresa->text(), c.name);
    if (c.error.isEmpty()) {
      EXPECT_TRUE(HasFocus(form->depMes));
    } else {
      EXPECT_TRUE(HasFocus(form->medCdEmpresa));
      // The name was already shown when the refusal came.
      EXPECT_EQ(dialogs->namesAtError, QStringList{c.name});
    }
  }
}

// The company is checked before the month, and the first failure ends the exit: one message, the
// focus at the edit to blame, and no read begun. An empty company is refused here although leaving
// the company edit alone accepts it.
TEST_F(ScreenTest, LeavingTheHeaderWithAFailedCheckKeepsTheFocusAndReadsNothing) {
  const struct {
    QString company, month, error;
    QWidget* focus;
  } cases[] = {
      {"", kMarch, "Empresa deve ser informada.", form->medCdEmpresa},
      {"03", kMarch, "Empresa não relacionada ao operador logado.", form->medCdEmpresa},
      {"01", "", "Mês deve ser informado.", form->depMes},
      {"01", "31/02/2024", "'31/02/2024' não é uma data válida.", form->depMes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.company + QLatin1Char(' ') + c.month).toStdString());
    Focus(form->medCdEmpresa);
    // The texts are set while the focus is in the company edit, so the jump to the grid passes
    // through both the edit's own check and the header's, without the month edit ever being left.
    form->medCdEmpresa->SetText(c.company);
    form->depMes->SetText(c.month);
    dialogs->ClearCalls();
    dialogs->focusAtError.clear();
    // From the company edit straight to the grid: the company edit's own check, then the
    // header's.
    Focus(form->dbgPadrao);
    EXPECT_EQ(dialogs->LastError(), c.error);
    EXPECT_TRUE(HasFocus(c.focus));
    // The month edit takes the focus before its message; the company edit gets it back
    // only after its message.
    ASSERT_EQ(dialogs->focusAtError.size(), dialogs->Errors().size());
    if (c.focus == form->depMes) {
      EXPECT_EQ(dialogs->focusAtError.last(), form->depMes);
    } else {
      EXPECT_NE(dialogs->focusAtError.last(), form->medCdEmpresa);
    }
    EXPECT_FALSE(form->cdsFornForn.Active());
    EXPECT_FALSE(form->cdsDataData.Active());
    // The busy indicator comes up for a read, so its absence shows that no read was even started.
    EXPECT_EQ(dialogs->CountOf(ps::TDialogCall::ShowAvi), 0);
  }
}

// The month is refused on going back into the company edit, before the header as a whole is left.
// Typing 3102 fills only day and month, the year keeps its blanks, and the message quotes the text
// just as it stands in the edit.
TEST_F(ScreenTest, AnUnreadableMonthIsRefusedWhenTheMonthEditIsLeft) {
  Focus(form->medCdEmpresa);
  form->medCdEmpresa->SetText(QStringLiteral("01"));
  Focus(form->depMes);
  QTest::keyClicks(form->depMes, QStringLiteral("3102"));
  Focus(form->medCdEmpresa);
  EXPECT_EQ(dialogs->LastError(), QStringLiteral("'31/02/____' não é uma data válida."));
  EXPECT_TRUE(HasFocus(form->depMes));
}

TEST_F(ScreenTest, ACompanyPickedWithTheSearchIsCheckedWhenTheHeaderIsLeft) {
  Focus(form->medCdEmpresa);
  form->medCdEmpresa->SetText(QStringLiteral("01"));
  Focus(form->depMes);
  form->depMes->SetText(kMarch);
  // The answer is queued before the click because the search asks for it while the click is being
  // handled.
  dialogs->PickLocate(QStringLiteral("CDEMPRESA"), {QStringLiteral("03")});
  form->btpEmpresa->Click();
  // Every company was offered; code and name come from the pick, unchecked yet.
  EXPECT_EQ(form->qryEmpresa.Query().RecordCount(), 3);
  EXPECT_EQ(form->medCdEmpresa->Text(), QStringLiteral("03"));
  EXPECT_EQ(form->edtNmEmpresa->text(), QStringLiteral("Empresa Três"));
  EXPECT_TRUE(dialogs->Errors().isEmpty());
  Focus(form->dbgPadrao);
  EXPECT_EQ(dialogs->LastError(), QStringLiteral("Empresa não relacionada ao operador logado."));
  EXPECT_TRUE(HasFocus(form->medCdEmpresa));
  EXPECT_FALSE(form->cdsFornForn.Active());
}

// ---- loading the scope ------------------------------------------------------------------

TEST_F(ScreenTest, LeavingTheHeaderReadsBothMastersAndTheirFirstDetails) {
  // The request log goes on from earlier traffic, so its length is noted here and only what
  // follows belongs to this load.
  const qsizetype before = TScreenEnvironment::Get().Requests().size();
  LoadScope(QStringLiteral("1"), kMarch);
  EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
  // The version the colleagues' changes are told from, both lists and the month's sums in
  // one request; each list's first detail, as it opens, in one of its own.
  const QList<QStringList> requests = TScreenEnvironment::Get().Requests().mid(before);
  // Fatal, because front() on an empty list is not allowed.
  ASSERT_FALSE(requests.isEmpty());
  EXPECT_EQ(requests.front(),
            (QStringList{"AguardaAlteracoes", "GetFornForn", "GetDataData", "GetTotaisMes"}));
  // After the combined request each further one may carry a single call, and none may repeat a
  // part of the first. A list read twice, or a detail read packed with other calls, would fail
  // here.
  for (const QStringList& r : requests.mid(1)) {
    EXPECT_EQ(r.size(), 1) << r.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(r.contains(QStringLiteral("GetFornForn")) ||
                 r.contains(QStringLiteral("GetDataData")) ||
                 r.contains(QStringLiteral("GetTotaisMes")));
  }
  // The two detail reads are looked for without fixing their order, since either list may open
  // first.
  EXPECT_TRUE(requests.contains(QStringList{"GetFornData"}));
  EXPECT_TRUE(requests.contains(QStringList{"GetDataForn"}));
  EXPECT_EQ(Column(form->cdsFornForn, QStringLiteral("NMRAZSOCFORN")),
            (QStringList{"Alfa Comércio Ltda", "Beatriz Souza", "Casa do Parafuso"}));
  // Tax ids through the mask of their kind.
  EXPECT_EQ(Column(form->cdsFornForn, QStringLiteral("NRINSJURFORN")),
            (QStringList{"11.222.333/0001-81", "123.456.789-09", "45.678.901/0001-23"}));
  // The mask belongs to the display only; the value keeps the bare digits.
  EXPECT_EQ(form->cdsFornForn.FieldByName(QStringLiteral("NRINSJURFORN")).AsString(),
            QStringLiteral("11222333000181"));
  // The first supplier's dates of the month only (28/02 is outside).
  EXPECT_EQ(Column(form->cdsFornData, QStringLiteral("DTPREVSAIDA")),
            (QStringList{"05/03/2024", "20/03/2024"}));
  // The display format #,##0.00 comes out with the comma as decimal sign, so 250.5 shows as
  // 250,50.
  EXPECT_EQ(Column(form->cdsFornData, QStringLiteral("VRPREVSAIDA")),
            (QStringList{"100,00", "250,50"}));
  EXPECT_EQ(Column(form->cdsDataData, QStringLiteral("DTPREVSAIDA")),
            (QStringList{"05/03/2024", "12/03/2024", "20/03/2024"}));
  // The first date, 05/03, is current after the load. Alfa with 100,00 and Beatriz with 80,00 have
  // entries on it, while Casa do Parafuso does not and must be left out.
  EXPECT_EQ(Column(form->cdsDataForn, QStringLiteral("NRINSJURFORN")),
            (QStringList{"11.222.333/0001-81", "123.456.789-09"}));
  EXPECT_EQ(Column(form->cdsDataForn, QStringLiteral("VRPREVSAIDA")),
            (QStringList{"100,00", "80,00"}));
  // Tag marks a master whose detail is being refilled; it must be back at 0 once the load is over.
  EXPECT_EQ(form->cdsFornForn.Tag, 0);
  EXPECT_EQ(form->cdsDataData.Tag, 0);
  // One busy indicator of kind 6 for both reads, gone afterwards.
  EXPECT_EQ(dialogs->CountOf(ps::TDialogCall::ShowAvi), 1);
  EXPECT_EQ(dialogs->Calls().front().aviKind, 6);
  EXPECT_FALSE(dialogs->AviVisible());
  ExpectToolbar(*form, kBrowseRows, "loaded");
  EXPECT_TRUE(form->sbtImprimir->Enabled());
}

// The two lists travel together, but the clerk sees what a failed first read always showed:
// its one message, the busy indicator gone, no list opened.
TEST_F(ScreenTest, AFailedHeaderReadShowsItsOneMessageAndOpensNoList) {
  // Each case can switch its failure on and off, so the same exit can be tried against a server
  // that answers and refuses and against one that can't be reached.
  struct Case {
    const char* name;
    std::function<void(bool)> fail;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"refused by the server", [](bool on) { TScreenEnvironment::Get().RefuseCompany01(on); },
       "não tem acesso à empresa 01"},
      {"server down",
       [](bool on) {
         if (on)
           TScreenEnvironment::Get().StopServer();
         else
           TScreenEnvironment::Get().StartServer();
       },
       "Não foi possível conectar ao servidor de aplicação"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Focus(form->medCdEmpresa);
    form->medCdEmpresa->SetText(QStringLiteral("01"));
    Focus(form->depMes);
    form->depMes->SetText(kMarch);
    dialogs->ClearCalls();
    c.fail(true);
    Focus(form->dbgPadrao);
    // The server is put right again before anything is checked. The environment is shared, and the
    // ASSERT below leaves the test at once, so a restore placed after it could be skipped and
    // would spoil later tests.
    c.fail(false);
    // Two lists were wanted but one message is due: both reads travel in one request, so they fail
    // together.
    ASSERT_EQ(dialogs->Errors().size(), 1)
        << dialogs->Errors().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(dialogs->LastError().contains(QString::fromUtf8(c.message)))
        << dialogs->LastError().toStdString();
    EXPECT_FALSE(dialogs->AviVisible());
    for (ps::TClientDataSet* data : {&form->cdsFornForn, &form->cdsDataData})
      EXPECT_FALSE(data->Active()) << data->Name.toStdString();
  }
  // The same exit reads both lists once the server answers again.
  dialogs->ClearCalls();
  // A failed read must leave nothing behind that blocks the next try.
  LoadScope(QStringLiteral("01"), kMarch);
  EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
  EXPECT_EQ(form->cdsFornForn.RecordCount(), 3);
  EXPECT_EQ(form->cdsDataData.RecordCount(), 3);
}

// The lists close as soon as the header is entered, even if nothing in it is changed, and leaving
// it reads from the server again instead of reusing the old rows.
TEST_F(ScreenTest, EnteringTheHeaderEmptiesTheViewsAndLeavingItReadsAgain) {
  LoadScope(QStringLiteral("01"), kMarch);
  ASSERT_EQ(form->cdsFornForn.RecordCount(), 3);

  Focus(form->medCdEmpresa);
  for (ps::TClientDataSet* data :
       {&form->cdsFornForn, &form->cdsFornData, &form->cdsDataData, &form->cdsDataForn})
    EXPECT_FALSE(data->Active()) << data->Name.toStdString();
  ExpectToolbar(*form, kAllOff, "in the header");
  EXPECT_TRUE(form->sbtImprimir->Enabled());
  // The pages and the menu item for switching stay usable although their lists are closed, so the
  // clerk can choose the view before the scope is read.
  EXPECT_TRUE(form->tshFolhaDados->isEnabled());
  EXPECT_TRUE(form->tshFormulario->isEnabled());
  EXPECT_TRUE(form->mnuFormulario->Enabled());

  // Another user adds a supplier meanwhile: the same scope is read anew.
  Exec(
      QStringLiteral("INSERT INTO PREVSAIDA (CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA) "
                     "VALUES ('01', 'S4', '2024-03-31', 5)"));
  // The new supplier sorts last by name, and its entry of 31/03 also shows that the last day of
  // the month belongs to the scope.
  Focus(form->dbgPadrao);
  EXPECT_EQ(Column(form->cdsFornForn, QStringLiteral("NMRAZSOCFORN")).last(),
            QStringLiteral("Dias Transportes"));
  EXPECT_EQ(Column(form->cdsDataData, QStringLiteral("DTPREVSAIDA")).last(),
            QStringLiteral("31/03/2024"));
  ExpectToolbar(*form, kBrowseRows, "read again");
}

TEST_F(ScreenTest, TheScopeCanBeTypedAndLeftWithTheKeyboardAlone) {
  Focus(form->medCdEmpresa);
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("1"));
  // The first Tab leaves the company edit, which pads 1 to 01 and brings the name; the second
  // steps over the search button to the month.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_TRUE(HasFocus(form->depMes));
  EXPECT_EQ(form->medCdEmpresa->Text(), QStringLiteral("01"));
  EXPECT_EQ(form->edtNmEmpresa->text(), QStringLiteral("Empresa Um"));
  // Any day may stand for its month. With the 15th typed, three suppliers and three dates still
  // arrive, as with the March scope of the other tests, so the day does not cut the period.
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("15032024"));
  // The pages come after the header.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_TRUE(HasFocus(form->pgcPadrao));
  EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
  EXPECT_EQ(form->cdsFornForn.RecordCount(), 3);
  EXPECT_EQ(form->cdsDataData.RecordCount(), 3);
  // Back into the header with Shift+Tab empties the views.
  for (int i = 0; i < 4 && HasFocus(form->pgcPadrao); ++i)
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  // The back steps are limited to four, so a focus caught in the pages fails here instead of
  // looping without end.
  EXPECT_TRUE(HasFocus(form->depMes));
  EXPECT_FALSE(form->cdsFornForn.Active());
}

// Tab moves between a grid's cells; Shift+Tab in the first cell of the first row leaves the
// grid backwards, so the clerk gets from the grids to the page tabs and the header by keys.
TEST_F(ScreenTest, ShiftTabInTheFirstCellLeavesTheGridForTheTabsAndTheHeader) {
  // Both pages are walked because their grids differ in column count: the date list has a single
  // column, so there the first cell is also the last one of its row.
  const struct {
    const char* page;
    bool dateFirst;
  } cases[] = {{"supplier first", false}, {"date first", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    LoadScope(QStringLiteral("01"), kMarch);
    if (c.dateFirst) form->mnuFormulario->trigger();
    ps::TDBGrid* master = c.dateFirst ? form->dbgDataData : form->dbgPadrao;
    ps::TDBGrid* detail = c.dateFirst ? form->dbgDataForn : form->dbgFornData;
    Focus(master);
    // Going down first tells the two cases apart: Shift+Tab in the first cell leaves the grid from
    // the first row alone, and from the second row it only moves back one.
    Key(Qt::Key_Down);
    // On the second row Shift+Tab goes back a cell, into the first row: still the grid.
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(HasFocus(master));
    EXPECT_EQ((c.dateFirst ? form->cdsDataData : form->cdsFornForn).CurrentRow(), 0);
    // The detail grid's first cell goes back to the master grid.
    Focus(detail);
    // The number of steps depends on the cell the grid starts in, so the loop goes on until the
    // focus leaves, at most four times. One step too many would carry on from the master grid and
    // blur the check after it.
    for (int i = 0; i < 4 && HasFocus(detail); ++i) Key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(HasFocus(master));
    for (int i = 0; i < 4 && HasFocus(master); ++i) Key(Qt::Key_Backtab, Qt::ShiftModifier);
    // The page control takes the focus through its tab bar, where the arrow keys change pages, so
    // the focus widget itself is compared here.
    EXPECT_EQ(QApplication::focusWidget(), form->pgcPadrao->tabBar());
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(HasFocus(form->depMes));
    EXPECT_FALSE(form->cdsFornForn.Active()) << "the header entered again drops the views";
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
    // The supplier-first page is brought back so that the next pass starts from the page the
    // screen opens with.
    if (c.dateFirst) form->mnuFolhaDados->trigger();
  }
}

// A month without entries is a successful read: the lists are open with no rows, and the toolbar
// differs from the one of closed lists, where all is off.
TEST_F(ScreenTest, AMonthWithoutEntriesLeavesOnlyIncluir) {
  LoadScope(QStringLiteral("01"), QStringLiteral("01/04/2024"));
  EXPECT_TRUE(form->cdsFornForn.Active());
  EXPECT_TRUE(form->cdsFornForn.IsEmpty());
  EXPECT_TRUE(form->cdsDataData.IsEmpty());
  ExpectToolbar(*form, kBrowseEmpty, "empty month");
}

TEST_F(ScreenTest, OnTheDateFirstPageLeavingTheHeaderReadsBothMastersAndTheToolbarFollowsTheDates) {
  const struct {
    QString month;
    int suppliers, dates;
    TToolbar want;
  } cases[] = {
      {kMarch, 3, 3, kBrowseRows},
      {QStringLiteral("01/04/2024"), 0, 0, kBrowseEmpty},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.month.toStdString());
    // Entering the header closes the lists of the previous pass. The page is then changed while
    // nothing is read, so the read that follows happens with the date-first page in front.
    Focus(form->medCdEmpresa);
    form->pgcPadrao->SetActivePage(form->tshFormulario);
    form->medCdEmpresa->SetText(QStringLiteral("01"));
    form->depMes->SetText(c.month);
    dialogs->ClearCalls();
    Focus(form->dbgDataData);
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
    // The suppliers are read too although their page is hidden, so changing pages later finds them
    // ready.
    EXPECT_EQ(form->cdsFornForn.RecordCount(), c.suppliers);
    EXPECT_EQ(form->cdsDataData.RecordCount(), c.dates);
    EXPECT_EQ(dialogs->CountOf(ps::TDialogCall::ShowAvi), 1);
    ExpectToolbar(*form, c.want, "date-first page");
  }
}

TEST_F(ScreenTest, MovingAMasterRefillsItsDetail) {
  LoadScope(QStringLiteral("01"), kMarch);
  // The second supplier, S2, has just one entry in March, so both dates of S1 must have gone from
  // the detail.
  form->cdsFornForn.Next();
  EXPECT_EQ(Column(form->cdsFornData, QStringLiteral("DTPREVSAIDA")), QStringList{"05/03/2024"});
  EXPECT_EQ(Column(form->cdsFornData, QStringLiteral("CDFORNECED")), QStringList{"S2"});
  // On the last date, 20/03, only S1 has an entry, so the two suppliers of 05/03 give way to one.
  form->cdsDataData.Last();
  EXPECT_EQ(Column(form->cdsDataForn, QStringLiteral("NMRAZSOCFORN")),
            QStringList{"Alfa Comércio Ltda"});
  // The toolbar stays with the master while its detail is refilled.
  ExpectToolbar(*form, kBrowseRows, "after the moves");
}

// ---- toolbar rule -------------------------------------------------------------------------

TEST_F(ScreenTest, ControlaBotoesFollowsTheStateOfTheDatasetGiven) {
  // A dataset with no tie to the screen shows that the rule looks only at the state, the presence
  // of rows and the flag it is given.
  ps::TClientDataSet data(QStringLiteral("cdsTeste"));
  data.AddField(QStringLiteral("NMTESTE"), ps::TFieldType::ftString, 10);
  // The order of these rows matters, because each prepare goes on from the state the one before
  // left. The rows case fills the dataset the empty case created, edit needs that row, insert
  // first cancels the edit, and the case with an empty prepare relies on the insert still pending.
  // A false flag turns everything off whatever the state.
  const struct {
    const char* name;
    std::function<void()> prepare;
    bool active;
    TToolbar want;
  } cases[] = {
      {"closed", [&] { data.Close(); }, true, kAllOff},
      {"browse, empty",
       [&] {
         data.Close();
         data.CreateDataSet();
       },
       true, kBrowseEmpty},
      {"browse, rows",
       [&] {
         data.Append();
         data.FieldByName(QStringLiteral("NMTESTE")).SetAsString(QStringLiteral("a"));
         data.Post();
       },
       true, kBrowseRows},
      {"edit", [&] { data.Edit(); }, true, kEditing},
      {"insert",
       [&] {
         data.Cancel();
         data.Insert();
       },
       true, kEditing},
      {"insert, not active", [] {}, false, kAllOff},
      {"browse, rows, not active", [&] { data.Cancel(); }, false, kAllOff},
  };
  for (const auto& c : cases) {
    c.prepare();
    form->Controla_Botoes(data, c.active);
    ExpectToolbar(*form, c.want, c.name);
    // Printing is outside the rule and stays enabled in every case, even when the rest of the
    // toolbar is off.
    EXPECT_TRUE(form->sbtImprimir->Enabled()) << c.name;
  }
}

TEST_F(ScreenTest, ARowPendingLocksTheHeaderTheOtherViewAndTheNavigator) {
  // One row for each of the four datasets, mixing new and changed rows: whichever of them is
  // pending, the same parts of the screen have to lock.
  const struct {
    const char* name;
    bool supplierFirst;
    ps::TClientDataSet* data;
    bool insert;
    ps::TDBGrid* focus;       // the grid that has the focus meanwhile
    ps::TDBGrid* buttonGrid;  // whose tax-id column offers the search, or none
  } cases[] = {
      {"new supplier", true, &form->cdsFornForn, true, form->dbgPadrao, form->dbgPadrao},
      {"amount of a date", true, &form->cdsFornData, false, form->dbgFornData, nullptr},
      {"new date", false, &form->cdsDataData, true, form->dbgDataData, nullptr},
      {"new supplier of a date", false, &form->cdsDataForn, true, form->dbgDataForn,
       form->dbgDataForn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Loading enters the header again, which works only because the previous pass cancelled its
    // row and so enabled the edits.
    LoadScope(QStringLiteral("01"), kMarch);
    form->pgcPadrao->SetActivePage(c.supplierFirst ? form->tshFolhaDados : form->tshFormulario);
    Focus(c.focus);
    ps::TTabSheet* other = c.supplierFirst ? form->tshFormulario : form->tshFolhaDados;
    ps::TMenuItem* otherItem = c.supplierFirst ? form->mnuFormulario : form->mnuFolhaDados;
    // One check serves both ways, so whatever a pending row locks is also proved to come free
    // afterwards.
    auto expectLocked = [&](bool locked, const std::string& where) {
      ExpectToolbar(*form, locked ? kEditing : kBrowseRows, where);
      EXPECT_EQ(form->medCdEmpresa->isEnabled(), !locked) << where;
      EXPECT_EQ(form->btpEmpresa->isEnabled(), !locked) << where;
      EXPECT_EQ(form->depMes->isEnabled(), !locked) << where;
      // The name display is disabled in both states; unlocking the header must not enable it along
      // with the edits.
      EXPECT_FALSE(form->edtNmEmpresa->isEnabled()) << where;
      EXPECT_EQ(other->isEnabled(), !locked) << where;
      EXPECT_EQ(otherItem->Enabled(), !locked) << where;
      EXPECT_EQ(form->dbnPadrao->isEnabled(), !locked) << where;
      // In the grids that show the tax id it is column 0, and the search button is offered there
      // only while a row is pending. The dates of a supplier and the list of dates have no such
      // column.
      if (c.buttonGrid) {
        EXPECT_EQ(c.buttonGrid->Column(0).ButtonStyle(), locked ? ps::cbsEllipsis : ps::cbsNone)
            << where;
      }
    };
    if (c.insert)
      c.data->Append();
    else
      c.data->Edit();
    expectLocked(true, "pending");
    // The row is cancelled and never posted, so nothing is sent and the unlocking must come from
    // the cancel alone.
    c.data->Cancel();
    expectLocked(false, "cancelled");
  }
}

TEST_F(ScreenTest, WhileANewSupplierIsPendingItsDetailLeavesTheToolbarToTheMaster) {
  LoadScope(QStringLiteral("01"), kMarch);
  // Appending moves the master to a blank row and so refills the detail with nothing. Taken by
  // itself that detail would call for the toolbar of an empty list, which would take away the
  // buttons needed to finish the new supplier.
  form->cdsFornForn.Append();
  // Refilled for the blank supplier: empty, and the toolbar still the master's.
  EXPECT_TRUE(form->cdsFornData.Active());
  EXPECT_TRUE(form->cdsFornData.IsEmpty());
  ExpectToolbar(*form, kEditing, "new supplier");
}

TEST_F(ScreenTest, DisableColumnGridLocksTheKeyColumnsOfStoredEntries) {
  // A key column refuses typing on a stored line and takes it on a new line or in an empty
  // grid; the amount takes it always.
  struct Case {
    const char* name;
    bool dateFirst;
    std::function<void()> start;
    QString field, typed;
    QString stored;  // the cell's text that stays; empty: the cell takes what is typed
  };
  // Starting a change puts the cursor in the amount, the last column, and back counts the cells
  // from there. In the detail with tax id, name and amount, 1 reaches the name and 2 the tax id;
  // in the one with date and amount, 1 reaches the date.
  const auto alterar = [this](ps::TDBGrid* grid, int back) {
    Focus(grid);
    Press(form->sbtAlterar);
    for (int i = 0; i < back; ++i) Key(Qt::Key_Backtab, Qt::ShiftModifier);
  };
  const std::vector<Case> cases = {
      {"a stored date", false, [&] { alterar(form->dbgFornData, 1); }, "DTPREVSAIDA", "2",
       "05/03/2024"},
      {"a stored amount", false, [&] { alterar(form->dbgFornData, 0); }, "VRPREVSAIDA", "7", ""},
      {"a new line's date", false,
       [&] {
         Focus(form->dbgFornData);
         Press(form->sbtIncluir);
       },
       "DTPREVSAIDA", "2", ""},
      {"a stored tax id", true, [&] { alterar(form->dbgDataForn, 2); }, "NRINSJURFORN", "9",
       "11.222.333/0001-81"},
      {"a stored name", true, [&] { alterar(form->dbgDataForn, 1); }, "NMRAZSOCFORN", "X",
       "Alfa Comércio Ltda"},
      {"a new line's tax id", true,
       [&] {
         Focus(form->dbgDataForn);
         Press(form->sbtIncluir);
       },
       "NRINSJURFORN", "9", ""},
      // A date without entries: its first supplier is typed into the empty grid.
      {"the tax id of a new date's first line", true,
       [&] {
         Focus(form->dbgDataData);
         Press(form->sbtIncluir);
         Keys(QStringLiteral("08032024"));
         // Moves on from the typed date to its still empty detail, where the first line begins at
         // the tax id. The date 08/03 has no entries, so this is a new line of a new date.
         Key(Qt::Key_PageDown, Qt::AltModifier);
       },
       "NRINSJURFORN", "9", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadScope(QStringLiteral("01"), kMarch);
    if (c.dateFirst) form->mnuFormulario->trigger();
    ps::TDBGrid* grid = c.dateFirst ? form->dbgDataForn : form->dbgFornData;
    c.start();
    // The cell is checked before typing. In a wrong cell the keys would go elsewhere, and a key
    // column could then seem locked merely because nothing had been typed into it.
    ASSERT_TRUE(AtColumn(grid, c.field)) << dialogs->LastError().toStdString();
    Keys(c.typed);
    // A locked cell may have no open editor, in which case the text is taken from the dataset.
    const QLineEdit* editor = grid->Editor();
    const QString shown =
        editor ? editor->text() : grid->DataSet()->FieldByName(c.field).DisplayText();
    if (c.stored.isEmpty()) {
      // Only the start is compared because a masked cell fills the places not yet typed: a 2 in a
      // date leaves the rest as blanks.
      EXPECT_TRUE(shown.startsWith(c.typed)) << shown.toStdString();
    } else {
      EXPECT_EQ(shown, c.stored);
    }
    // Escape may end just the cell's editing and leave the row pending. Whatever is still being
    // edited is cancelled next, since a pending row keeps the header disabled and the next load
    // could not enter it.
    Key(Qt::Key_Escape);
    for (ps::TClientDataSet* d : {&form->cdsFornData, &form->cdsDataForn, &form->cdsDataData})
      if (d->IsEditing()) d->Cancel();
    if (c.dateFirst) form->mnuFolhaDados->trigger();
  }
}

// ---- reading a master again ---------------------------------------------------------------

TEST_F(ScreenTest, AtualizaGridPutsTheCursorBackOnTheRememberedRow) {
  LoadScope(QStringLiteral("01"), kMarch);
  // The position is looked up by company and supplier, or company and date. s2 finds S2, so case
  // is ignored; S9 is unknown, and S3 under company 02 matches no row, so both stay on the first
  // row, S1. An empty date is not looked up at all, hence 0 positionings.
  const struct {
    bool supplierFirst;
    QString company, supplier, date;
    QString wantKey;     // supplier code or date of the row reached
    QStringList detail;  // what the detail shows then
    int locates;         // positionings tried (a Locate fires BeforeScroll, found or not)
  } cases[] = {
      {true, "01", "s2", "", "S2", {"80,00"}, 1},
      {true, "01", "S9", "", "S1", {"100,00", "250,50"}, 1},
      {true, "02", "S3", "", "S1", {"100,00", "250,50"}, 1},
      {false, "01", "", "20/03/2024", "20/03/2024", {"250,50"}, 1},
      {false, "01", "", "21/03/2024", "05/03/2024", {"100,00", "80,00"}, 1},
      {false, "01", "", "", "05/03/2024", {"100,00", "80,00"}, 0},
  };
  // The lambda holds this counter by reference, so the handlers must be taken off again before the
  // test returns.
  int locates = 0;
  for (ps::TClientDataSet* master : {&form->cdsFornForn, &form->cdsDataData})
    master->BeforeScroll = [&locates](ps::TClientDataSet&) { ++locates; };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.supplier + c.date).toStdString());
    form->pgcPadrao->SetActivePage(c.supplierFirst ? form->tshFolhaDados : form->tshFormulario);
    // Start away from the first row, so that staying there is told from moving.
    form->cdsFornForn.Last();
    form->cdsDataData.Last();
    // The remembered row lives in static members, shared by whatever uses this screen's class, and
    // Atualiza_Grid takes its target from them. All three are set in each pass so that none is
    // left over from the row before.
    Cli_tsr01300::stCdEmpresa = c.company;
    Cli_tsr01300::stCdForneced = c.supplier;
    Cli_tsr01300::stDtPrevSaida = c.date;
    dialogs->ClearCalls();
    // The moves to the last rows above have already fired BeforeScroll, so the count starts again
    // just before the call under test.
    locates = 0;
    form->Atualiza_Grid();
    EXPECT_EQ(locates, c.locates);
    if (c.supplierFirst) {
      EXPECT_EQ(form->cdsFornForn.FieldByName(QStringLiteral("CDFORNECED")).AsString(), c.wantKey);
      // The detail must match the row reached in the end. For S2 that is 80,00 alone; had only the
      // cursor moved, the lines of the first supplier would still be there.
      EXPECT_EQ(Column(form->cdsFornData, QStringLiteral("VRPREVSAIDA")), c.detail);
    } else {
      EXPECT_EQ(form->cdsDataData.FieldByName(QStringLiteral("DTPREVSAIDA")).AsString(), c.wantKey);
      EXPECT_EQ(Column(form->cdsDataForn, QStringLiteral("VRPREVSAIDA")), c.detail);
    }
    EXPECT_EQ(dialogs->CountOf(ps::TDialogCall::ShowAvi), 1);
    EXPECT_FALSE(dialogs->AviVisible());
  }
  for (ps::TClientDataSet* master : {&form->cdsFornForn, &form->cdsDataData})
    master->BeforeScroll = nullptr;
}

TEST_F(ScreenTest, AReadRefusedByTheServerIsShownAndLeavesItsListEmpty) {
  // The active page decides which master Atualiza_Grid reads, so the second case changes pages
  // first. The last two provoke a detail read instead, by moving a master to its next row.
  const struct {
    const char* name;
    std::function<void()> read;
    ps::TClientDataSet* data;
    bool active;  // a master closes; a detail stays open for a line of the row now current
    ps::TClientDataSet* master = nullptr;  // whose refill marker must be down again
  } cases[] = {
      {"suppliers again", [&] { form->Atualiza_Grid(); }, &form->cdsFornForn, false},
      {"dates again",
       [&] {
         form->pgcPadrao->SetActivePage(form->tshFormulario);
         form->Atualiza_Grid();
       },
       &form->cdsDataData, false},
      // The lines of the row left never stay under the row now current.
      {"detail refill", [&] { form->cdsDataData.Next(); }, &form->cdsDataForn, true,
       &form->cdsDataData},
      {"supplier detail refill", [&] { form->cdsFornForn.Next(); }, &form->cdsFornData, true,
       &form->cdsFornForn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoadScope(QStringLiteral("01"), kMarch);
    ASSERT_TRUE(dialogs->Errors().isEmpty());
    // The refusal is switched on only after a good load, so it hits the second read while rows are
    // already on show.
    TScreenEnvironment::Get().RefuseCompany01(true);
    // The message has been shown by the time the exception arrives. EAbort just stops the steps
    // that would follow, which is why exactly one error is counted below.
    EXPECT_THROW(c.read(), ps::EAbort);
    TScreenEnvironment::Get().RefuseCompany01(false);
    EXPECT_TRUE(dialogs->LastError().contains(QStringLiteral("não tem acesso à empresa 01")))
        << dialogs->LastError().toStdString();
    EXPECT_EQ(dialogs->Errors().size(), 1);
    EXPECT_FALSE(dialogs->AviVisible());
    EXPECT_EQ(c.data->Active(), c.active);
    EXPECT_TRUE(c.data->IsEmpty());
    if (c.master) {
      // The marker has to come down even though the read ended in an exception.
      EXPECT_EQ(c.master->Tag, 0);
    }
    // The next pass expects the supplier-first page, whichever page this case ended on.
    form->pgcPadrao->SetActivePage(form->tshFolhaDados);
    dialogs->ClearCalls();
  }
}

// ---- change sets --------------------------------------------------------------------------

TEST_F(ScreenTest, AnAcceptedChangeIsStoredAndMerged) {
  LoadScope(QStringLiteral("01"), kMarch);
  form->dbgPadrao->setEnabled(false);  // as a pending detail row leaves it
  dialogs->ClearCalls();
  // The current row is the first date of S1, 05/03, with 100,00 stored.
  form->cdsFornData.Edit();
  form->cdsFornData.FieldByName(QStringLiteral("VRPREVSAIDA")).SetAsFloat(123.45);
  form->cdsFornData.Post();
  // No change left over means the server's acceptance was merged into the dataset; otherwise the
  // next post would send the same change again.
  EXPECT_EQ(form->cdsFornData.ChangeCount(), 0);
  EXPECT_EQ(form->cdsFornData.State(), TDataSetState::dsBrowse);
  EXPECT_DOUBLE_EQ(Amount("01", "S1", Ole(2024, 3, 5)), 123.45);
  ASSERT_EQ(dialogs->CountOf(ps::TDialogCall::ShowAvi), 1);
  // Sending shows the indicator of kind 1, reading shows kind 6, and the tests tell the two apart
  // by it.
  EXPECT_EQ(dialogs->Calls().front().aviKind, 1);
  EXPECT_FALSE(dialogs->AviVisible());
  EXPECT_TRUE(dialogs->Errors().isEmpty());
  EXPECT_TRUE(form->dbgPadrao->isEnabled());
  ExpectToolbar(*form, kBrowseRows, "after the post");

  // A deletion goes the same way.
  form->cdsFornData.Last();
  // Delete needs no post: it reaches the server by itself. Amount answers -1 once the entry is
  // gone.
  form->cdsFornData.Delete();
  EXPECT_EQ(form->cdsFornData.ChangeCount(), 0);
  EXPECT_EQ(Amount("01", "S1", Ole(2024, 3, 20)), -1);
}

TEST_F(ScreenTest, APostWithNothingChangedSendsNothingButStillEnablesTheMasterGrids) {
  LoadScope(QStringLiteral("01"), kMarch);
  form->dbgPadrao->setEnabled(false);
  form->dbgDataData->setEnabled(false);
  dialogs->ClearCalls();
  // The handler is called directly with no change waiting. It must skip the sending but still
  // reach the step that enables the master grids, or they would stay disabled.
  form->cdsFornDataAfterDelete(form->cdsFornData);
  EXPECT_EQ(dialogs->CountOf(ps::TDialogCall::ShowAvi), 0);
  EXPECT_TRUE(form->dbgPadrao->isEnabled());
  EXPECT_TRUE(form->dbgDataData->isEnabled());
}

TEST_F(ScreenTest, TheFirstEntryOfANewSupplierReadsTheSuppliersAgainOnIt) {
  LoadScope(QStringLiteral("01"), kMarch);
  form->cdsFornForn.Append();
  form->cdsFornForn.FieldByName(QStringLiteral("NRINSJURFORN"))
      .SetAsString(QStringLiteral("98765432100"));
  form->Vd_Forn(false);  // as leaving the column runs it
  // The first date is posted while its supplier is still a pending insert in the master. That row
  // is never stored itself, since a supplier is in the list only through its entries, so the
  // sender has to read the master again afterwards.
  PostEntry(form->cdsFornData, QStringLiteral("S4"), Ole(2024, 3, 25), 75);
  EXPECT_DOUBLE_EQ(Amount("01", "S4", Ole(2024, 3, 25)), 75);
  // The pending supplier row gave way to the server's row, and the cursor is on it.
  EXPECT_EQ(form->cdsFornForn.State(), TDataSetState::dsBrowse);
  // Three suppliers were loaded and S4 is the fourth. Five would mean that the pending row had
  // survived beside the one read.
  EXPECT_EQ(form->cdsFornForn.RecordCount(), 4);
  EXPECT_EQ(form->cdsFornForn.FieldByName(QStringLiteral("CDFORNECED")).AsString(),
            QStringLiteral("S4"));
  EXPECT_EQ(Column(form->cdsFornData, QStringLiteral("DTPREVSAIDA")), QStringList{"25/03/2024"});
  // The sender remembers the supplier just stored, and this is what lets the re-read find its row.
  EXPECT_EQ(Cli_tsr01300::stCdForneced, QStringLiteral("S4"));
  EXPECT_TRUE(form->medCdEmpresa->isEnabled());
  EXPECT_FALSE(dialogs->AviVisible());
}

TEST_F(ScreenTest, APendingNewSupplierOutlivesTheMasterGridLosingTheFocus) {
  LoadScope(QStringLiteral("01"), kMarch);
  form->dbgPadrao->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(form->dbgPadrao->hasFocus());
  form->cdsFornForn.Append();
  // A detail row under it disables the master grid while it still has the focus.
  form->dbgPadrao->setEnabled(false);
  QApplication::processEvents();
  EXPECT_EQ(form->cdsFornForn.State(), TDataSetState::dsInsert);
  form->dbgPadrao->setEnabled(true);
}

TEST_F(ScreenTest, TheFirstEntryOfANewDateReadsTheDatesAgainOnIt) {
  LoadScope(QStringLiteral("01"), kMarch);
  form->pgcPadrao->SetActivePage(form->tshFormulario);
  form->cdsDataData.Append();
  // 08/03 lies between 05/03 and 12/03, so its place in the list read again shows that the rows
  // come sorted from the server and were not just appended.
  form->cdsDataData.FieldByName(QStringLiteral("DTPREVSAIDA")).SetAsDateTime(Ole(2024, 3, 8));
  form->cdsDataForn.Append();
  // Only the tax id is given. The entry is stored under S2, so the supplier's code and name are
  // found from the tax id along the way.
  form->cdsDataForn.FieldByName(QStringLiteral("NRINSJURFORN"))
      .SetAsString(QStringLiteral("12345678909"));
  form->cdsDataForn.FieldByName(QStringLiteral("VRPREVSAIDA")).SetAsFloat(12.5);
  form->cdsDataForn.Post();
  EXPECT_DOUBLE_EQ(Amount("01", "S2", Ole(2024, 3, 8)), 12.5);
  EXPECT_EQ(form->cdsDataData.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Column(form->cdsDataData, QStringLiteral("DTPREVSAIDA")),
            (QStringList{"05/03/2024", "08/03/2024", "12/03/2024", "20/03/2024"}));
  EXPECT_EQ(form->cdsDataData.FieldByName(QStringLiteral("DTPREVSAIDA")).AsString(),
            QStringLiteral("08/03/2024"));
  EXPECT_EQ(Column(form->cdsDataForn, QStringLiteral("NMRAZSOCFORN")),
            QStringList{"Beatriz Souza"});
  // The date is remembered as text in day, month, year form, the same form the list is searched
  // with.
  EXPECT_EQ(Cli_tsr01300::stDtPrevSaida, QStringLiteral("08/03/2024"));
}

TEST_F(ScreenTest, EverySenderEndsAPendingInsertOfEitherMaster) {
  using Sender = void (Cli_tsr01300::TfrmPrevSaida::*)(ps::TClientDataSet&);
  // Each of the four senders is crossed with each master, so a pending insert must end even when
  // the sender belongs to the other view.
  const struct {
    const char* name;
    Sender send;
    ps::TClientDataSet* data;
  } senders[] = {
      {"SetFornForn", &Cli_tsr01300::TfrmPrevSaida::cdsFornFornAfterPost, &form->cdsFornForn},
      {"SetFornData", &Cli_tsr01300::TfrmPrevSaida::cdsFornDataAfterDelete, &form->cdsFornData},
      {"SetDataData", &Cli_tsr01300::TfrmPrevSaida::cdsDataDataAfterPost, &form->cdsDataData},
      {"SetDataForn", &Cli_tsr01300::TfrmPrevSaida::cdsDataFornAfterPost, &form->cdsDataForn},
  };
  for (const auto& s : senders) {
    for (const bool supplierFirst : {true, false}) {
      SCOPED_TRACE(std::string(s.name) + (supplierFirst ? ", new supplier" : ", new date"));
      LoadScope(QStringLiteral("01"), kMarch);
      form->pgcPadrao->SetActivePage(supplierFirst ? form->tshFolhaDados : form->tshFormulario);
      ps::TClientDataSet& master = supplierFirst ? form->cdsFornForn : form->cdsDataData;
      // The rows are counted before the append, so that equality afterwards means the blank row is
      // gone and nothing was lost with it.
      const int rows = master.RecordCount();
      master.Append();
      ASSERT_EQ(master.State(), TDataSetState::dsInsert);
      dialogs->ClearCalls();
      // Nothing to send: straight to the re-read of a master with a pending insert.
      (form->*s.send)(*s.data);
      EXPECT_EQ(master.State(), TDataSetState::dsBrowse);
      EXPECT_EQ(master.RecordCount(), rows);
      ASSERT_EQ(dialogs->CountOf(ps::TDialogCall::ShowAvi), 1);
      // Kind 6 marks a read. Together with the count of one it shows that nothing was sent and
      // that the master was read a single time.
      EXPECT_EQ(dialogs->Calls().front().aviKind, 6);
      EXPECT_TRUE(form->medCdEmpresa->isEnabled());
    }
  }
}

TEST_F(ScreenTest, ARefusedFirstEntryOfANewSupplierReadsNothingAndFreesTheMasterGrid) {
  LoadScope(QStringLiteral("01"), kMarch);
  // S3 serves as a marker: it is still there at the end only if the sender stopped before the step
  // that remembers the new supplier.
  Cli_tsr01300::stCdForneced = QStringLiteral("S3");
  // The new supplier S4, then its first date typed below it.
  ps::TClientDataSet& master = form->cdsFornForn;
  master.Append();
  master.FieldByName(QStringLiteral("NRINSJURFORN")).SetAsString(QStringLiteral("98765432100"));
  form->Vd_Forn(false);  // as leaving the column runs it
  Focus(form->dbgFornData);
  // Another user stores the same entry right after the screen's checks passed: the server
  // refuses the second one.
  auto checks = form->cdsFornData.BeforePost;
  // The rival entry has to arrive between the screen's checks and the sending. Stored any earlier,
  // the checks themselves could find it, and the server's refusal would never be reached.
  form->cdsFornData.BeforePost = [&](ps::TClientDataSet& d) {
    checks(d);
    Exec(
        QStringLiteral("INSERT INTO PREVSAIDA (CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA)"
                       " VALUES ('01', 'S4', '2024-03-05', 7)"));
    // Calls made by the checks are dropped here, so the counts below cover the sending alone.
    dialogs->ClearCalls();
  };
  EXPECT_THROW(PostEntry(form->cdsFornData, QStringLiteral("S4"), Ole(2024, 3, 5), 1), ps::EAbort);
  // The wrapper holds local variables by reference, so the original handler goes back before they
  // end.
  form->cdsFornData.BeforePost = checks;
  EXPECT_FALSE(dialogs->Errors().isEmpty());
  // The new row is gone, the rest of the sender did not run.
  EXPECT_EQ(form->cdsFornData.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(form->cdsFornData.ChangeCount(), 0);
  EXPECT_TRUE(form->cdsFornData.IsEmpty());
  // Only the detail row is undone. The supplier stays pending in the master, so the clerk can go
  // on from it without typing it again.
  EXPECT_EQ(form->cdsFornForn.State(), TDataSetState::dsInsert);
  EXPECT_EQ(Cli_tsr01300::stCdForneced, QStringLiteral("S3"));
  ASSERT_EQ(dialogs->CountOf(ps::TDialogCall::ShowAvi), 1);
  EXPECT_EQ(dialogs->Calls().front().aviKind, 1);
  EXPECT_FALSE(dialogs->AviVisible());
  // Nothing is pending under the new supplier any more: its tax id can be mended.
  EXPECT_TRUE(form->dbgPadrao->isEnabled());
  // (its page is locked while the new supplier is pending)
  EXPECT_TRUE(form->dbgDataData->isEnabledTo(form->tshFormulario));
  // 7 is the other user's amount. The clerk's 1 was refused and must not have replaced it.
  EXPECT_DOUBLE_EQ(Amount("01", "S4", Ole(2024, 3, 5)), 7);
}

TEST_F(ScreenTest, ClosingTheScreenWithARowPendingSendsNothing) {
  LoadScope(QStringLiteral("01"), kMarch);
  Focus(form->dbgFornData);
  form->cdsFornData.Edit();
  form->cdsFornData.FieldByName(QStringLiteral("VRPREVSAIDA")).SetAsFloat(999);
  dialogs->ClearCalls();
  form->MdiSubWindow()->close();
  // Closing only schedules the form's deletion, and processEvents alone does not deliver such
  // deferred deletes, so they are sent explicitly. Without this the flag checked below could still
  // be set.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  EXPECT_FALSE(Cli_tsr01300::boIdCriado);
  EXPECT_EQ(dialogs->CountOf(ps::TDialogCall::ShowAvi), 0);
  EXPECT_TRUE(dialogs->Errors().isEmpty());
  // The 999 was typed into the pending row but never posted, so the stored amount is still the
  // seeded 100.
  EXPECT_DOUBLE_EQ(Amount("01", "S1", Ole(2024, 3, 5)), 100);
  // The form has been destroyed, so the pointer must not be used any more.
  form = nullptr;
}

TEST_F(ScreenTest, AChangeRefusedByTheServerLeavesTheDatasetAsBefore) {
  const struct {
    const char* name;
    std::function<void(ps::TClientDataSet&)> change;
  } cases[] = {
      {"modify",
       [](ps::TClientDataSet& d) {
         d.Edit();
         d.FieldByName(QStringLiteral("VRPREVSAIDA")).SetAsFloat(555);
         d.Post();
       }},
      {"delete", [](ps::TClientDataSet& d) { d.Delete(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases remove the 05/03 entry from the database, so the entries are seeded anew before
    // each load.
    TScreenEnvironment::Get().SeedEntries();
    LoadScope(QStringLiteral("01"), kMarch);
    ps::TClientDataSet& d = form->cdsFornData;
    ASSERT_EQ(d.RecordCount(), 2);
    // Another user removes the entry behind the screen's back.
    Exec(
        QStringLiteral("DELETE FROM PREVSAIDA WHERE CDEMPRESA = '01' AND CDFORNECED = 'S1' AND "
                       "DTPREVSAIDA = '2024-03-05'"));
    dialogs->ClearCalls();
    EXPECT_THROW(c.change(d), ps::EAbort);
    // The server finds that the entry is no longer what the screen had read, and the message tells
    // the clerk that another user is behind it.
    EXPECT_TRUE(dialogs->LastError().contains(QStringLiteral("outro usuário")))
        << dialogs->LastError().toStdString();
    EXPECT_EQ(d.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(d.ChangeCount(), 0);
    // The refused change is undone from the dataset's own copy and nothing is read again: 100,00
    // is back on show although its entry no longer exists on the server.
    EXPECT_EQ(Column(d, QStringLiteral("VRPREVSAIDA")), (QStringList{"100,00", "250,50"}));
    EXPECT_EQ(dialogs->CountOf(ps::TDialogCall::ShowAvi), 1);
    EXPECT_FALSE(dialogs->AviVisible());
    // The supplier's other entry must not be touched by a refused change set.
    EXPECT_DOUBLE_EQ(Amount("01", "S1", Ole(2024, 3, 20)), 250.5);
  }
}

}  // namespace pstest
