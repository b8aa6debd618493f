// bench_floor_http: the outside floor of the server benches. A minimal keep-alive HTTP/1.1
// server on epoll that does nothing but answer: it reads a request (header and
// Content-Length body, pipelined or not) and replies 200 with a JSON content type and a
// body of the size the target asks for ("/reply/264": 264 bytes; any other target: none).
// One thread per core it may run on; the accepting thread hands connections out in turn,
// so eight callers on two threads are shared four and four. Prints
// "bench_floor_http: serving on http://127.0.0.1:PORT/" and serves until SIGTERM or SIGINT.
//
//   bench_floor_http [--port N]

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

constexpr size_t kMaxReply = 16 << 20;
constexpr size_t kMaxRequest = 4 << 20;

struct TConnection {
  std::string in;
  std::string out;
  size_t sent = 0;
};

// The reply to one request whose header is head: the status line, the headers the project's
// server sends, and the body the target asks for.
void AppendReply(std::string_view head, std::string& out) {
  size_t bytes = 0;
  const size_t sp = head.find(' ');
  if (sp != head.npos) {
    const std::string_view rest = head.substr(sp + 1);
    const std::string_view target = rest.substr(0, rest.find(' '));
    constexpr std::string_view kPrefix = "/reply/";
    if (target.substr(0, kPrefix.size()) == kPrefix)
      std::from_chars(target.data() + kPrefix.size(), target.data() + target.size(), bytes);
  }
  bytes = std::min(bytes, kMaxReply);
  char length[24];
  const auto end = std::to_chars(length, length + sizeof length, bytes).ptr;
  out +=
      "HTTP/1.1 200 OK\r\nServer: floor\r\nContent-Type: application/json; charset=utf-8\r\n"
      "Keep-Alive: timeout=60\r\nContent-Length: ";
  out.append(length, end);
  out += "\r\n\r\n";
  if (bytes > 0) {
    out += '"';
    out.append(bytes > 2 ? bytes - 2 : 0, 'x');
    if (bytes > 1) out += '"';
  }
}

// The Content-Length of a header (0 when absent), case-insensitive.
size_t ContentLength(std::string_view head) {
  size_t at = 0;
  while ((at = head.find("\r\n", at)) != head.npos) {
    at += 2;
    constexpr std::string_view kName = "content-length:";
    if (head.size() - at < kName.size()) break;
    bool same = true;
    for (size_t i = 0; i < kName.size() && same; ++i)
      same = char(std::tolower(static_cast<unsigned char>(head[at + i]))) == kName[i];
    if (!same) continue;
    size_t p = at + kName.size();
    while (p < head.size() && head[p] == ' ') ++p;
    size_t n = 0;
    std::from_chars(head.data() + p, head.data() + head.size(), n);
    return n;
  }
  return 0;
}

// Every complete request in c.in answered into c.out; false when the client sent nonsense.
bool Answer(TConnection& c) {
  size_t used = 0;
  for (;;) {
    const std::string_view rest = std::string_view(c.in).substr(used);
    const size_t headEnd = rest.find("\r\n\r\n");
    if (headEnd == rest.npos) break;
    const std::string_view head = rest.substr(0, headEnd + 2);
    const size_t body = ContentLength(head);
    if (body > kMaxRequest) return false;
    if (rest.size() < headEnd + 4 + body) break;
    AppendReply(head, c.out);
    used += headEnd + 4 + body;
  }
  c.in.erase(0, used);
  return c.in.size() <= kMaxRequest;
}

// Writes what is pending; false when the connection is gone.
bool Flush(int fd, TConnection& c) {
  while (c.sent < c.out.size()) {
    const ssize_t n = ::send(fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    c.sent += size_t(n);
  }
  c.out.clear();
  c.sent = 0;
  return true;
}

std::atomic<bool> g_stop{false};

void Worker(int epoll) {
  std::unordered_map<int, TConnection> connections;
  std::vector<char> buffer(64 << 10);
  epoll_event events[64];
  while (!g_stop.load(std::memory_order_relaxed)) {
    const int n = epoll_wait(epoll, events, 64, 200);
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      TConnection& c = connections[fd];
      bool alive = true;
      if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
        for (;;) {
          const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
          if (got > 0) {
            c.in.append(buffer.data(), size_t(got));
            if (size_t(got) < buffer.size()) break;
            continue;
          }
          if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
          alive = false;  // closed by the peer, or failed
          break;
        }
        alive = alive && Answer(c);
      }
      const bool wasPending = !c.out.empty();
      alive = alive && Flush(fd, c);
      if (!alive) {
        ::close(fd);  // also leaves the epoll set
        connections.erase(fd);
        continue;
      }
      // Waits for room to write only while a reply is still pending.
      if (wasPending || !c.out.empty()) {
        epoll_event ev{};
        ev.events = EPOLLIN | (c.out.empty() ? 0u : unsigned(EPOLLOUT));
        ev.data.fd = fd;
        epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &ev);
      }
    }
  }
  for (auto& [fd, c] : connections) ::close(fd);
}

int CoresOfThisProcess() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (a == "--help" || a == "-h") {
      std::printf(
          "bench_floor_http [--port N]: a minimal keep-alive HTTP server on 127.0.0.1;\n"
          "POST /reply/N is answered with N bytes. Serves until SIGTERM.\n");
      return 0;
    } else {
      std::fprintf(stderr, "bench_floor_http: unknown option %s (see --help)\n", argv[i]);
      return 2;
    }
  }
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 1024) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("bench_floor_http: listen");
    return 1;
  }
  std::printf("bench_floor_http: serving on http://127.0.0.1:%d/\n", ntohs(address.sin_port));
  std::fflush(stdout);

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<int> polls;
  std::vector<std::thread> workers;
  for (int i = 0; i < CoresOfThisProcess(); ++i) {
    polls.push_back(epoll_create1(EPOLL_CLOEXEC));
    workers.emplace_back(Worker, polls.back());
  }
  std::thread acceptor([&] {
    size_t next = 0;
    while (!g_stop.load()) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) continue;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.fd = fd;
      epoll_ctl(polls[next++ % polls.size()], EPOLL_CTL_ADD, fd, &ev);
    }
  });
  int sig = 0;
  sigwait(&signals, &sig);
  g_stop = true;
  ::shutdown(listener, SHUT_RDWR);  // wakes the acceptor
  acceptor.join();
  for (std::thread& t : workers) t.join();
  ::close(listener);
  return 0;
}
