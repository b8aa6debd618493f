// The data-aware grid over a real dataset, driven with key and mouse events.
#include "UiTestUtil.h"

#include "ScriptedDialogs.h"
#include "common/DateUtils.h"
#include "common/Exceptions.h"
#include "ui/Buttons.h"
#include "ui/StdCtrls.h"
#include "ui/TDBGrid.h"
#include "ui/UiUtils.h"
#include "ui/VirtualKeys.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QStyle>
#include <QVBoxLayout>

using namespace ps;
using ps::test::Focus;
using ps::test::Key;
using ps::test::Type;

namespace {

// Binds a grid to a three-record dataset on a real form, sends it key and mouse events, and checks
// that dataset, grid and scripted dialogs agree afterwards. SetUp rebuilds the form and dataset
// for each test, puts the dataset on its first record and gives the grid the focus, so a test can
// type at once. Input goes in at the grid, its editor or a neighbouring control; results are read
// back from the dataset's state and fields and from the grid's model. Calls made directly on the
// dataset test the other direction, where the grid has to follow. The column width test at the end
// builds its own form and dataset instead of using this fixture.
class GridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialogs = ScriptedDialogs::Install();
    ds.AddField("CODIGO", TFieldType::ftString, 3);
    ds.AddField("VALOR", TFieldType::ftFloat);
    ds.AddField("DATA", TFieldType::ftDateTime).EditMask = DateMask();
    ds.CreateDataSet();
    // Gives the records C1/10, C2/20 and C3/30; DATA is left without a value.
    for (int i = 1; i <= 3; ++i) {
      ds.Append();
      ds.FieldByName("CODIGO").SetAsString(QString("C%1").arg(i));
      ds.FieldByName("VALOR").SetAsFloat(i * 10);
      ds.Post();
    }
    // Merged so that the three appended records do not count as changes: a test that posts one
    // edit can then expect ChangeCount() to be 1.
    ds.MergeChangeLog();
    ds.First();
    src.SetDataSet(&ds);

    auto* layout = new QVBoxLayout(&form);
    sbtConfirmar = new TSpeedButton("Confirmar", &form, "sbtConfirmar");
    grid = new TDBGrid(&form, "dbgTeste");
    grid->SetDataSource(&src);
    grid->AddColumn("CODIGO", "Código", 60);
    grid->AddColumn("VALOR", "Valor", 80);
    grid->AddColumn("DATA", "Data", 90);
    other = new TEdit(&form, "edtOutro");
    layout->addWidget(sbtConfirmar);
    layout->addWidget(grid);
    layout->addWidget(other);
    // The key helpers take no target widget, so the form has to be active and the grid focused
    // before a test types. GoogleTest skips the test body when this assertion fails.
    ASSERT_TRUE(ps::test::ShowActive(form));
    Focus(grid);
  }
  // GoogleTest calls this even after a failed assertion in SetUp.
  void TearDown() override { SetDialogs(nullptr); }

  // The grid shows what the dataset holds: line count, current line, selected column.
  void ExpectInStep() {
    // An open dataset without records still has one blank line in the grid, and a closed one has
    // none: 3 records give 3 rows, 0 records give 1, closed gives 0.
    int rows = ds.Active() ? std::max(1, ds.RecordCount()) : 0;
    EXPECT_EQ(grid->model()->rowCount(), rows);
    if (ds.Active()) {
      // A CurrentRow() below zero counts as row 0, where the blank line of an empty dataset is.
      EXPECT_EQ(grid->currentIndex().row(), std::max(0, ds.CurrentRow()));
      EXPECT_EQ(grid->currentIndex().column(), grid->SelectedIndex());
    }
  }
  // Asks the model for the display text, with row and column counted from zero; nothing has to be
  // painted first.
  QString Cell(int row, int col) {
    return grid->model()->index(row, col).data(Qt::DisplayRole).toString();
  }

  std::shared_ptr<ScriptedDialogs> dialogs;
  // Members are destroyed in reverse order, so the form and its grid go first, then the data
  // source, then the dataset they read. Keep this declaration order.
  TClientDataSet ds{"cdsTeste"};
  TDataSource src{"dtsTeste"};
  TForm form;
  // The layout makes the form the parent of these three widgets, so the form deletes them.
  TDBGrid* grid;
  TSpeedButton* sbtConfirmar;
  TEdit* other;
};

TEST_F(GridTest, ModelStaysConsistentThroughDatasetOperations) {
  // Listens to the model's signals for the rest of the test and aborts at the first inconsistency,
  // so it must exist before the dataset operations start.
  QAbstractItemModelTester tester(grid->model(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(grid->model()->rowCount(), 3);
  EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), "Valor");
  ds.Insert();
  ExpectInStep();
  // Takes the inserted line back, so that the delete below brings three records down to two.
  ds.Cancel();
  ds.Last();
  ds.Delete();
  ExpectInStep();
  EXPECT_EQ(grid->model()->rowCount(), 2);
  ds.Close();
  ExpectInStep();
  // Reopens with the same fields but no records.
  ds.CreateDataSet();
  EXPECT_EQ(grid->model()->rowCount(), 1);  // the blank line of an empty dataset
  ExpectInStep();
}

TEST_F(GridTest, TypingEditsAndMovingToAnotherLinePosts) {
  // Column 1 is VALOR, and the comma typed below is the decimal separator: "12,5" becomes 12.5.
  grid->SetSelectedIndex(1);
  Type("12,5");
  EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
  ASSERT_TRUE(grid->EditorMode());
  // One key has to write the editor's text, post record 1 and move on; RecNo() counts from one, so
  // the next line is 2.
  Key(Qt::Key_Down);
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ds.RecNo(), 2);
  // Back to the record that was typed into, because the field reads the current record.
  ds.First();
  EXPECT_DOUBLE_EQ(ds.FieldByName("VALOR").AsFloat(), 12.5);
  EXPECT_EQ(Cell(0, 1), ds.FieldByName("VALOR").DisplayText());
  ExpectInStep();
}

TEST_F(GridTest, DownOnTheLastLineAppendsOnceAndEscCancels) {
  ds.Last();
  // Down past the third record appends a fourth, which is row 3 in the model.
  Key(Qt::Key_Down);
  EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
  EXPECT_EQ(ds.RecordCount(), 4);
  EXPECT_EQ(grid->currentIndex().row(), 3);
  Key(Qt::Key_Down);  // an untouched new line is not followed by another
  EXPECT_EQ(ds.RecordCount(), 4);
  // Cancels the pending insert, so the count drops from 4 back to 3.
  Key(Qt::Key_Escape);
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ds.RecordCount(), 3);
  ExpectInStep();
}

TEST_F(GridTest, EscRestoresAnEditedLine) {
  Type("X");
  // The first character replaces the cell's text instead of being added to it: "X", not "C1X".
  EXPECT_EQ(grid->Editor()->text(), "X");
  // A single Esc both closes the editor and cancels the dataset's edit, which brings C1 back.
  Key(Qt::Key_Escape);
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ds.FieldByName("CODIGO").AsString(), "C1");
  EXPECT_EQ(Cell(0, 0), "C1");
}

TEST_F(GridTest, UntouchedNewLineIsCancelledWhenTheGridIsLeft) {
  ds.Last();
  Key(Qt::Key_Down);
  ASSERT_EQ(ds.State(), TDataSetState::dsInsert);
  // Nothing was typed into the new line, so losing the focus cancels the insert.
  Focus(other);
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ds.RecordCount(), 3);
  ExpectInStep();
}

TEST_F(GridTest, TypedNewLineSurvivesLeavingTheGrid) {
  ds.Last();
  Key(Qt::Key_Down);
  Type("C9");
  Focus(other);  // the pending text is written, the line stays pending
  EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
  EXPECT_EQ(ds.FieldByName("CODIGO").AsString(), "C9");
  EXPECT_FALSE(grid->EditorMode());
}

TEST_F(GridTest, WithoutCancelOnExitTheNewLineStays) {
  // Clears this one option and keeps the others as they are.
  grid->SetOptions(grid->Options() & ~dgCancelOnExit);
  ds.Last();
  Key(Qt::Key_Down);
  Focus(other);
  EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
  EXPECT_EQ(ds.RecordCount(), 4);
}

TEST_F(GridTest, ColumnExitRunsWithTheTypedValueAndAThrowKeepsTheColumn) {
  QString seen;
  // Runs while the old column is still selected, with the typed text already written to the field.
  // Throwing from here is how a handler refuses the move; EAbort does so without a message.
  grid->OnColExit = [&](QObject* sender) {
    EXPECT_EQ(sender, grid);
    seen = ds.FieldByName("CODIGO").AsString();
    if (grid->SelectedIndex() == 0 && seen == "BAD") throw EAbort();
  };
  Type("BAD");
  Key(Qt::Key_Tab);
  EXPECT_EQ(seen, "BAD");
  EXPECT_EQ(grid->SelectedIndex(), 0);
  EXPECT_TRUE(dialogs->Errors().isEmpty());
  // Fixed text passes; the column changes.
  Key(Qt::Key_F2);
  // Selected so that "OK" replaces "BAD" instead of being added to it.
  grid->Editor()->selectAll();
  Type("OK");
  Key(Qt::Key_Tab);
  EXPECT_EQ(seen, "OK");
  EXPECT_EQ(grid->SelectedIndex(), 1);
  ExpectInStep();
}

TEST_F(GridTest, ColumnExitErrorIsShownAndKeepsTheColumn) {
  // Unlike EAbort, this exception reaches the user as an error dialog.
  grid->OnColExit = [](QObject*) { throw EPsError("Valor deve ser informado."); };
  Key(Qt::Key_Right);
  EXPECT_EQ(grid->SelectedIndex(), 0);
  EXPECT_EQ(dialogs->LastError(), "Valor deve ser informado.");
  grid->SetSelectedIndex(2);  // from code: no column exit
  EXPECT_EQ(grid->SelectedIndex(), 2);
  // The handler throws on each call, so a count still at 1 shows that the selection from code did
  // not run it.
  EXPECT_EQ(dialogs->Errors().size(), 1);
}

TEST_F(GridTest, KeyPressHandlerSwallowsCharacters) {
  grid->SetSelectedIndex(1);
  // The key comes by reference, and setting it to the null character drops it.
  grid->OnKeyPress = [](QObject*, QChar& key) {
    if (key == '-') key = QChar();
  };
  // The minus is dropped and the 5 opens the editor; the second minus below checks that the
  // handler also runs while the editor is already open.
  Type("-5");
  ASSERT_TRUE(grid->EditorMode());
  EXPECT_EQ(grid->Editor()->text(), "5");
  Type("-");
  EXPECT_EQ(grid->Editor()->text(), "5");
}

TEST_F(GridTest, KeyDownHandlerSwallowsCtrlDelete) {
  int seen = 0;
  // Setting the key to 0 swallows it before the grid acts, so neither the question nor the delete
  // follows.
  grid->OnKeyDown = [&](QObject*, int& key, TShiftState shift) {
    if (key == VK_DELETE && (shift & ssCtrl)) {
      ++seen;
      key = 0;
    }
  };
  Key(Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(ds.RecordCount(), 3);
  EXPECT_EQ(dialogs->CountOf(TDialogCall::Message), 0);
  // Without the handler Ctrl+Delete asks and deletes.
  grid->OnKeyDown = nullptr;
  // The answer must be queued before the key, because the question comes up while the key is being
  // handled.
  dialogs->Answer(mrYes, "Excluir registro?");
  Key(Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(ds.RecordCount(), 2);
  EXPECT_TRUE(dialogs->Unexpected().empty());
  ExpectInStep();
}

TEST_F(GridTest, KeyDownSeesKeysTypedIntoTheEditor) {
  QList<int> keys;
  grid->OnKeyDown = [&](QObject*, int& key, TShiftState) { keys << key; };
  Type("A");
  Key(Qt::Key_Down);
  // Down is pressed while the editor is open and still reaches the grid's handler. Comparing the
  // whole list also shows that each key is reported once, not by editor and grid both.
  EXPECT_EQ(keys, QList<int>({'A', VK_DOWN}));
}

TEST_F(GridTest, ReadOnlyFieldRefusesTyping) {
  ds.FieldByName("CODIGO").ReadOnly = true;
  Type("Z");
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ds.FieldByName("CODIGO").AsString(), "C1");
  Key(Qt::Key_Right);
  Type("7");  // the next column is writable
  EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
}

TEST_F(GridTest, RefusedEditLeavesEverythingAsItWas) {
  // A throw before the edit starts must leave no editor open and no state changed. EAbort does
  // this silently; the EPsError below does the same but shows its text.
  ds.BeforeEdit = [](TClientDataSet&) { throw EAbort(); };
  Type("Z");
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_TRUE(dialogs->Errors().isEmpty());
  ds.BeforeEdit = [](TClientDataSet&) { throw EPsError("Edição recusada."); };
  Type("Z");
  EXPECT_EQ(dialogs->LastError(), "Edição recusada.");
  EXPECT_FALSE(grid->EditorMode());
  ExpectInStep();
}

TEST_F(GridTest, ToolbarButtonLeavesTheEditorOpenAndThePostWritesIt) {
  grid->SetSelectedIndex(1);
  Type("7,25");
  ASSERT_TRUE(grid->EditorMode());
  // Kept from before the click, so that the handler can tell whether this very widget still has
  // the focus.
  QWidget* editor = grid->Editor();
  bool editorOpenAtClick = false;
  sbtConfirmar->OnClick = [&](QObject*) {
    // Recorded inside the handler, because the post that follows closes the editor. The button
    // must not take the focus, or the editor would be left before OnClick runs.
    editorOpenAtClick = grid->EditorMode() && QApplication::focusWidget() == editor;
    ds.Post();
  };
  QTest::mouseClick(sbtConfirmar, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_TRUE(editorOpenAtClick);
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_DOUBLE_EQ(ds.FieldByName("VALOR").AsFloat(), 7.25);
  // One post of one record, counted from the change log that SetUp emptied.
  EXPECT_EQ(ds.ChangeCount(), 1);
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_TRUE(grid->hasFocus());
}

TEST_F(GridTest, RefusedPostKeepsTheLineAndTheGridInStep) {
  // The refusal comes after the editor's text went into the field, so the line stays in edit on
  // record 1 and already holds C7.
  ds.BeforePost = [](TClientDataSet&) { throw EPsError("Código inválido."); };
  Type("C7");
  Key(Qt::Key_Down);
  EXPECT_EQ(dialogs->LastError(), "Código inválido.");
  EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
  EXPECT_EQ(ds.RecNo(), 1);
  EXPECT_EQ(ds.FieldByName("CODIGO").AsString(), "C7");
  ExpectInStep();
}

TEST_F(GridTest, EditMaskAndSetTextApplyInTheCellEditor) {
  QStringList setTexts;
  // Takes over the conversion from text to value. The parse result is dereferenced unchecked, so
  // the text typed here has to be a date it accepts.
  ds.FieldByName("DATA").OnSetText = [&](TField& f, const QString& text) {
    setTexts << text;
    f.SetAsDateTime(DateToOle(*ParseDateBR(text)));
  };
  grid->SetSelectedIndex(2);
  // Only digits are typed; the mask supplies the slashes. The day comes first, so the result is 1
  // February 2024.
  Type("01022024");
  ASSERT_TRUE(grid->EditorMode());
  EXPECT_EQ(grid->Editor()->displayText(), "01/02/2024");
  Key(Qt::Key_Return);
  EXPECT_EQ(setTexts, QStringList({"01/02/2024"}));
  EXPECT_DOUBLE_EQ(ds.FieldByName("DATA").AsDateTime(), DateToOle(QDate(2024, 2, 1)));
}

TEST_F(GridTest, CellsShowTheGetTextAndEditTheEditText) {
  // The flag separates the two uses: true for the text shown in the cell, "<C2>", false for the
  // text offered to the editor, "c1".
  ds.FieldByName("CODIGO").OnGetText = [](TField& f, QString& text, bool display) {
    text = display ? "<" + f.AsString() + ">" : f.AsString().toLower();
  };
  grid->viewport()->update();
  EXPECT_EQ(Cell(1, 0), "<C2>");
  Key(Qt::Key_F2);
  ASSERT_TRUE(grid->EditorMode());
  EXPECT_EQ(grid->Editor()->text(), "c1");
}

TEST_F(GridTest, FocusControlFocusesTheGridOnTheFieldsColumn) {
  // Takes the focus away first, so that FocusControl() has something to move.
  Focus(other);
  ds.FieldByName("DATA").FocusControl();
  QApplication::processEvents();
  EXPECT_TRUE(grid->hasFocus());
  // The column is found although the name is given in lower case.
  EXPECT_EQ(grid->SelectedIndex(), IndiceCol(*grid, "data"));
  EXPECT_EQ(grid->SelectedIndex(), 2);
}

TEST_F(GridTest, MouseClickMovesTheRecordAndTheColumn) {
  // Row 2 and column 1 count from zero, so the click should land on record 3 and VALOR.
  // visualRect() is in viewport coordinates, which is why the viewport gets the click.
  QRect r = grid->visualRect(grid->model()->index(2, 1));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_EQ(ds.RecNo(), 3);
  EXPECT_EQ(grid->SelectedIndex(), 1);
  ExpectInStep();
}

TEST_F(GridTest, EllipsisButtonCallsTheEditButtonHandler) {
  int clicks = 0;
  grid->OnEditButtonClick = [&](QObject* sender) {
    EXPECT_EQ(sender, grid);
    ++clicks;
  };
  EXPECT_FALSE(grid->EditButton()->isVisible());
  // Column 0 is the selected one, so the button appears at once; it goes away again when another
  // column is selected.
  grid->Column(0).SetButtonStyle(cbsEllipsis);
  ASSERT_TRUE(grid->EditButton()->isVisible());
  QTest::mouseClick(grid->EditButton(), Qt::LeftButton);
  Key(Qt::Key_Return, Qt::ControlModifier);
  // One call from the mouse click and one from Ctrl+Return.
  EXPECT_EQ(clicks, 2);
  EXPECT_TRUE(grid->hasFocus());
  grid->SetSelectedIndex(1);
  EXPECT_FALSE(grid->EditButton()->isVisible());
}

TEST_F(GridTest, TypingIntoAnEmptyGridStartsTheFirstLine) {
  // Leaves an open dataset without records, so the typing starts on the blank line and has to
  // insert a record.
  ds.Close();
  ds.CreateDataSet();
  Type("N1");
  EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
  Key(Qt::Key_Return);
  EXPECT_EQ(ds.FieldByName("CODIGO").AsString(), "N1");
  ExpectInStep();
}

}  // namespace

// Laid-out widths are pixels of the design font: a CNPJ in a 110 column and a date in a 75
// column fit there, and must fit in the shown font too, whatever its size.
TEST(GridWidths, DesignWidthsFitTheirTextsInTheShownFont) {
  TClientDataSet data("cdsLargura");
  data.AddField("NRINSJURFORN", TFieldType::ftString, 18);
  data.AddField("DTPREVSAIDA", TFieldType::ftDateTime);
  data.AddField("VRPREVSAIDA", TFieldType::ftFloat).DisplayFormat = "#,##0.00";
  data.CreateDataSet();
  data.Append();
  data.FieldByName("NRINSJURFORN").SetAsString("11.222.333/0001-81");
  data.FieldByName("DTPREVSAIDA").SetText("05/03/2026");
  data.FieldByName("VRPREVSAIDA").SetAsFloat(1234567.89);
  data.Post();
  TDataSource source("dtsLargura");
  source.SetDataSet(&data);
  TForm form;
  auto* layout = new QVBoxLayout(&form);
  auto* grid = new TDBGrid(&form, "dbgLargura");
  layout->addWidget(grid);
  grid->SetDataSource(&source);
  const struct {
    const char* field;
    int width;
  } columns[] = {{"NRINSJURFORN", 110}, {"DTPREVSAIDA", 75}, {"VRPREVSAIDA", 100}};
  for (const auto& c : columns) grid->AddColumn(c.field, c.field, c.width);
  form.resize(600, 200);
  form.show();

  for (int pointSize : {0, 8, 11, 16}) {  // 0: the default font
    // Starts from the application font on each pass, so that a size set earlier does not carry
    // over.
    QFont font = QApplication::font();
    if (pointSize > 0) font.setPointSize(pointSize);
    grid->setFont(font);
    QFontMetrics metrics(grid->font());
    // Text margins of an item view cell, both sides, and the grid line.
    const int margins =
        2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1) + 1;
    for (int i = 0; i < 3; ++i) {
      const QString text = grid->model()->index(0, i).data(Qt::DisplayRole).toString();
      // An empty text would fit any width and prove nothing.
      ASSERT_FALSE(text.isEmpty());
      SCOPED_TRACE(QString("%1 pt, %2").arg(grid->font().pointSizeF()).arg(text).toStdString());
      EXPECT_GE(grid->columnWidth(i), metrics.horizontalAdvance(text) + margins);
      EXPECT_EQ(grid->Column(i).Width(), columns[i].width);  // still the laid-out width
      // Width() stays in design pixels while columnWidth() follows the shown font, and this
      // conversion links the two.
      EXPECT_EQ(grid->columnWidth(i), DesignToPixels(grid->font(), columns[i].width));
    }
  }
  // A width the user drags is kept, in design pixels, through a reset of the grid.
  grid->horizontalHeader()->resizeSection(0, 300);
  // Closing and recreating the dataset resets the grid. The font is still the 16 point one from
  // the last pass, so 300 screen pixels are converted with that font.
  data.Close();
  data.CreateDataSet();
  EXPECT_EQ(grid->Column(0).Width(), PixelsToDesign(grid->font(), 300));
  // Converting to whole design pixels and back can round, hence the tolerance of 2.
  EXPECT_NEAR(grid->columnWidth(0), 300, 2);
}

// A line in edit that the screen marks (another user changed its entry): its cells in the
// warning colour with the reason as tip, its indicator "!", and nothing of it once the edit
// ends, whichever way.
TEST_F(GridTest, ALineInEditCarriesItsMarkUntilTheEditEnds) {
  // True only when background, tip and indicator are all there. A false result can mean that just
  // one is missing, so the background of row 0 is also checked by itself below.
  const auto marked = [&](int row) {
    return grid->model()->index(row, 1).data(Qt::BackgroundRole).isValid() &&
           grid->model()->index(row, 1).data(Qt::ToolTipRole).toString() == "alterada" &&
           grid->model()->headerData(row, Qt::Vertical, Qt::DisplayRole).toString() == "!";
  };
  grid->MarkLineInEdit("alterada");  // not in edit: nothing to mark
  EXPECT_FALSE(marked(0));
  EXPECT_TRUE(grid->LineInEditMark().isEmpty());

  // Moves to row 1, so that row 0 can show that the neighbouring line stays unmarked.
  ds.Next();
  grid->SetSelectedIndex(1);
  Type("5");  // the clerk types into the amount: the line is in edit
  ASSERT_EQ(ds.State(), TDataSetState::dsEdit);
  grid->MarkLineInEdit("alterada");
  EXPECT_TRUE(marked(1));
  EXPECT_FALSE(marked(0));
  EXPECT_FALSE(grid->model()->index(0, 1).data(Qt::BackgroundRole).isValid());
  EXPECT_TRUE(grid->Editor() != nullptr);  // the editor is left as it was
  Key(Qt::Key_Escape);
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_FALSE(marked(1));
  EXPECT_TRUE(grid->LineInEditMark().isEmpty());

  // Esc left the grid on the same line, so this second round ends the edit by posting instead of
  // cancelling.
  Type("7");
  grid->MarkLineInEdit("alterada");
  ds.Post();
  EXPECT_FALSE(marked(1));
}
