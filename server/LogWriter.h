#pragma once
// The call log's way out: lines gathered in memory and written to a file descriptor in
// blocks, by a thread of its own, so a call pays for no write of its own. A line is out
// within the flush time (sooner when a block fills) and every line is out once the writer
// ends.

#include "server/psServerExport.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace ps::server {

class PS_SERVER_EXPORT TLogWriter {
 public:
  static constexpr std::chrono::milliseconds kFlushAfter{100};

  explicit TLogWriter(int fd, std::chrono::milliseconds flushAfter = kFlushAfter);
  ~TLogWriter();  // writes what is left
  TLogWriter(const TLogWriter&) = delete;
  TLogWriter& operator=(const TLogWriter&) = delete;

  // One line, a line break added.
  void Write(const QString& line);

 private:
  void Run();
  void WriteOut(const std::string& block);

  const int fd_;
  const std::chrono::milliseconds flushAfter_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::string pending_;
  std::chrono::steady_clock::time_point firstPending_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace ps::server
