// The calls waiting for a company's entries to change, and what wakes them.

#include "server/ChangeBus.h"

#include "server/DbContext.h"
#include "server/Entries.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace ps::server {

std::uint64_t TChangeBus::Wait(const QString& company, qint64 version, TWake wake) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = ++next_;
  waiters_.emplace(id, TWaiter{company, version, std::move(wake)});
  byCompany_[company].emplace(id, version);
  return id;
}

void TChangeBus::Drop(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  const auto it = waiters_.find(id);
  if (it == waiters_.end()) return;
  const auto company = byCompany_.find(it->second.company);
  if (company != byCompany_.end()) {
    company->erase(id);
    if (company->empty()) byCompany_.erase(company);
  }
  waiters_.erase(it);
}

void TChangeBus::Raised(const QString& company, qint64 version) {
  std::vector<std::pair<std::uint64_t, TWake>> woken;
  {
    std::lock_guard lock(mutex_);
    const auto ids = byCompany_.find(company);
    if (ids == byCompany_.end()) return;
    for (auto it = ids->begin(); it != ids->end();) {
      if (it->second >= version) {
        ++it;
        continue;
      }
      const auto w = waiters_.find(it->first);
      woken.emplace_back(w->first, std::move(w->second.wake));
      waiters_.erase(w);
      it = ids->erase(it);
    }
    if (ids->empty()) byCompany_.erase(ids);
  }
  // Outside the lock: a wake may wait again at once.
  for (const auto& [id, wake] : woken) wake(id);
}

void TChangeBus::WakeAll() {
  std::vector<std::pair<std::uint64_t, TWake>> woken;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, w] : waiters_) woken.emplace_back(id, std::move(w.wake));
    waiters_.clear();
    byCompany_.clear();
  }
  for (const auto& [id, wake] : woken) wake(id);
}

int TChangeBus::Waiting() const {
  std::lock_guard lock(mutex_);
  return int(waiters_.size());
}

TChangeListener::TChangeListener(TChangeBus& bus, TDbUrl url)
    : bus_(bus), url_(std::move(url)), wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TChangeListener::~TChangeListener() {
  Stop();
  if (wakeFd_ >= 0) close(wakeFd_);
}

void TChangeListener::Start() {
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] { Run(); });
}

void TChangeListener::Stop() {
  if (!thread_.joinable()) return;
  stopping_ = true;
  const std::uint64_t one = 1;
  if (write(wakeFd_, &one, sizeof one) < 0) {
    // The counter is full only when written to already.
  }
  thread_.join();
  std::uint64_t drained = 0;
  if (read(wakeFd_, &drained, sizeof drained) < 0) {
    // Nothing was written.
  }
}

bool TChangeListener::Pause(int ms) {
  pollfd p{wakeFd_, POLLIN, 0};
  poll(&p, 1, ms);
  return !stopping_;
}

void TChangeListener::Run() {
  bool first = true;
  int backoffMs = 100;
  while (!stopping_) {
    try {
      TDbContext ctx(url_);
      if (!url_.isSQLite())
        ctx.ExecDirect(QStringLiteral("LISTEN ") + QLatin1String(kVersionChannel));
      // Back after a break: changes made meanwhile were not heard.
      if (!first) bus_.WakeAll();
      first = false;
      backoffMs = 100;
      if (url_.isSQLite()) {
        qint64 seen = -1;
        while (Pause(kSqlitePeriodMs)) {
          // Nobody waits: nothing to tell (a wait reads the database after it begins).
          if (bus_.Waiting() == 0) continue;
          ctx.Ready();
          // Changes when another connection commits to the file.
          const qint64 dataVersion = ctx.ScalarInt(QStringLiteral("PRAGMA data_version"), {});
          if (dataVersion == seen) continue;
          seen = dataVersion;
          TDbRows& q =
              ctx.Exec(QStringLiteral("SELECT CDEMPRESA, NRVERSAO FROM PREVSAIDAVERSAO"), {});
          std::vector<std::pair<QString, qint64>> versions;
          while (q.Next()) versions.emplace_back(q.Value(0).toString(), q.Value(1).toLongLong());
          q.Finish();
          for (const auto& [company, version] : versions) bus_.Raised(company, version);
        }
        return;
      }
      const QString schema = url_.schema + QLatin1Char(':');
      while (!stopping_) {
        for (const QString& payload : ctx.TakeNotifications()) {
          // "SCHEMA:VERSION:COMPANY"; a data set of another schema on the same database is
          // not ours.
          if (!payload.startsWith(schema)) continue;
          const qsizetype colon = payload.indexOf(QLatin1Char(':'), schema.size());
          bool ok = false;
          const qint64 version = payload.mid(schema.size(), colon - schema.size()).toLongLong(&ok);
          if (colon > 0 && ok) bus_.Raised(payload.mid(colon + 1), version);
        }
        pollfd p[2] = {{ctx.PgSocket(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (p[0].fd < 0) throw EDbUnavailable(QStringLiteral("conexão fechada"), false);
        poll(p, 2, -1);
      }
      return;
    } catch (const EPsError&) {
      // Out of reach for now: tried again, less often while it keeps failing.
      if (!Pause(backoffMs)) return;
      backoffMs = std::min(backoffMs * 2, 1000);
    }
  }
}

}  // namespace ps::server
