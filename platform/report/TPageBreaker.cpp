// Page breaking and group totals of a report.

#include "report/TPageBreaker.h"

namespace ps::report {

namespace {

double Number(const QVariant& v) {
  bool ok = false;
  const double d = v.toDouble(&ok);
  return ok ? d : 0.0;
}

double Height(const TBand& band, const TBandHeights& h) {
  switch (band.kind) {
    case TBand::GroupHeader:
      return h.groupHeader;
    case TBand::Detail:
      return h.detail;
    case TBand::GroupFooter:
      return h.groupFooter;
    case TBand::GrandTotal:
      return h.grandTotal;
  }
  return h.detail;
}

}  // namespace

std::vector<TBand> ReportBands(const TReportData& data, const std::vector<TGroupSpec>& groups,
                               const TTotalSpec& total) {
  std::vector<TBand> out;
  const int levels = int(groups.size());
  std::vector<std::vector<double>> sums(levels);
  for (int l = 0; l < levels; ++l) sums[l].assign(groups[l].sums.size(), 0.0);
  std::vector<double> grand(total.sums.size(), 0.0);

  const auto closeFrom = [&](int from, int lastRow) {
    for (int l = levels - 1; l >= from; --l) {
      if (groups[l].footer) out.push_back({TBand::GroupFooter, l, lastRow, sums[l]});
      std::fill(sums[l].begin(), sums[l].end(), 0.0);
    }
  };
  const int n = int(data.rows.size());
  for (int r = 0; r < n; ++r) {
    const QVariantList& row = data.rows[std::size_t(r)];
    int changed = r == 0 ? 0 : levels;
    if (r > 0) {
      const QVariantList& prev = data.rows[std::size_t(r - 1)];
      for (int l = 0; l < levels; ++l)
        if (row.value(groups[l].field) != prev.value(groups[l].field)) {
          changed = l;
          break;
        }
      closeFrom(changed, r - 1);
    }
    for (int l = changed; l < levels; ++l) out.push_back({TBand::GroupHeader, l, r, {}});
    out.push_back({TBand::Detail, 0, r, {}});
    for (int l = 0; l < levels; ++l)
      for (std::size_t s = 0; s < groups[l].sums.size(); ++s)
        sums[l][s] += Number(row.value(groups[l].sums[s]));
    for (std::size_t s = 0; s < total.sums.size(); ++s)
      grand[s] += Number(row.value(total.sums[s]));
  }
  if (n > 0) closeFrom(0, n - 1);
  if (total.shown) out.push_back({TBand::GrandTotal, 0, n - 1, grand});
  return out;
}

std::vector<TPage> BreakPages(const TReportData& data, const std::vector<TGroupSpec>& groups,
                              const TTotalSpec& total, const TBandHeights& heights) {
  const std::vector<TBand> bands = ReportBands(data, groups, total);
  const auto height = [&](std::size_t j) { return Height(bands[j], heights); };
  // The row of the header of each open group.
  std::vector<int> open(groups.size(), -1);
  std::vector<TPage> pages(1);
  double used = 0;
  for (std::size_t i = 0; i < bands.size(); ++i) {
    const TBand& band = bands[i];
    // A run of headers goes with the line that follows it ...
    std::size_t j = i;
    double least = height(j);
    while (bands[j].kind == TBand::GroupHeader && j + 1 < bands.size()) least += height(++j);
    // ... and a line with the footers that close groups right after it.
    double need = least;
    if (bands[j].kind == TBand::Detail)
      while (j + 1 < bands.size() && bands[j + 1].kind == TBand::GroupFooter) need += height(++j);

    // Groups this band goes on with when it opens a page: all for a line, the outer ones
    // for a header, its own and the outer ones for a footer.
    int levels = 0;
    if (band.kind == TBand::Detail) levels = int(open.size());
    if (band.kind == TBand::GroupHeader) levels = band.level;
    if (band.kind == TBand::GroupFooter) levels = band.level + 1;
    const double repeat = levels * heights.groupHeader;
    // Keeping footers with their line is given up when even a fresh page cannot hold them.
    if (repeat + need > heights.body) need = least;

    // An empty page takes whatever comes, so a band taller than a page cannot loop.
    if (used + need > heights.body && !pages.back().bands.empty()) {
      pages.emplace_back();
      used = 0;
      if (repeat + least <= heights.body)
        for (int l = 0; l < levels; ++l) {
          pages.back().bands.push_back({TBand::GroupHeader, l, open[std::size_t(l)], {}, true});
          used += heights.groupHeader;
        }
    }
    pages.back().bands.push_back(band);
    used += Height(band, heights);
    if (band.kind == TBand::GroupHeader) open[std::size_t(band.level)] = band.row;
  }
  return pages;
}

}  // namespace ps::report
