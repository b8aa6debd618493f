// Page breaking and group totals on rows alone.

#include "report/TPageBreaker.h"

#include <gtest/gtest.h>

using namespace ps::report;

namespace {

// Rows (company, day, amount) with n rows per (company, day) pair.
TReportData Rows(const std::vector<std::tuple<QString, int, int>>& groups) {
  TReportData d;
  d.fields = QStringList{QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("V")};
  for (const auto& [company, day, n] : groups)
    for (int i = 0; i < n; ++i) d.rows.push_back({company, day, 1.5 + i});
  return d;
}

const std::vector<TGroupSpec> kGroups{{0, true, {2}}, {1, true, {2}}};
const TTotalSpec kTotal{true, {2}};

double Used(const TPage& page, const TBandHeights& h) {
  double used = 0;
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
    h.body = c.body;
    const TReportData data = Rows(c.groups);
    const std::vector<TPage> pages = BreakPages(data, kGroups, kTotal, h);
    int details = 0;
    for (const TPage& page : pages) {
      ASSERT_FALSE(page.bands.empty());
      EXPECT_LE(Used(page, h), h.body);
      EXPECT_NE(page.bands.back().kind, TBand::GroupHeader);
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
  double grand = -1;
  for (const TBand& b : pages[0].bands) {
    if (b.kind == TBand::GroupFooter) footers.emplace_back(b.level, b.sums.at(0));
    if (b.kind == TBand::GrandTotal) grand = b.sums.at(0);
  }
  // Day 1 of 01: 1.5 + 2.5; day 2 of 01: 1.5; company 01: 5.5; day 2 of 02: 1.5+2.5+3.5.
  const std::vector<std::pair<int, double>> expected{
      {1, 4.0}, {1, 1.5}, {0, 5.5}, {1, 7.5}, {0, 7.5}};
  EXPECT_EQ(footers, expected);
  EXPECT_DOUBLE_EQ(grand, 13.0);
}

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
  EXPECT_DOUBLE_EQ(pages[0].bands[0].sums.at(0), 0.0);
}
