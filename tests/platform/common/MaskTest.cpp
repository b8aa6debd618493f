/*
 * Checks how stored values are laid under Delphi edit masks, read back from the edited text, and
 * handed to Qt as input masks. PictPess picks a mask by kind, and its results feed the other
 * tests. FormatMaskText and MaskTextToValue are held to work as a pair: what is laid out must
 * store the same as the raw value. A mask has up to three parts split by semicolons: the picture,
 * whether literals are stored, and the blank character.
 */
#include "common/MaskUtils.h"

#include "QtPrint.h"

#include <gtest/gtest.h>

using namespace ps;

// The kind is trimmed and compared without letter case. An unknown kind gives an empty mask, which
// FormatMaskText treats as "show the value as stored".
TEST(PictPess, Kinds) {
  EXPECT_EQ(PictPess("J"), "99.999.999/9999-99;0;_");
  EXPECT_EQ(PictPess("F"), "999.999.999-99;0;_");
  EXPECT_EQ(PictPess(" j "), "99.999.999/9999-99;0;_");
  EXPECT_EQ(PictPess(""), "");
  EXPECT_EQ(PictPess("X"), "");
}

TEST(FormatMaskText, Table) {
  const QString cnpj = PictPess("J"), cpf = PictPess("F");
  // A literal is written only when another character follows it: under the CNPJ mask "12" stays
  // "12", but "123" becomes "12.3". Characters beyond the last slot are appended, so 14 digits
  // under the 11-slot CPF mask give 123.456.780-00 followed by 190. An underscore in the picture
  // prints as a space, and a backslash makes the next character literal.
  struct Case {
    QString mask;
    const char* value;
    const char* out;
  } cases[] = {
      {cnpj, "12345678000190", "12.345.678/0001-90"},
      {cpf, "12345678901", "123.456.789-01"},
      {cnpj, "12.345.678/0001-90", "12.345.678/0001-90"},  // already with literals
      {cpf, "123.456.789-01", "123.456.789-01"},
      {cnpj, "123", "12.3"},  // shorter: stops
      {cnpj, "12", "12"},
      {cnpj, "", ""},
      {cpf, "1234567890123", "123.456.789-0123"},    // longer: rest appended
      {cpf, "12345678000190", "123.456.780-00190"},  // CNPJ under a CPF mask
      {"", "12345678000190", "12345678000190"},      // unlisted kind: as stored
      {"(99) 9999-9999;0;_", "1133334444", "(11) 3333-4444"},
      {">LL;0;_", "sp", "SP"},
      {"99\\.99;0;_", "1234", "12.34"},
      {"99/99/9999;1;_", "31122024", "31/12/2024"},
      {"99/99/9999;1;_", "31/12/2024", "31/12/2024"},
      {"!99_99;0;_", "1234", "12 34"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatMaskText(c.mask, c.value), QString::fromUtf8(c.out))
        << c.mask.toStdString() << " " << c.value;
}

// Odd masks and values: every character of the value survives the laying (in order; case
// directives may change letters), and the laid text stores what the value itself stores.
TEST(FormatMaskText, OddInputLosesNoCharacterAndStoresAlike) {
  // Searches for each character after the place of the previous match, so a repeated character
  // must really occur twice: "11" is not found in "1".
  const auto isSubsequence = [](const QString& part, const QString& whole) {
    qsizetype at = 0;
    for (QChar c : part) {
      at = whole.indexOf(c, at, Qt::CaseInsensitive);
      if (at < 0) return false;
      ++at;
    }
    return true;
  };
  for (const char* mask : {";", ";;", "\\", "99;0", ";0;", "\\;99;0;_", "<>", "<", "!", "___;1;"})
    for (const char* value : {"", "1", "12345678901234567890", ";;;", "\\"}) {
      // Names the mask and value in every failure below, since the loops run 50 pairs through the
      // same checks.
      SCOPED_TRACE(std::string(mask) + " | " + value);
      const QString laid = FormatMaskText(mask, value);
      EXPECT_TRUE(isSubsequence(value, laid)) << laid.toStdString();
      EXPECT_EQ(MaskTextToValue(mask, laid), MaskTextToValue(mask, value));
      // An empty value may still be laid out with literals, yet it must count as blank and store
      // nothing.
      if (*value == 0) {
        EXPECT_TRUE(MaskTextIsBlank(mask, laid)) << laid.toStdString();
        EXPECT_EQ(MaskTextToValue(mask, laid), QString());
      }
    }
}

// Slots count only the places that take input, so the point in 99.999 leaves five. With the last
// two parts absent, literals are stored and the blank is an underscore.
TEST(MaskParse, Parts) {
  TEditMask m = ParseEditMask("99.999;0;*");
  EXPECT_FALSE(m.saveLiterals);
  EXPECT_EQ(m.blank, QChar(u'*'));
  EXPECT_EQ(m.SlotCount(), 5);
  TEditMask d = ParseEditMask("99/99/9999");
  EXPECT_TRUE(d.saveLiterals);
  EXPECT_EQ(d.blank, QChar(u'_'));
  EXPECT_TRUE(ParseEditMask("").empty());
}

// With 0 in the second part, literals and blanks are both dropped: "123.45_.___-__" stores
// "12345". With 1 the literals stay, but those left dangling at the end go: "31/12/____" stores
// "31/12", and a text with no input stores nothing.
TEST(MaskTextToValue, Table) {
  struct Case {
    QString mask;
    const char* text;
    const char* out;
  } cases[] = {
      {PictPess("F"), "123.456.789-01", "12345678901"},
      {PictPess("J"), "12.345.678/0001-90", "12345678000190"},
      {PictPess("J"), "12345678000190", "12345678000190"},
      {PictPess("F"), "123.45_.___-__", "12345"},
      {PictPess("F"), "   .   .   -  ", ""},
      {"99/99/9999;1;_", "31/12/2024", "31/12/2024"},
      {"99/99/9999;1;_", "__/__/____", ""},
      {"99/99/9999;1;_", "  /  /    ", ""},
      {"99/99/9999;1;_", "31/12/____", "31/12"},
      {"", "abc", "abc"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MaskTextToValue(c.mask, c.text), QString(c.out))
        << c.mask.toStdString() << " " << c.text;
  EXPECT_TRUE(MaskTextIsBlank("99/99/9999;1;_", "__/__/____"));
  EXPECT_FALSE(MaskTextIsBlank("99/99/9999;1;_", "1_/__/____"));
}

// The digit codes are swapped between the two notations: Delphi 9 is optional and 0 required,
// while in Qt 0 is optional and 9 required. The leading "!" is dropped, and "<>", which ends case
// conversion, becomes Qt's "!".
TEST(ToQtInputMask, Table) {
  EXPECT_EQ(ToQtInputMask("99/99/9999;1;_"), "00/00/0000;_");
  EXPECT_EQ(ToQtInputMask("!99/99/0000;1;_"), "00/00/9999;_");
  EXPECT_EQ(ToQtInputMask(PictPess("J")), "00.000.000/0000-00;_");
  EXPECT_EQ(ToQtInputMask(PictPess("F")), "000.000.000-00;_");
  EXPECT_EQ(ToQtInputMask(">LL;0;_"), ">AA;_");
  EXPECT_EQ(ToQtInputMask("LL<ll<>Cc"), "AA<aa!Xx;_");
  EXPECT_EQ(ToQtInputMask("\\A99"), "\\A00;_");  // literal A escaped for Qt
  // The h is plain text in Delphi but a hexadecimal slot in Qt, so it needs the backslash.
  EXPECT_EQ(ToQtInputMask("99 h"), "00 \\h;_");
  EXPECT_EQ(ToQtInputMask(""), "");
}
