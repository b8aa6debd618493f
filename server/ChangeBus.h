#pragma once
// The calls that wait for a company's entries to change (AguardaAlteracoes), in one server
// process, and what wakes them: a change stored by this process (at once, when its call
// ends), and one stored by another process on the same database, told by a thread of its
// own: on PostgreSQL a notification (LISTEN), on SQLite the versions read again whenever
// the file changed, a few times a second. A waiting call holds no thread and no database
// connection: only its place here and its socket.

#include "db/DbUrl.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace ps::server {

class TChangeBus {
 public:
  using TWake = std::function<void(std::uint64_t id)>;
  // wake runs once, with the wait's id, on the thread that learns that company's version
  // passed version; the id drops the wait.
  std::uint64_t Wait(const QString& company, qint64 version, TWake wake);
  // The wait ends without its wake (answered otherwise, or its client went away); nothing
  // when its wake has run already.
  void Drop(std::uint64_t id);
  // company's version is now version: every wait for a lower one is woken.
  void Raised(const QString& company, qint64 version);
  // Every wait woken: versions may have moved unseen (the listener's connection broke).
  void WakeAll();
  int Waiting() const;

 private:
  struct TWaiter {
    QString company;
    qint64 version;
    TWake wake;
  };
  mutable std::mutex mutex_;
  std::map<std::uint64_t, TWaiter> waiters_;
  QHash<QString, std::map<std::uint64_t, qint64>> byCompany_;  // id -> version
  std::uint64_t next_ = 0;
};

// Tells bus of the versions other processes raise on the database at url, on a thread of
// its own from Start to Stop. It keeps trying while the database is out of reach, and wakes
// every wait when it gets back (what it missed meanwhile is unknown).
class TChangeListener {
 public:
  TChangeListener(TChangeBus& bus, TDbUrl url);
  ~TChangeListener();  // stops
  TChangeListener(const TChangeListener&) = delete;
  TChangeListener& operator=(const TChangeListener&) = delete;
  void Start();
  void Stop();
  // How often an SQLite file is looked at for changes of other processes.
  static constexpr int kSqlitePeriodMs = 250;

 private:
  void Run();
  // Sleeps up to ms or until Stop; false once stopping.
  bool Pause(int ms);
  TChangeBus& bus_;
  TDbUrl url_;
  int wakeFd_ = -1;  // written by Stop, so a wait in poll ends at once
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace ps::server
