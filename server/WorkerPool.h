#pragma once
// The workers: each thread's own database connection, and the queue of batch calls they
// run side by side.

#include "server/DbContext.h"
#include "server/RpcHandler.h"

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ps::server {

// Each worker thread's own connection: Qt connections may only be used by their thread.
extern thread_local TDbContext* t_db;

// The workers' shared queue of batch calls run side by side. The worker that got the batch
// runs its first call, hands the others to the queue and asks other workers to take them;
// while it waits for them it runs any queued call itself, so a batch is never left waiting
// for workers that are all waiting too.
class TWorkerPool : public TSideBySide {
 public:
  explicit TWorkerPool(std::vector<std::unique_ptr<boost::asio::io_context>>& contexts)
      : contexts_(contexts) {}

  void RunAll(std::vector<std::function<void(TDbContext&)>>& jobs) override;

  // Which worker this thread is (set by each worker before it runs).
  static thread_local size_t t_worker;

 private:
  struct TBatch {
    size_t left = 0;
  };
  struct TJob {
    std::function<void(TDbContext&)>* run;
    TBatch* batch;
  };

  void RunQueued();
  void Run(const TJob& job);

  std::vector<std::unique_ptr<boost::asio::io_context>>& contexts_;
  std::atomic<size_t> next_{0};
  std::mutex mutex_;
  std::condition_variable done_;
  std::deque<TJob> queue_;
};

}  // namespace ps::server
