#pragma once
// The deadlines of a worker's connections, and the sweep that closes the late ones.

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace ps::server {

using Clock = std::chrono::steady_clock;

// What the sweep of a worker closes once its deadline has passed.
class TDeadlined {
 public:
  virtual ~TDeadlined() = default;
  Clock::time_point deadline = Clock::time_point::max();
  virtual void Expire() = 0;
};

// The deadlines of one worker's connections. A connection's deadline is a time it stores at
// each step of a request (no timer is armed or cancelled per request, which cost two system
// calls each); the sweep looks them over a few times a second and closes the late ones.
class TSweep {
 public:
  static constexpr std::chrono::milliseconds kPeriod{100};

  explicit TSweep(boost::asio::io_context& context) : timer_(context) {}
  void Start() { Arm(); }
  // On the worker's thread.
  void Add(std::weak_ptr<TDeadlined> connection) { connections_.push_back(std::move(connection)); }
  static TSweep*& OfThisThread() {
    thread_local TSweep* sweep = nullptr;
    return sweep;
  }

 private:
  void Arm() {
    timer_.expires_after(kPeriod);
    timer_.async_wait([this](boost::beast::error_code ec) {
      if (ec) return;
      Sweep();
      Arm();
    });
  }
  void Sweep() {
    const auto now = Clock::now();
    std::vector<std::shared_ptr<TDeadlined>> late;
    std::erase_if(connections_, [&](const std::weak_ptr<TDeadlined>& w) {
      const auto c = w.lock();
      if (!c) return true;
      if (c->deadline <= now) late.push_back(c);
      return false;
    });
    for (const auto& c : late) c->Expire();
  }

  boost::asio::steady_timer timer_;
  std::vector<std::weak_ptr<TDeadlined>> connections_;
};

}  // namespace ps::server
