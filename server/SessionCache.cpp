#include "SessionCache.h"

namespace ps::server {

TSessionCache& TSessionCache::OfThisThread() {
  thread_local TSessionCache cache;
  return cache;
}

const TKnownSession* TSessionCache::Find(const QString& token) {
  const auto it = entries_.find(token);
  if (it == entries_.end()) return nullptr;
  if (Clock::now() - it->readAt >= kValidity) {
    entries_.erase(it);
    return nullptr;
  }
  return &it->session;
}

void TSessionCache::Store(const QString& token, TKnownSession session) {
  if (entries_.size() >= kMaxEntries) {
    const auto now = Clock::now();
    entries_.removeIf([now](const auto& e) { return now - e.value().readAt >= kValidity; });
    // Still full: many sessions within one second; start again rather than grow.
    if (entries_.size() >= kMaxEntries) entries_.clear();
  }
  entries_.insert(token, TEntry{std::move(session), Clock::now()});
}

void TSessionCache::Forget(const QString& token) {
  entries_.remove(token);
}

}  // namespace ps::server
