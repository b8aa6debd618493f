// What a worker learned of a session, kept for a second.

#include "server/SessionCache.h"

namespace ps::server {

namespace {
std::atomic<quint64> g_generation{0};
}  // namespace

void TSessionCache::ForgetEverywhere() {
  g_generation.fetch_add(1, std::memory_order_release);
}

TSessionCache& TSessionCache::OfThisThread() {
  thread_local TSessionCache cache;
  return cache;
}

const TKnownSession* TSessionCache::Find(const QString& token) {
  const auto it = entries_.find(token);
  if (it == entries_.end()) return nullptr;
  if (it->generation != g_generation.load(std::memory_order_acquire) ||
      Clock::now() - it->readAt >= kValidity) {
    entries_.erase(it);
    return nullptr;
  }
  // Points into the map, so it must not be used after a Store or Forget on this thread.
  return &it->session;
}

quint64 TSessionCache::Generation() {
  return g_generation.load(std::memory_order_acquire);
}

void TSessionCache::Store(const QString& token, TKnownSession session, quint64 generation) {
  if (entries_.size() >= kMaxEntries) {
    const auto now = Clock::now();
    entries_.removeIf([now](const auto& e) { return now - e.value().readAt >= kValidity; });
    // Still full: many sessions within one second; start again rather than grow.
    if (entries_.size() >= kMaxEntries) entries_.clear();
  }
  entries_.insert(token, TEntry{std::move(session), Clock::now(), generation});
}

void TSessionCache::Forget(const QString& token) {
  entries_.remove(token);
}

}  // namespace ps::server
