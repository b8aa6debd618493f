// The call log written by a thread of its own.

#include "server/LogWriter.h"

#include <unistd.h>

#include <cerrno>

namespace ps::server {

namespace {
// A block this size goes out at once, without waiting for the flush time.
constexpr size_t kBlockBytes = 64 * 1024;
}  // namespace

TLogWriter::TLogWriter(int fd, std::chrono::milliseconds flushAfter)
    : fd_(fd), flushAfter_(flushAfter), thread_([this] { Run(); }) {}

TLogWriter::~TLogWriter() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void TLogWriter::Write(const QString& line) {
  const QByteArray text = line.toUtf8();
  bool wasEmpty = false, full = false;
  {
    std::lock_guard lock(mutex_);
    wasEmpty = pending_.empty();
    if (wasEmpty) firstPending_ = std::chrono::steady_clock::now();
    pending_.append(text.constData(), size_t(text.size()));
    pending_ += '\n';
    full = pending_.size() >= kBlockBytes;
  }
  // The thread sleeps while nothing is pending; it is woken once per block.
  if (wasEmpty || full) wake_.notify_one();
}

void TLogWriter::Run() {
  std::string block;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !pending_.empty(); });
    // Lines gather until the first of them has waited the flush time or a block is full.
    wake_.wait_until(lock, firstPending_ + flushAfter_,
                     [this] { return stop_ || pending_.size() >= kBlockBytes; });
    block.swap(pending_);
    const bool last = stop_;
    lock.unlock();
    WriteOut(block);
    block.clear();
    lock.lock();
    if (last && pending_.empty()) return;
  }
}

void TLogWriter::WriteOut(const std::string& block) {
  size_t done = 0;
  while (done < block.size()) {
    const ssize_t n = ::write(fd_, block.data() + done, block.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the log's reader is gone; the server goes on
    done += size_t(n);
  }
}

}  // namespace ps::server
