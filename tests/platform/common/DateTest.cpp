/*
 * Pins the conversions between calendar dates, OLE day numbers and Brazilian date text. An OLE
 * number counts days from 30/12/1899 in its whole part and holds the time of day in its fraction;
 * the first tests fix that scale, including days before zero and leap years. The later ones build
 * on it for weekday names, printing, parsing and the translation of Delphi display formats to Qt
 * ones. Most expectations are literal day numbers or texts, so a shift of one day in the scale
 * shows up directly.
 */
#include "common/DateUtils.h"

#include "QtPrint.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ps;

TEST(OleDate, DayZeroAndNeighbours) {
  EXPECT_EQ(DateToOle(QDate(1899, 12, 30)), 0.0);
  EXPECT_EQ(DateToOle(QDate(1899, 12, 31)), 1.0);
  EXPECT_EQ(DateToOle(QDate(1899, 12, 29)), -1.0);
  EXPECT_EQ(DateToOle(QDate(1900, 1, 1)), 2.0);
  EXPECT_EQ(OleToDate(0), QDate(1899, 12, 30));
  // The fraction is only the time, so 18:00 on day zero is still day zero.
  EXPECT_EQ(OleToDate(0.75), QDate(1899, 12, 30));
  EXPECT_EQ(OleToDate(-1), QDate(1899, 12, 29));
}

TEST(OleDate, NegativeDaysKeepAPositiveTimeOfDay) {
  QDateTime dt = OleToDateTime(-1.25);
  EXPECT_EQ(dt.date(), QDate(1899, 12, 29));
  EXPECT_EQ(dt.time(), QTime(6, 0));
  EXPECT_EQ(DateTimeToOle(QDateTime(QDate(1899, 12, 29), QTime(6, 0), Qt::UTC)), -1.25);
  // Rounding down to -3 would give 27/12; the whole part must be cut toward zero, to -2.
  EXPECT_EQ(OleToDateTime(-2.5).date(), QDate(1899, 12, 28));
  EXPECT_EQ(OleToDateTime(-2.5).time(), QTime(12, 0));
  // -0.5 and 0.5 are the same moment.
  EXPECT_EQ(OleToDateTime(-0.5), OleToDateTime(0.5));
  EXPECT_EQ(OleToDateTime(0.5).time(), QTime(12, 0));
}

// 01/01/1900 is day 2, so 28/02/1900, 58 days later, is day 60 and 1 March follows as 61.
TEST(OleDate, LeapYears) {
  EXPECT_EQ(DateToOle(QDate(1900, 2, 28)), 60.0);
  EXPECT_EQ(DateToOle(QDate(1900, 3, 1)), 61.0);  // 1900 is not a leap year
  EXPECT_EQ(DateToOle(QDate(2000, 2, 29)), 36585.0);
  EXPECT_EQ(DateToOle(QDate(2000, 3, 1)), 36586.0);
  EXPECT_EQ(DateToOle(QDate(2024, 1, 1)), 45292.0);
  EXPECT_EQ(DateToOle(QDate(2024, 2, 29)), 45351.0);
  EXPECT_EQ(DateToOle(QDate(2024, 3, 1)), 45352.0);
  EXPECT_EQ(OleToDate(45351), QDate(2024, 2, 29));
  EXPECT_EQ(OleToDate(36585), QDate(2000, 2, 29));
  EXPECT_FALSE(ParseDateBR("29/02/1900").has_value());
  EXPECT_FALSE(ParseDateBR("29/02/2023").has_value());
  EXPECT_EQ(ParseDateBR("29/02/2024"), QDate(2024, 2, 29));
}

TEST(OleDate, RoundTripsAndTimes) {
  // The range starts in 1890 so that negative day numbers make the trip too.
  for (QDate d = QDate(1890, 1, 1); d < QDate(2100, 1, 1); d = d.addDays(97))
    EXPECT_EQ(OleToDate(DateToOle(d)), d) << d.toString().toStdString();
  QDateTime dt(QDate(2024, 5, 17), QTime(13, 45, 30, 250), Qt::UTC);
  // The 250 ms must survive the trip through a fraction of a day, which needs rounding to whole
  // milliseconds.
  EXPECT_EQ(OleToDateTime(DateTimeToOle(dt)), dt);
  // A fraction that rounds to 24:00 is the next day.
  EXPECT_EQ(OleToDateTime(1.9999999999).date(), QDate(1900, 1, 1));
  EXPECT_EQ(OleToDateTime(1.9999999999).time(), QTime(0, 0));
  EXPECT_FALSE(OleToDate(NAN).isValid());
  // This is also the number of 29/12/1899, so the number alone does not tell that the date was
  // invalid.
  EXPECT_EQ(DateToOle(QDate()), -1.0);
}

// Weekdays repeat every seven day numbers, with 0 a Saturday. 15/05/2024 is day 45427, which
// leaves 4 when divided by 7: Quarta. Day -1 must wrap back to Sexta instead of giving a negative
// index.
TEST(DateText, WeekdaysMaskAndFormat) {
  EXPECT_EQ(NomeSemana(0), "Sábado");
  EXPECT_EQ(NomeSemana(1), "Domingo");
  EXPECT_EQ(NomeSemana(2), "Segunda");
  EXPECT_EQ(NomeSemana(DateToOle(QDate(2024, 5, 15))), "Quarta");
  EXPECT_EQ(NomeSemana(-1), "Sexta");
  EXPECT_EQ(DateMask(), "99/99/9999;1;_");
  EXPECT_EQ(FormatDateBR(45351), "29/02/2024");
  EXPECT_EQ(FormatDateBR(0), "30/12/1899");
  EXPECT_EQ(FormatDateTimeBR(45351.5), "29/02/2024 12:00:00");
  // A value without a fraction prints no time, so midnight itself cannot be told from a bare date.
  EXPECT_EQ(FormatDateTimeBR(45351), "29/02/2024");
}

TEST(DateText, Parse) {
  // An invalid QDate as the expected value marks text that must be refused. Single digits, outer
  // spaces and a text without separators are accepted, but two different separators in one date
  // are not. Two-digit years fall in either century: 24 gives 2024 and 60 gives 1960.
  struct Case {
    const char* in;
    QDate out;
  } cases[] = {
      {"31/12/2024", QDate(2024, 12, 31)},
      {"1/2/2024", QDate(2024, 2, 1)},
      {" 01/02/2024 ", QDate(2024, 2, 1)},
      {"01-02-2024", QDate(2024, 2, 1)},
      {"01/02/24", QDate(2024, 2, 1)},
      {"01/02/60", QDate(1960, 2, 1)},
      {"01022024", QDate(2024, 2, 1)},
      {"31/02/2024", QDate()},
      {"12/13/2024", QDate()},
      {"ab/cd/efgh", QDate()},
      {"12/05/", QDate()},
      {"", QDate()},
      {"00/00/0000", QDate()},
      {"01/02-2024", QDate()},
  };
  for (const auto& c : cases) {
    auto r = ParseDateBR(c.in);
    if (c.out.isValid()) {
      // Stops before the dereference below if parsing failed.
      ASSERT_TRUE(r.has_value()) << c.in;
      EXPECT_EQ(*r, c.out) << c.in;
    } else {
      EXPECT_FALSE(r.has_value()) << c.in;
    }
  }
  EXPECT_EQ(ParseDateTimeBR("29/02/2024 12:00"), 45351.5);
  EXPECT_FALSE(ParseDateTimeBR("29/02/2024 25:00").has_value());
  EXPECT_TRUE(IsBlankDateText("  /  /    "));
  EXPECT_TRUE(IsBlankDateText("__/__/____"));
  EXPECT_TRUE(IsBlankDateText("//"));
  EXPECT_TRUE(IsBlankDateText(""));
  // One typed digit is enough to make the text count as filled in.
  EXPECT_FALSE(IsBlankDateText("1_/__/____"));
}

TEST(DateText, DelphiDisplayFormats) {
  // 2024-03-05 14:07:09 (a Tuesday).
  const double when = DateTimeToOle(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC));
  // Each row checks the translated format and the text it prints. Qt reads lowercase mm as
  // minutes, so Delphi months become MM and Delphi nn becomes mm; double-quoted text becomes
  // single-quoted.
  struct Case {
    const char* delphi;
    const char* qt;
    const char* text;
  } cases[] = {
      {"dd/mm/yyyy", "dd/MM/yyyy", "05/03/2024"},
      {"dd/mm/yy", "dd/MM/yy", "05/03/24"},
      {"d/m/y", "d/M/yy", "5/3/24"},
      {"dd/mm/yyyy hh:nn", "dd/MM/yyyy HH:mm", "05/03/2024 14:07"},
      {"hh:mm:ss", "HH:mm:ss", "14:07:09"},  // 'm' after an hour is minutes
      {"mmmm", "MMMM", "março"},
      {"dddd", "dddd", "terça-feira"},
      {"dd \"de\" mmmm", "dd 'de' MMMM", "05 de março"},
      {"dd 'T' hh", "dd 'T' HH", "05 T 14"},
      {"dd x", "dd 'x'", "05 x"},  // other letters are literal
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DelphiToQtDateFormat(c.delphi), QString::fromUtf8(c.qt)) << c.delphi;
    EXPECT_EQ(FormatDateTimeAs(when, c.delphi), QString::fromUtf8(c.text)) << c.delphi;
  }
  // NaN carries no date and prints as empty text.
  EXPECT_EQ(FormatDateTimeAs(std::nan(""), "dd/mm/yyyy"), QString());
}
