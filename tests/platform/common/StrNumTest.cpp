/*
 * Pins the text and number helpers: blank tests, zero padding, decimal rounding, and Brazilian
 * formatting and parsing. Tables of input and expected output cover halves, signs, separators and
 * refused texts. Two number notations are kept apart: the Brazilian one, with a decimal comma and
 * grouping points, and a raw one with a decimal point that must give back the same double.
 */
#include "common/NumUtils.h"
#include "common/StrUtils.h"

#include "QtPrint.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ps;

TEST(EmptyString, BlankTexts) {
  EXPECT_TRUE(EmptyString(""));
  EXPECT_TRUE(EmptyString("   "));
  EXPECT_TRUE(EmptyString("\t \n"));
  EXPECT_FALSE(EmptyString(" a "));
  EXPECT_FALSE(EmptyString("0"));
}

// The text is trimmed and padded with zeros only when it is all digits: " 1 " becomes "01", while
// "a" and "1a" keep their length. Blank input stays empty instead of becoming "00", and "123" is
// not cut to the width.
TEST(Ajusta, Table) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"1", "01"}, {" 1 ", "01"},  {"01", "01"}, {"12", "12"},   {"", ""},    {"  ", ""},
      {"a", "a"},  {" ab ", "ab"}, {"1a", "1a"}, {"123", "123"}, {"0", "00"},
  };
  for (const auto& c : cases) EXPECT_EQ(Ajusta(c.in, 2), QString(c.out)) << c.in;
  EXPECT_EQ(Ajusta("7", 4), "0007");
}

// Halves round away from zero as the decimal number reads, not as the binary double holds it.
// 1.005 is stored slightly below that value, and multiplying by 100 and rounding would give 1.00;
// the expected result is 1.01. A number really below the half, such as 1.0049999, still goes down.
TEST(RoundDec, MoneyTable) {
  struct Case {
    double in;
    int dec;
    double out;
  } cases[] = {
      {1.005, 2, 1.01},
      {0.004, 2, 0.0},
      {-1.005, 2, -1.01},
      {2.675, 2, 2.68},
      {1.115, 2, 1.12},
      {0.1 + 0.2, 2, 0.3},
      {1234.5649, 2, 1234.56},
      {1234.565, 2, 1234.57},
      {0.995, 2, 1.0},
      {9.995, 2, 10.0},
      {-9.995, 2, -10.0},
      {0.5, 0, 1.0},
      {-0.5, 0, -1.0},
      {1.45, 1, 1.5},
      {10.0, 2, 10.0},
      {0.0, 2, 0.0},
      {123456789.125, 2, 123456789.13},
      {1e-10, 2, 0.0},
      {8.325, 2, 8.33},
      {4.35, 1, 4.4},
      {1.0049999, 2, 1.0},
  };
  for (const auto& c : cases) {
    // Compared exactly, without tolerance, because the result must be the same double as the
    // literal.
    EXPECT_EQ(RoundDec(c.in, c.dec), c.out) << c.in << " @" << c.dec;
  }
}

// A small negative that rounds to zero must lose its sign. NaN, infinity and numbers too large to
// have decimals pass through unchanged.
TEST(RoundDec, NoNegativeZeroAndSpecials) {
  EXPECT_FALSE(std::signbit(RoundDec(-0.004, 2)));
  EXPECT_FALSE(std::signbit(RoundDec(-0.0, 2)));
  EXPECT_TRUE(std::isnan(RoundDec(NAN, 2)));
  EXPECT_EQ(RoundDec(1e20, 2), 1e20);
  EXPECT_EQ(RoundDec(INFINITY, 2), INFINITY);
  // The result is exactly the double of the rounded decimal.
  EXPECT_EQ(QString::number(RoundDec(1.005, 2), 'g', 17), QString::number(1.01, 'g', 17));
}

TEST(FormatFloatBR, Table) {
  // In the format string the comma groups and the point marks decimals, while the output swaps
  // them. Rounding comes before grouping, so 999.999 becomes "1.000,00". Sections split by
  // semicolons serve positive, negative and zero values; a negative section supplies its own sign,
  // which is why -5 prints as "(5,00)" without a minus.
  struct Case {
    const char* fmt;
    double v;
    const char* out;
  } cases[] = {
      {"#,##0.00", 1234.56, "1.234,56"},
      {"#,##0.00", 0, "0,00"},
      {"#,##0.00", -1234.5, "-1.234,50"},
      {"#,##0.00", 1234567.891, "1.234.567,89"},
      {"#,##0.00", 1.005, "1,01"},
      {"#,##0.00", -0.004, "0,00"},
      {"#,##0.00", 999.999, "1.000,00"},
      {"#,##0.00", 12, "12,00"},
      {"0.00", 1234.56, "1234,56"},
      {"#,##0", 1234.5, "1.235"},
      {"#,##0", 999, "999"},
      {"0.##", 1.5, "1,5"},
      {"0.##", 2, "2"},
      {"#.##", 0, ""},
      {"000", 7, "007"},
      {"R$ #,##0.00", 5, "R$ 5,00"},
      {"#,##0.00;(#,##0.00)", -5, "(5,00)"},
      {"#,##0.00;-#,##0.00;zero", 0, "zero"},
      {"\"V: \"0.0", 2.25, "V: 2,3"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatFloatBR(c.fmt, c.v), QString(c.out)) << c.fmt << " " << c.v;
  EXPECT_EQ(FormatFloatBR("", 1234.5), "1234,5");
}

TEST(ParseFloatBR, Table) {
  // A point may group thousands or mark decimals. "1.234" has three digits after it and reads as
  // 1234, while "12.5" cannot be a group and reads as 12.5. Once there is a comma or a second
  // point, the points must form proper groups of three, so "12.34,5" and "1.2.3" are refused.
  struct Case {
    const char* in;
    bool ok;
    double v;
  } cases[] = {
      {"1234,5", true, 1234.5},
      {"1.234,56", true, 1234.56},
      {"-0,5", true, -0.5},
      {",5", true, 0.5},
      {"5,", true, 5},
      {"12", true, 12},
      {" 12,30 ", true, 12.3},
      {"1.234", true, 1234},
      {"1.234.567", true, 1234567},
      {"12.5", true, 12.5},
      {"+3", true, 3},
      {"1.234.567,89", true, 1234567.89},
      {"", false, 0},
      {"abc", false, 0},
      {"1,2,3", false, 0},
      {"1.2.3", false, 0},
      {"12,3.4", false, 0},
      {"12.34,5", false, 0},
      {"-", false, 0},
      {"1e5", false, 0},
      {"1 234", false, 0},
  };
  for (const auto& c : cases) {
    auto r = ParseFloatBR(c.in);
    EXPECT_EQ(r.has_value(), c.ok) << c.in;
    // The value is compared only where success was expected; the check above already reports a
    // wrong outcome.
    if (r && c.ok) {
      EXPECT_DOUBLE_EQ(*r, c.v) << c.in;
    }
  }
  EXPECT_EQ(ParseIntBR("1.234"), 1234);
  EXPECT_FALSE(ParseIntBR("1,5").has_value());
}

TEST(FloatRaw, RoundTrip) {
  for (double v : {0.0, 1.5, -2.25, 0.1, 1234.56, 1e20, 46000.0}) {
    auto r = ParseFloatRaw(FloatToRaw(v));
    ASSERT_TRUE(r.has_value()) << v;
    EXPECT_EQ(*r, v);
  }
  EXPECT_EQ(FloatToRaw(1234.56), "1234.56");
  EXPECT_EQ(FloatToStrBR(1234.56), "1234,56");
  EXPECT_EQ(FloatToStrBR(0.1 + 0.2), "0,3");
}
