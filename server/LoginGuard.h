#pragma once
// Throttling of failed logins, per peer address and per operator name: a few failures are
// free, then each attempt must wait a delay that doubles with every failure. Past a limit an
// address is locked out for a while; a name is only ever slowed (its delay stops growing at
// a bound), so nobody who knows a clerk's name can lock the clerk out. A refused attempt
// costs no password hash, so a flood of guesses cannot load the server or try many
// passwords.

#include "server/psServerExport.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace ps::server {

struct TLoginLimits {
  int freeFailures = 3;
  std::chrono::milliseconds firstDelay{1000};
  std::chrono::milliseconds maxDelay{60000};
  // A name's delay grows to this and no further: guessing stays slow, a clerk whose name
  // someone else keeps trying waits at most this long.
  std::chrono::milliseconds operatorMaxDelay{15000};
  int peerLockoutFailures = 10;
  std::chrono::seconds lockout{900};
  // Failures older than this are forgotten.
  std::chrono::seconds forget{900};
  size_t maxTracked = 20000;
};

class PS_SERVER_EXPORT TLoginGuard {
 public:
  using Clock = std::chrono::steady_clock;
  explicit TLoginGuard(TLoginLimits limits = {}) : limits_(limits) {}

  struct TVerdict {
    bool allowed = true;
    std::chrono::milliseconds retryAfter{0};
    std::optional<QDateTime> lockedUntil;  // wall-clock end of a lockout
  };
  // May this attempt be checked now?
  TVerdict Check(const QString& operatorName, const std::string& peer, Clock::time_point now);
  // The outcome of a checked attempt; returns the log lines of lockouts it starts.
  QStringList Record(const QString& operatorName, const std::string& peer, bool success,
                     Clock::time_point now);

 private:
  struct TEntry {
    int failures = 0;
    Clock::time_point last;
    std::optional<Clock::time_point> lockedUntil;
  };
  TVerdict VerdictOf(const std::string& key, Clock::time_point now, std::chrono::milliseconds most);
  void MakeRoom(Clock::time_point now);

  TLoginLimits limits_;
  std::mutex mutex_;
  std::unordered_map<std::string, TEntry> entries_;
};

}  // namespace ps::server
