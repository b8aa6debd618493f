// Throttling of failed logins.

#include "server/LoginGuard.h"

#include <QStringList>

#include <algorithm>

namespace ps::server {

namespace {

// The "o:" and "p:" prefixes keep names and addresses apart in the one map. Trimming and lower
// case make " Ana " and "ana" share a count, and the cut at 64 characters bounds the key.
std::string OperatorKey(const QString& name) {
  return "o:" + name.trimmed().toLower().left(64).toStdString();
}
std::string PeerKey(const std::string& peer) {
  return "p:" + peer;
}

// Carries a Clock time over to the calendar by its distance from now, for the texts people read.
QDateTime WallClock(TLoginGuard::Clock::time_point at, TLoginGuard::Clock::time_point now) {
  return QDateTime::currentDateTime().addMSecs(
      std::chrono::duration_cast<std::chrono::milliseconds>(at - now).count());
}

}  // namespace

// Runs with mutex_ held by the caller, and is more than a lookup: it erases an entry whose lockout
// has ended or whose last failure is older than the forget time.
TLoginGuard::TVerdict TLoginGuard::VerdictOf(const std::string& key, Clock::time_point now,
                                             std::chrono::milliseconds most) {
  TVerdict v;
  auto it = entries_.find(key);
  if (it == entries_.end()) return v;
  TEntry& e = it->second;
  if (e.lockedUntil) {
    if (*e.lockedUntil > now) {
      v.allowed = false;
      v.retryAfter = std::chrono::duration_cast<std::chrono::milliseconds>(*e.lockedUntil - now);
      v.lockedUntil = WallClock(*e.lockedUntil, now);
      return v;
    }
    entries_.erase(it);  // the lockout is over: a fresh start
    return v;
  }
  if (now - e.last > limits_.forget) {
    entries_.erase(it);
    return v;
  }
  if (e.failures < limits_.freeFailures) return v;
  // With 3 free failures and a first delay of 1 s, the third failure costs 1 s and the fifth 1 s *
  // 2^2 = 4 s, up to the caller's limit. The cap of 30 keeps the shift within 64 bits.
  const int doublings = std::min(e.failures - limits_.freeFailures, 30);
  const std::chrono::milliseconds delay =
      std::min<std::chrono::milliseconds>(most, limits_.firstDelay * (1LL << doublings));
  if (now < e.last + delay) {
    v.allowed = false;
    v.retryAfter = std::chrono::duration_cast<std::chrono::milliseconds>(e.last + delay - now);
  }
  return v;
}

TLoginGuard::TVerdict TLoginGuard::Check(const QString& operatorName, const std::string& peer,
                                         Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const TVerdict byPeer = VerdictOf(PeerKey(peer), now, limits_.maxDelay);
  const TVerdict byName = VerdictOf(OperatorKey(operatorName), now, limits_.operatorMaxDelay);
  // Both must allow the login. When both refuse, the longer wait is reported, and a tie goes to
  // the address.
  if (!byPeer.allowed && (byName.allowed || byPeer.retryAfter >= byName.retryAfter)) return byPeer;
  return byName;
}

void TLoginGuard::MakeRoom(Clock::time_point now) {
  if (entries_.size() < limits_.maxTracked) return;
  for (auto it = entries_.begin(); it != entries_.end();) {
    const bool locked = it->second.lockedUntil && *it->second.lockedUntil > now;
    if (!locked && now - it->second.last > limits_.forget)
      it = entries_.erase(it);
    else
      ++it;
  }
  // Still full: the entry failed longest ago gives way (lockouts last).
  while (entries_.size() >= limits_.maxTracked) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(), [](auto& a, auto& b) {
      // False sorts before true, so an entry with a lockout is chosen only when all have one.
      return std::make_pair(a.second.lockedUntil.has_value(), a.second.last) <
             std::make_pair(b.second.lockedUntil.has_value(), b.second.last);
    });
    entries_.erase(oldest);
  }
}

QStringList TLoginGuard::Record(const QString& operatorName, const std::string& peer, bool success,
                                Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const std::string keys[] = {OperatorKey(operatorName), PeerKey(peer)};
  if (success) {
    for (const std::string& k : keys) entries_.erase(k);
    return {};
  }
  QStringList lines;
  for (const std::string& k : keys) {
    // Room is made before operator[] inserts the new key, so a known key evicts nothing.
    if (!entries_.count(k)) MakeRoom(now);
    TEntry& e = entries_[k];
    // A login let through before the lockout may fail after it; that failure neither counts nor
    // extends the lockout.
    if (e.lockedUntil) continue;
    ++e.failures;
    e.last = now;
    // Only an address is locked out; a name is slowed, never locked.
    if (k[0] == 'p' && e.failures >= limits_.peerLockoutFailures) {
      e.lockedUntil = now + limits_.lockout;
      lines << QStringLiteral("entrada bloqueada para o endereço %1 após %2 falhas, até %3")
                   .arg(QString::fromStdString(k.substr(2)))
                   .arg(e.failures)
                   .arg(WallClock(*e.lockedUntil, now).toString(Qt::ISODate));
    }
  }
  return lines;
}

}  // namespace ps::server
