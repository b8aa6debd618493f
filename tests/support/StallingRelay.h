#pragma once
// A loopback relay in front of the real application server: what a slow or broken office
// link does to the screen's calls. It passes bytes both ways until told to hold the requests
// (the server gets nothing; a request whose client gives up is dropped, never sent late), to
// hold the replies (the server has done the work; the clerk sees nothing), or to drop the
// connection of a request that names a method: only those requests (DropOnly), or that one
// and every one after it, as a server going down at that step (DropFrom).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pstest {

class TStallingRelay {
 public:
  explicit TStallingRelay(int upstreamPort) : upstream_(upstreamPort) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(0);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 16);
    socklen_t n = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    accepter_ = std::thread([this] { Accept(); });
  }
  ~TStallingRelay() {
    stop_ = true;
    ::shutdown(listen_, SHUT_RDWR);
    ::close(listen_);
    accepter_.join();
    std::lock_guard lock(mutex_);
    for (std::thread& t : links_) t.join();
  }
  TStallingRelay(const TStallingRelay&) = delete;
  TStallingRelay& operator=(const TStallingRelay&) = delete;

  int port() const { return port_; }
  void HoldRequests(bool hold) { holdRequests_ = hold; }
  void HoldReplies(bool hold) { holdReplies_ = hold; }
  // method is the name without the server object ("GetTotaisMes").
  void DropOnly(const std::string& method) { Drop(method, false); }
  void DropFrom(const std::string& method) { Drop(method, true); }
  // Everything passes again.
  void Restore() {
    std::lock_guard lock(mutex_);
    dropMethod_.clear();
    down_ = false;
    holdRequests_ = holdReplies_ = false;
  }

 private:
  static sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }

  void Drop(const std::string& method, bool from) {
    std::lock_guard lock(mutex_);
    dropMethod_ = "rdmPrevSaida." + method + "\"";
    dropFrom_ = from;
  }

  // True when a request holding text must not reach the server.
  bool Dropped(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (down_) return true;
    if (dropMethod_.empty() || text.find(dropMethod_) == std::string::npos) return false;
    if (dropFrom_) down_ = true;
    return true;
  }

  void Accept() {
    while (!stop_) {
      const int client = ::accept(listen_, nullptr, nullptr);
      if (client < 0) return;
      std::lock_guard lock(mutex_);
      links_.emplace_back([this, client] { Link(client); });
    }
  }

  // One client connection and its own connection to the server.
  void Link(int client) {
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(upstream_);
    const int one = 1;
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(client);
      ::close(server);
      return;
    }
    std::string request, reply;  // read and not yet passed on
    std::string seen;            // the current request as far as it has come
    bool clientOpen = true;
    while (!stop_) {
      if (down_) break;
      pollfd fds[2] = {{client, short(clientOpen ? POLLIN : 0), 0}, {server, POLLIN, 0}};
      if (::poll(fds, 2, 20) < 0) break;
      char buf[65536];
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = ::recv(client, buf, sizeof buf, 0);
        if (n <= 0) break;  // the client gave up: what it sent goes nowhere
        request.append(buf, size_t(n));
        seen.append(buf, size_t(n));
        if (Dropped(seen)) break;
      }
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = ::recv(server, buf, sizeof buf, 0);
        if (n <= 0) break;
        reply.append(buf, size_t(n));
        seen.clear();  // a reply came: the next bytes are a new request
      }
      if (!holdRequests_ && !request.empty()) {
        ::send(server, request.data(), request.size(), MSG_NOSIGNAL);
        request.clear();
      }
      if (!holdReplies_ && !reply.empty()) {
        ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        reply.clear();
      }
    }
    ::close(client);
    ::close(server);
  }

  const int upstream_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> holdRequests_{false}, holdReplies_{false}, down_{false};
  std::mutex mutex_;
  std::string dropMethod_;
  bool dropFrom_ = false;
  std::vector<std::thread> links_;
  std::thread accepter_;
};

}  // namespace pstest
