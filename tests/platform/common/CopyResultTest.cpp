// A month copy's reply read back and told to the clerk: every entry is accounted for, with
// the singular for one only.

#include "common/CopyResult.h"
#include "common/DateUtils.h"

#include "QtPrint.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace ps;

namespace {

// Going through DateToOle puts the days in the same number form that the expected texts later
// print as dates.
double Day(int y, int m, int d) {
  return DateToOle(QDate(y, m, d));
}

// The fields are supplier code, name, the entry's own day and amount, the day it would land on,
// and the day of the entry it meets there. February 2027 has no 30 or 31, so the entries of 30/01
// and 31/01 would both fall on 28/02.
TCopySameDay Juliana() {
  return {QStringLiteral("000017"), QStringLiteral("Juliana Araújo"),
          Day(2027, 1, 31),         20608.86,
          Day(2027, 2, 28),         Day(2027, 1, 30)};
}

}  // namespace

TEST(CopyResult, TheSummaryAccountsForEveryEntry) {
  TCopySameDay nameless = Juliana();
  nameless.name.clear();
  // The second count includes the same-day entries, and the summary takes them out again. With
  // {24, 1, one entry} it says 1 - 1 = 0 already existed and 1 was not copied; with {1, 3, two
  // entries} it says 3 - 2 = 1 existed. An empty list drops the last clause.
  const struct {
    TCopyResult result;
    const char* text;
  } cases[] = {
      {{24, 1, {Juliana()}},
       "24 previsões copiadas, 0 já existiam, 1 não copiada: cairia no mesmo dia de outra do "
       "mesmo fornecedor"},
      {{1, 3, {Juliana(), nameless}},
       "1 previsão copiada, 1 já existia, 2 não copiadas: cairiam no mesmo dia de outra do "
       "mesmo fornecedor"},
      {{0, 2, {}}, "0 previsões copiadas, 2 já existiam"},
      {{5, 1, {}}, "5 previsões copiadas, 1 já existia"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CopySummaryText(c.result), QString::fromUtf8(c.text));
  }
  EXPECT_EQ(
      CopySameDayText(Juliana()),
      QStringLiteral("Juliana Araújo: 31/01/2027 (20.608,86) cairia em 28/02/2027, junto com a de "
                     "30/01/2027"));
  // Without a name, the supplier code takes its place so the line still identifies the entry.
  EXPECT_EQ(CopySameDayText(nameless),
            QStringLiteral(
                "000017: 31/01/2027 (20.608,86) cairia em 28/02/2027, junto com a de 30/01/2027"));
}

TEST(CopyResult, TheReplyReadsBackAndAnOlderOneHasNoneApart) {
  const TCopyResult sent{24, 1, {Juliana()}};
  const TCopyResult read = TCopyResult::FromJson(sent.ToJson());
  EXPECT_EQ(read.copied, 24);
  EXPECT_EQ(read.existing, 1);
  // This must stop the test on a wrong size, because the next lines index the first element.
  ASSERT_EQ(read.sameDay.size(), 1u);
  EXPECT_EQ(CopySameDayText(read.sameDay[0]), CopySameDayText(Juliana()));
  EXPECT_EQ(read.sameDay[0].supplier, QStringLiteral("000017"));
  // A server that counts every entry left out in existing alone.
  const TCopyResult older =
      TCopyResult::FromJson(QJsonDocument::fromJson(R"({"copied": 24, "existing": 1})").object());
  // With no same-day list in the reply, nothing is subtracted and the full existing count of 1 is
  // told.
  EXPECT_EQ(CopySummaryText(older), QStringLiteral("24 previsões copiadas, 1 já existia"));
}
