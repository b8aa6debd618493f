// Page breaking and group totals on rows alone.

#include "report/TPageBreaker.h"

#include <gtest/gtest.h>

using namespace ps::report;

namespace {

// Rows (company, day, amount) with n rows per (company, day) pair.
TReportData Rows(const std::vector<std::tuple<QString, int, int>>& groups) {
  // The rows come out in the order the groups are given, because nothing here sorts them. A test
  // that lists groups out of order would hand the breaker out-of-order rows.
  TReportData d;
  d.fields = QStringList{QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("V")};
  // The amount restarts at 1.5 for each pair, so sums are easy to work out by hand: three rows
  // give 1.5 + 2.5 + 3.5 = 7.5.
  for (const auto& [company, day, n] : groups)
    for (int i = 0; i < n; ++i) d.rows.push_back({company, day, 1.5 + i});
  return d;
}

// Level 0 groups on column 0 (company) and level 1 on column 2's neighbour, column 1 (day); both
// sum column 2, the amount. The band levels checked below are positions in this list.
const std::vector<TGroupSpec> kGroups{{0, true, {2}}, {1, true, {2}}};
const TTotalSpec kTotal{true, {2}};

double Used(const TPage& page, const TBandHeights& h) {
  double used = 0;
  // Any kind not named in the chain counts with the grand total's height, so a new band kind needs
  // its own branch or the fit checks measure the wrong height.
  for (const TBand& b : page.bands)
    used += b.kind == TBand::GroupHeader   ? h.groupHeader
            : b.kind == TBand::Detail      ? h.detail
            : b.kind == TBand::GroupFooter ? h.groupFooter
                                           : h.grandTotal;
  return used;
}

}  // namespace

TEST(PageBreaker, EveryPageFitsAndNoHeaderIsLeftAlone) {
  const struct {
    const char* name;
    std::vector<std::tuple<QString, int, int>> groups;
    double body;
  } cases[] = {
      {"one short group", {{"01", 1, 3}}, 500},
      {"many days, tight page", {{"01", 1, 4}, {"01", 2, 5}, {"02", 2, 1}, {"02", 3, 7}}, 60},
      {"headers right at the page end",
       {{"01", 1, 2}, {"01", 2, 2}, {"02", 1, 2}, {"03", 1, 2}},
       55},
      {"long group across pages", {{"01", 1, 100}}, 130},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TBandHeights h;
    // Only the body height differs between cases; the band heights stay at their defaults.
    h.body = c.body;
    const TReportData data = Rows(c.groups);
    const std::vector<TPage> pages = BreakPages(data, kGroups, kTotal, h);
    int details = 0;
    for (const TPage& page : pages) {
      // This has to stop the test, since back() on an empty vector below is undefined.
      ASSERT_FALSE(page.bands.empty());
      EXPECT_LE(Used(page, h), h.body);
      EXPECT_NE(page.bands.back().kind, TBand::GroupHeader);
      // The comparison adds 1 for a detail band and 0 for others. The total over all pages must
      // match the row count, so a break can't change the number of lines.
      for (const TBand& b : page.bands) details += b.kind == TBand::Detail;
    }
    EXPECT_EQ(details, int(data.rows.size()));
    EXPECT_EQ(pages.back().bands.back().kind, TBand::GrandTotal);
  }
}

TEST(PageBreaker, FootersCarryTheSumsOfTheirGroup) {
  const TReportData data = Rows({{"01", 1, 2}, {"01", 2, 1}, {"02", 2, 3}});
  const auto pages = BreakPages(data, kGroups, kTotal, TBandHeights{});
  ASSERT_EQ(pages.size(), 1u);
  std::vector<std::pair<int, double>> footers;  // level, sum
  // No sum here can be negative, so -1 survives only if no grand total band turns up, and the last
  // check then fails.
  double grand = -1;
  for (const TBand& b : pages[0].bands) {
    if (b.kind == TBand::GroupFooter) footers.emplace_back(b.level, b.sums.at(0));
    if (b.kind == TBand::GrandTotal) grand = b.sums.at(0);
  }
  // Day 1 of 01: 1.5 + 2.5; day 2 of 01: 1.5; company 01: 5.5; day 2 of 02: 1.5+2.5+3.5.
  const std::vector<std::pair<int, double>> expected{
      {1, 4.0}, {1, 1.5}, {0, 5.5}, {1, 7.5}, {0, 7.5}};
  // Order matters as well as values: a day's footer comes before that of its company. Exact
  // comparison of doubles works because multiples of 0.5 are exact in binary.
  EXPECT_EQ(footers, expected);
  EXPECT_DOUBLE_EQ(grand, 13.0);
}

// Day 5 doesn't change from the first row to the second. Comparing the day column alone would find
// one day group instead of two.
TEST(PageBreaker, AnInnerGroupRestartsWhenAnOuterOneChanges) {
  // Same day value under two companies: two day groups.
  const TReportData data = Rows({{"01", 5, 1}, {"02", 5, 1}});
  const auto pages = BreakPages(data, kGroups, {}, TBandHeights{});
  int dayHeaders = 0;
  for (const TBand& b : pages[0].bands) dayHeaders += b.kind == TBand::GroupHeader && b.level == 1;
  EXPECT_EQ(dayHeaders, 2);
}

TEST(PageBreaker, NoRowsGiveOnePageWithTheTotal) {
  const auto pages = BreakPages(Rows({}), kGroups, kTotal, TBandHeights{});
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0].bands.size(), 1u);
  EXPECT_EQ(pages[0].bands[0].kind, TBand::GrandTotal);
  // With no rows the total still carries an entry for its summed column, at zero; at(0) would
  // throw on an empty list.
  EXPECT_DOUBLE_EQ(pages[0].bands[0].sums.at(0), 0.0);
}

TEST(PageBreaker, ALastLineTakesItsFooterAlongAndTheNextPageRepeatsItsHeadings) {
  // Company and day heading and three lines fill the first page exactly: the day's total
  // would open the next page alone, so the third line goes over with it.
  TBandHeights h;
  // Built from the heights themselves, so the exact fit holds even if the defaults change.
  h.body = h.groupHeader * 2 + h.detail * 3;
  const TReportData data = Rows({{"01", 1, 3}, {"01", 2, 2}});
  const auto pages = BreakPages(data, kGroups, kTotal, h);
  ASSERT_GE(pages.size(), 2u);
  // Two headings plus rows 0 and 1; the space of one detail line stays free at the bottom.
  ASSERT_EQ(pages[0].bands.size(), 4u);
  EXPECT_EQ(pages[0].bands.back().kind, TBand::Detail);
  EXPECT_EQ(pages[0].bands.back().row, 1);
  const auto& next = pages[1].bands;
  ASSERT_GE(next.size(), 4u);
  // The kind is cast to int so that it compares with the plain int tuples below.
  const auto kindLevelRowContinued = [](const TBand& b) {
    return std::tuple{int(b.kind), b.level, b.row, b.continued};
  };
  // A repeated heading keeps the first row of its group, row 0, although the page goes on with row
  // 2.
  EXPECT_EQ(kindLevelRowContinued(next[0]), std::tuple(int(TBand::GroupHeader), 0, 0, true));
  EXPECT_EQ(kindLevelRowContinued(next[1]), std::tuple(int(TBand::GroupHeader), 1, 0, true));
  EXPECT_EQ(kindLevelRowContinued(next[2]), std::tuple(int(TBand::Detail), 0, 2, false));
  // The footer points to the last row of its group, here row 2.
  EXPECT_EQ(kindLevelRowContinued(next[3]), std::tuple(int(TBand::GroupFooter), 1, 2, false));
  for (const TPage& page : pages) EXPECT_LE(Used(page, h), h.body);
}

TEST(PageBreaker, EveryContinuedPageNamesTheGroupsItGoesOnWith) {
  const struct {
    const char* name;
    std::vector<std::tuple<QString, int, int>> groups;
    double body;
  } cases[] = {
      {"long day", {{"01", 1, 40}, {"02", 1, 3}}, 130},
      {"many short days",
       {{"01", 1, 2}, {"01", 2, 2}, {"01", 3, 2}, {"02", 4, 2}, {"02", 5, 3}},
       110},
      {"days of one line",
       {{"01", 1, 1}, {"01", 2, 1}, {"01", 3, 1}, {"01", 4, 1}, {"02", 1, 1}},
       100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TBandHeights h;
    h.body = c.body;
    const TReportData data = Rows(c.groups);
    const auto pages = BreakPages(data, kGroups, kTotal, h);
    // Without a second page the checks on continued headings would be skipped and the case would
    // prove nothing.
    ASSERT_GT(pages.size(), 1u);
    int details = 0;
    for (std::size_t p = 0; p < pages.size(); ++p) {
      SCOPED_TRACE(p);
      const auto& bands = pages[p].bands;
      EXPECT_LE(Used(pages[p], h), h.body);
      // Counts the repeated headings at the top of the page, so first lands on the band where new
      // content starts.
      std::size_t first = 0;
      while (first < bands.size() && bands[first].continued) ++first;
      ASSERT_LT(first, bands.size());
      for (const TBand& b : bands) details += b.kind == TBand::Detail;
      if (p == 0) {
        EXPECT_EQ(first, 0u);
        continue;
      }
      // No page opens with a footer whose lines are all on the page before.
      EXPECT_NE(bands[first].kind, TBand::GroupFooter);
      // The repeated headings are the outer groups of the first band, of the same rows.
      const int open = bands[first].kind == TBand::GroupHeader ? bands[first].level
                       : bands[first].kind == TBand::Detail    ? 2
                                                               : 0;
      // A page starting with a new day heading (level 1) needs one repeated heading, the company;
      // one starting with a detail line needs both; the grand total needs none. The loop below
      // indexes up to open, so a mismatch must stop here.
      ASSERT_EQ(int(first), open);
      const QVariantList& row = data.rows[std::size_t(bands[first].row)];
      for (int l = 0; l < open; ++l) {
        EXPECT_EQ(bands[std::size_t(l)].kind, TBand::GroupHeader);
        EXPECT_EQ(bands[std::size_t(l)].level, l);
        // Compares group values, not row numbers, because the heading and the first band may point
        // to different rows of the same group.
        EXPECT_EQ(data.rows[std::size_t(bands[std::size_t(l)].row)].value(l), row.value(l));
      }
    }
    EXPECT_EQ(details, int(data.rows.size()));
  }
}

// A variant's sort: by name in the order of the alphabet (accents and letter case after the
// letter, empty first), then by day down; equal rows keep the order they came in.
TEST(SortRows, ByEachKeyInTurnTextsByTheAlphabetAndEqualRowsAsTheyCame) {
  TReportData d;
  d.fields = QStringList{QStringLiteral("NOME"), QStringLiteral("DIA"), QStringLiteral("N")};
  // A null value of string type, standing for the empty name that must sort first.
  const QVariant none(QMetaType(QMetaType::QString));
  d.rows = {{QStringLiteral("Zebra"), 46000.0, 1},  {QStringLiteral("ábaco"), 46001.0, 2},
            {QStringLiteral("Abelha"), 46000.0, 3}, {none, 46000.0, 4},
            {QStringLiteral("Ábaco"), 46003.0, 5},  {QStringLiteral("Zebra"), 46002.0, 6},
            {QStringLiteral("Zebra"), 46002.0, 7}};
  // The lower-case key still finds NOME, and the key that matches no field leaves the expected
  // order unaffected.
  SortRows(d, {{QStringLiteral("nome"), false},
               {QStringLiteral("DIA"), true},
               {QStringLiteral("SEM_CAMPO"), false}});
  QList<int> order;
  for (const QVariantList& row : d.rows) order << row[2].toInt();
  // Row 4 has no name. Rows 5 and 2 differ in name only by case, and the later day leads; both
  // precede Abelha, as b sorts before e once the accent is set aside. Rows 6 and 7 tie on name and
  // day and keep their order, ahead of row 1 with its earlier day.
  EXPECT_EQ(order, (QList<int>{4, 5, 2, 3, 6, 7, 1}));

  // The rows were sorted in place above, so with no keys they must stay in that sorted order.
  SortRows(d, {});
  QList<int> same;
  for (const QVariantList& row : d.rows) same << row[2].toInt();
  EXPECT_EQ(same, order);
}
