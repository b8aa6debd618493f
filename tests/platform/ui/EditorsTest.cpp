// Text rules of the masked edit and the date edit.
#include "UiTestUtil.h"

#include "ScriptedDialogs.h"
#include "common/DateUtils.h"
#include "common/Exceptions.h"
#include "common/MaskUtils.h"
#include "ui/TDateEditPlus.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

using namespace ps;

namespace {

// Drives a masked edit and a date edit on a shown form, by simulated typing and through their
// setters, and checks the texts and date values they give back. A date value is a number: zero for
// an empty edit, below zero for text that is no complete, real date, otherwise what DateToOle
// gives for the day. SetUp installs the scripted dialogs, so error messages are recorded instead
// of blocking in a window, and shows the form active because typed keys need a focused control.
// TearDown clears the global dialogs.
class EditorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialogs = ScriptedDialogs::Install();
    auto* layout = new QVBoxLayout(&form);
    med = new TMaskEdit(&form, "medCdEmpresa");
    dep = new TDateEditPlus(&form, "depMes");
    layout->addWidget(med);
    layout->addWidget(dep);
    ASSERT_TRUE(ps::test::ShowActive(form));
  }
  void TearDown() override { SetDialogs(nullptr); }
  std::shared_ptr<ScriptedDialogs> dialogs;
  TForm form;
  TMaskEdit* med;
  TDateEditPlus* dep;
};

TEST_F(EditorsTest, MaskEditTextHasNoLiteralsWhenTheMaskSaysSo) {
  // The 0 in the mask's second part keeps literals out of Text(); the last part is the character
  // shown for a blank.
  med->SetEditMask("99;0; ");
  int changes = 0;
  med->OnChange = [&](QObject*) { ++changes; };
  // Starting on the date edit lets Shift+Tab enter the masked edit from the keyboard.
  ps::test::Focus(dep);
  ps::test::Key(Qt::Key_Tab, Qt::ShiftModifier);  // entering by keyboard selects the text
  ASSERT_EQ(QApplication::focusWidget(), med);
  EXPECT_EQ(med->Text(), "");
  ps::test::Type("1");
  EXPECT_EQ(med->Text(), "1");
  EXPECT_GE(changes, 1);
  med->SetText("01");
  EXPECT_EQ(med->Text(), "01");

  // Fourteen bare digits go in and come back from Text(); the punctuation appears in EditText()
  // only.
  med->SetEditMask(PictPess("J"));
  med->SetText("12345678000190");
  EXPECT_EQ(med->Text(), "12345678000190");
  EXPECT_EQ(med->EditText(), "12.345.678/0001-90");
  med->SetText("");
  EXPECT_EQ(med->Text(), "");
}

TEST_F(EditorsTest, DateEditTexts) {
  EXPECT_EQ(dep->Text(), "");
  EXPECT_EQ(dep->GetDate(), 0);
  EXPECT_EQ(dep->EditText(), "__/__/____");
  ps::test::Focus(dep);
  ps::test::Type("1503");
  // A negative value tells a half-typed date from an empty edit, which gives 0.
  EXPECT_LT(dep->GetDate(), 0);  // partly typed
  EXPECT_FALSE(dep->Text().isEmpty());
  ps::test::Type("2024");
  EXPECT_EQ(dep->EditText(), "15/03/2024");
  EXPECT_EQ(dep->GetDate(), DateToOle(QDate(2024, 3, 15)));
}

// A valid date is drawn in its colour while the edit can be typed into; disabled, it greys
// like any other text.
TEST_F(EditorsTest, TheValidDateColourIsNotKeptWhileDisabled) {
  dep->SetValidColor(Qt::blue);
  ps::test::Focus(dep);
  ps::test::Type("15032024");
  ASSERT_GT(dep->GetDate(), 0);
  const auto bluePixels = [this] {
    const QImage image = dep->grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // Counts clearly blue pixels by threshold, since smoothed glyph edges are rarely pure
        // blue.
        if (c.blue() > 150 && c.red() < 90 && c.green() < 90) ++n;
      }
    return n;
  };
  EXPECT_GT(bluePixels(), 0);
  dep->setEnabled(false);
  EXPECT_EQ(bluePixels(), 0);
  dep->setEnabled(true);
  EXPECT_GT(bluePixels(), 0);
}

TEST_F(EditorsTest, GetDateBelowZeroForUnreadableText) {
  struct Case {
    const char* text;
    double expected;  // -1: unreadable
  };
  // 2024 is a leap year and 2023 is not, so 29 February is readable in the first only. Empty text
  // is no error and gives 0.
  const Case cases[] = {{"31/02/2024", -1},
                        {"29/02/2023", -1},
                        {"32/01/2024", -1},
                        {"29/02/2024", DateToOle(QDate(2024, 2, 29))},
                        {"", 0}};
  for (const Case& c : cases) {
    dep->setText(c.text);
    if (c.expected < 0)
      EXPECT_LT(dep->GetDate(), 0) << c.text;
    else
      EXPECT_EQ(dep->GetDate(), c.expected) << c.text;
  }
}

TEST_F(EditorsTest, FirstAndLastDayOfTheMonth) {
  struct Case {
    QDate date, first, last;
  };
  // The century years test the leap rule: 2000 divides by 400 and has 29 February, 2100 doesn't
  // and ends on the 28th.
  const Case cases[] = {
      {QDate(2024, 2, 10), QDate(2024, 2, 1), QDate(2024, 2, 29)},
      {QDate(2023, 2, 28), QDate(2023, 2, 1), QDate(2023, 2, 28)},
      {QDate(2000, 2, 1), QDate(2000, 2, 1), QDate(2000, 2, 29)},
      {QDate(2100, 2, 15), QDate(2100, 2, 1), QDate(2100, 2, 28)},
      {QDate(2024, 12, 31), QDate(2024, 12, 1), QDate(2024, 12, 31)},
  };
  for (const Case& c : cases) {
    dep->SetDate(DateToOle(c.date));
    EXPECT_EQ(dep->GetPrimDia(), DateToOle(c.first)) << c.date.toString().toStdString();
    EXPECT_EQ(dep->GetUltDia(), DateToOle(c.last)) << c.date.toString().toStdString();
  }
  // Without a real date there is no month to work from: empty stays 0 and unreadable text stays
  // negative.
  dep->SetDate(0);
  EXPECT_EQ(dep->GetPrimDia(), 0);
  dep->setText("31/02/2024");
  EXPECT_LT(dep->GetUltDia(), 0);
}

TEST_F(EditorsTest, CheckValidDateRefusesUnreadableText) {
  dep->SetDate(0);
  EXPECT_NO_THROW(dep->CheckValidDate());
  dep->SetDate(DateToOle(QDate(2024, 5, 1)));
  EXPECT_NO_THROW(dep->CheckValidDate());
  EXPECT_TRUE(dialogs->Errors().isEmpty());
  // The focus is put elsewhere first, so finding it on the date edit at the end shows that the
  // refusal moved it there.
  ps::test::Focus(med);
  dep->setText("31/02/2024");
  EXPECT_THROW(dep->CheckValidDate(), EAbort);
  EXPECT_EQ(dialogs->LastError(), "'31/02/2024' não é uma data válida.");
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), dep);
}

TEST_F(EditorsTest, DateChangeFiresWhenTheValueChanges) {
  QList<double> seen;
  // The handler reads GetDate(), so the new value must already be in place when the event fires.
  dep->OnDateChange = [&](QObject*) { seen << dep->GetDate(); };
  dep->SetDate(DateToOle(QDate(2024, 1, 5)));
  dep->SetDate(DateToOle(QDate(2024, 1, 5)));  // same value: no event
  dep->SetDate(0);
  EXPECT_EQ(seen, QList<double>({DateToOle(QDate(2024, 1, 5)), 0.0}));
}

// In dd/mm/yyyy, cursor positions 0, 4 and 8 fall in the day, month and year. Day steps carry
// over: 31/01/2024 goes up to 01/02/2024, and at the end 01/03/2023 goes down to 28/02/2023.
TEST_F(EditorsTest, UpDownStepsThePartAtTheCursor) {
  dep->SetUpDown(true);
  dep->SetDate(DateToOle(QDate(2024, 1, 31)));
  ps::test::Focus(dep);
  dep->setCursorPosition(0);
  ps::test::Key(Qt::Key_Up);
  EXPECT_EQ(dep->GetDate(), DateToOle(QDate(2024, 2, 1)));
  dep->setCursorPosition(4);
  ps::test::Key(Qt::Key_Up);
  EXPECT_EQ(dep->GetDate(), DateToOle(QDate(2024, 3, 1)));
  dep->setCursorPosition(8);
  ps::test::Key(Qt::Key_Down);
  EXPECT_EQ(dep->GetDate(), DateToOle(QDate(2023, 3, 1)));
  auto* down = dep->findChild<QToolButton*>("btnDiminuir");
  ASSERT_NE(down, nullptr);
  EXPECT_TRUE(down->isVisible());
  dep->setCursorPosition(0);
  QTest::mouseClick(down, Qt::LeftButton);
  EXPECT_EQ(dep->GetDate(), DateToOle(QDate(2023, 2, 28)));
  // Clicking the button must not take the focus from the edit.
  EXPECT_EQ(QApplication::focusWidget(), dep);
}

TEST_F(EditorsTest, WeekdayShownWithTheNamesList) {
  dep->SetShowDia(true);
  dep->SetDate(DateToOle(QDate(2024, 3, 17)));  // a Sunday
  auto* dia = dep->findChild<QLabel*>("lblDia");
  ASSERT_NE(dia, nullptr);
  EXPECT_EQ(dia->text(), "Domingo");
  // Index 1 is Monday, the weekday of 18 March 2024 below.
  dep->NomeSemana[1] = "Seg";
  dep->SetDate(DateToOle(QDate(2024, 3, 18)));
  EXPECT_EQ(dia->text(), "Seg");
}

TEST_F(EditorsTest, SaveTimeKeepsOrDropsTheTime) {
  // The fraction is the time of day, so 0.5 is noon.
  double value = DateToOle(QDate(2024, 3, 18)) + 0.5;
  dep->SetDate(value);
  EXPECT_EQ(dep->GetDate(), DateToOle(QDate(2024, 3, 18)));
  // SaveTime affects reading only: the time given to SetDate was kept, and comes back without
  // setting the date again.
  dep->SaveTime = true;
  EXPECT_EQ(dep->GetDate(), value);
}

}  // namespace
