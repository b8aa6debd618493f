#pragma once
// The figures every bench prints of its runs: the best (lowest) and the median.

#include <algorithm>
#include <vector>

namespace ps::bench {

inline double Best(std::vector<double> v) {
  return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace ps::bench
