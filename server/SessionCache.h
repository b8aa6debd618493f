#pragma once
// What a worker thread learned of a session (its operator, expiry and the companies asked
// about so far), kept for at most one second. Every change that ends or narrows a session
// (a password change, new company rights, a deleted session) is made in the database by
// whichever process; each process sees it on its next read, at most kValidity later. The
// expiry itself is compared on every call.

#include <QHash>
#include <QString>

#include <chrono>
#include <memory>

namespace ps::server {

struct TKnownSession {
  QString operatorName;
  qint64 expires = 0;  // seconds since the epoch
  // Company -> may use; shared with the callers made from it, which add what they ask.
  std::shared_ptr<QHash<QString, bool>> companies = std::make_shared<QHash<QString, bool>>();
};

class TSessionCache {
 public:
  static constexpr std::chrono::milliseconds kValidity{1000};

  // The calling thread's cache (the workers own one connection and one cache each).
  static TSessionCache& OfThisThread();

  // The session of token read less than kValidity ago, or nullptr.
  const TKnownSession* Find(const QString& token);
  void Store(const QString& token, TKnownSession session);
  void Forget(const QString& token);

 private:
  using Clock = std::chrono::steady_clock;
  struct TEntry {
    TKnownSession session;
    Clock::time_point readAt;
  };
  static constexpr int kMaxEntries = 4096;
  QHash<QString, TEntry> entries_;
};

}  // namespace ps::server
