// The workers' database connections and the batch calls they run side by side.

#include "server/WorkerPool.h"

#include <boost/asio/post.hpp>

namespace ps::server {

thread_local TDbContext* t_db = nullptr;
thread_local size_t TWorkerPool::t_worker = SIZE_MAX;

void TWorkerPool::RunAll(std::vector<std::function<void(TDbContext&)>>& jobs) {
  TBatch batch;
  batch.left = jobs.size();
  {
    std::lock_guard lock(mutex_);
    for (size_t i = 1; i < jobs.size(); ++i) queue_.push_back({&jobs[i], &batch});
  }
  for (size_t i = 1; i < jobs.size(); ++i) {
    // Another worker than this one, in turn.
    size_t w = next_.fetch_add(1) % contexts_.size();
    if (w == t_worker && contexts_.size() > 1) w = (w + 1) % contexts_.size();
    boost::asio::post(*contexts_[w], [this] { RunQueued(); });
  }
  Run({&jobs[0], &batch});
  std::unique_lock lock(mutex_);
  while (batch.left > 0) {
    if (queue_.empty()) {
      done_.wait(lock);
      continue;
    }
    const TJob job = queue_.front();
    queue_.pop_front();
    lock.unlock();
    Run(job);
    lock.lock();
  }
}

void TWorkerPool::RunQueued() {
  std::unique_lock lock(mutex_);
  if (queue_.empty()) return;  // taken meanwhile by the worker waiting for it
  const TJob job = queue_.front();
  queue_.pop_front();
  lock.unlock();
  Run(job);
}

void TWorkerPool::Run(const TJob& job) {
  (*job.run)(*t_db);
  std::lock_guard lock(mutex_);
  if (--job.batch->left == 0) done_.notify_all();
}

}  // namespace ps::server
