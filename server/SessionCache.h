#pragma once
// What a worker thread learned of a session (its operator, expiry and the companies asked
// about so far), kept for at most one second. Every change that ends or narrows a session
// (a password change, new company rights, a deleted session) is made in the database by
// whichever process; each process sees it on its next read, at most kValidity later. The
// expiry itself is compared on every call.

#include "server/psServerExport.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>

namespace ps::server {

struct PS_SERVER_EXPORT TKnownSession {
  QString operatorName;
  qint64 expires = 0;  // seconds since the epoch
  // Company -> may use; shared with the callers made from it, which add what they ask.
  std::shared_ptr<QHash<QString, bool>> companies = std::make_shared<QHash<QString, bool>>();
};

class PS_SERVER_EXPORT TSessionCache {
 public:
  static constexpr std::chrono::milliseconds kValidity{1000};

  // The calling thread's cache (the workers own one connection and one cache each).
  static TSessionCache& OfThisThread();

  // The session of token read less than kValidity ago, or nullptr.
  const TKnownSession* Find(const QString& token);
  // generation: Generation() taken before the session was read, so a change made meanwhile
  // is not hidden by what was read before it.
  void Store(const QString& token, TKnownSession session, quint64 generation);
  static quint64 Generation();
  void Forget(const QString& token);
  // Drops what every thread of this process knows, for a change made in this process (an
  // operator's companies or password): it then counts at once here, and within kValidity
  // on the other processes.
  static void ForgetEverywhere();

 private:
  using Clock = std::chrono::steady_clock;
  struct TEntry {
    TKnownSession session;
    Clock::time_point readAt;
    quint64 generation = 0;
  };
  static constexpr int kMaxEntries = 4096;
  QHash<QString, TEntry> entries_;
};

}  // namespace ps::server
