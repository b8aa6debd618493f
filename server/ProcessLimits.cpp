// The process's cores, open-file limit and the memory its allocator keeps.

#include "server/ProcessLimits.h"

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace ps::server {

void RaiseOpenFileLimit(int wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= rlim_t(wanted)) return;
  // With wanted 5000 and a hard limit of 4096 the soft limit becomes 4096; the hard limit is
  // written back as read.
  limit.rlim_cur = std::min(limit.rlim_max, rlim_t(wanted));
  setrlimit(RLIMIT_NOFILE, &limit);
}

int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  // Reached only when the affinity call fails; the result can be 0 where the count is unknown.
  return int(std::thread::hardware_concurrency());
}

void ReleaseMemoryAfter(size_t replyBytes) {
  static std::atomic<std::chrono::steady_clock::rep> last{0};
  if (replyBytes < (size_t(1) << 20)) return;
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  auto before = last.load();
  // Of several threads that read the same last time, the exchange lets one through to trim; the
  // others return without waiting.
  if (now - before < std::chrono::steady_clock::duration(std::chrono::seconds(1)).count() ||
      !last.compare_exchange_strong(before, now))
    return;
  malloc_trim(0);
}

}  // namespace ps::server
