#pragma once
// Page breaking and group totals of a report, on rows alone: which bands go on which page.
// A group header is kept with the first line below it (never alone at a page bottom) and a
// group footer with the last line above it (never alone at a page top); a band that does
// not fit goes to the next page, which repeats the headers of the groups it continues;
// every page has room for its header, the column headers and its footer, which the
// renderer draws around the bands.

#include "report/TReportData.h"
#include "report/psReportExport.h"

#include <vector>

namespace ps::report {

struct PS_REPORT_EXPORT TBand {
  enum Kind { GroupHeader, Detail, GroupFooter, GrandTotal };
  Kind kind = Detail;
  int level = 0;             // group level (0 outermost) of a header or footer
  int row = 0;               // the row shown (a footer's: the group's last row)
  std::vector<double> sums;  // footer and total: one per summed field of the group/total
  bool continued = false;    // a header repeated at the top of a page that goes on with it
};

struct TPage {
  std::vector<TBand> bands;
  bool chart = false;  // the chart page: no bands, no column headers
};

// Heights in any one unit; body is what a page leaves for the bands.
struct TBandHeights {
  double body = 700;
  double groupHeader = 16;
  double detail = 12;
  double groupFooter = 14;
  double grandTotal = 16;
};

struct TGroupSpec {
  int field = -1;  // column index in the rows
  bool footer = false;
  std::vector<int> sums;  // column indexes summed
};

struct TTotalSpec {
  bool shown = false;
  std::vector<int> sums;
};

// The bands of the whole report in order, with the sums of each footer, pages aside.
PS_REPORT_EXPORT std::vector<TBand> ReportBands(const TReportData& data,
                                                const std::vector<TGroupSpec>& groups,
                                                const TTotalSpec& total);

// The bands of every page. No rows: a single page with the total line (when shown).
PS_REPORT_EXPORT std::vector<TPage> BreakPages(const TReportData& data,
                                               const std::vector<TGroupSpec>& groups,
                                               const TTotalSpec& total,
                                               const TBandHeights& heights);

}  // namespace ps::report
