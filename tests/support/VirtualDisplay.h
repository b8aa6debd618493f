#pragma once
// A virtual X server (Xvfb) on a display number nobody uses, optionally with a window
// manager, for the few tests that only a real window system shows: window activation,
// minimize and restore, the menu bar taking the focus. Start it before the QApplication
// (the processes are spawned directly, without Qt) and point Qt at it with Use(); when
// Xvfb cannot run, Reason() says why and the tests skip.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace pstest {

class TVirtualDisplay {
 public:
  TVirtualDisplay() = default;
  TVirtualDisplay(const TVirtualDisplay&) = delete;
  TVirtualDisplay& operator=(const TVirtualDisplay&) = delete;
  ~TVirtualDisplay() { Stop(); }

  // Starts Xvfb on the first free display from 91 on; true once it accepts clients. The
  // server itself says so (-displayfd): a socket that merely appears may be that of another
  // test's server that took the number first, whose display this one would then share.
  bool Start() {
    const std::string xvfb = Find("Xvfb");
    if (xvfb.empty()) {
      reason_ = "Xvfb is not installed (scripts/install-deps.sh installs it)";
      return false;
    }
    for (int n = 91; n < 191; ++n) {
      // Another helper's server, or the lock it left: not ours to take.
      if (Exists("/tmp/.X" + std::to_string(n) + "-lock") ||
          Exists("/tmp/.X11-unix/X" + std::to_string(n)))
        continue;
      int ready[2];
      if (pipe2(ready, O_CLOEXEC) != 0) {
        reason_ = "no pipe for Xvfb";
        return false;
      }
      const std::string display = ":" + std::to_string(n);
      const pid_t pid = Spawn(
          {xvfb, display, "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
          {}, ready[1]);
      close(ready[1]);
      if (pid <= 0) {
        close(ready[0]);
        reason_ = "Xvfb could not be started";
        return false;
      }
      // The number comes once the server accepts clients; the pipe closes without it when
      // the server gives up because someone else holds n.
      const bool up = !ReadLine(ready[0], std::chrono::seconds(60)).empty();
      close(ready[0]);
      if (!up) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) continue;
        Kill(pid);
        reason_ = "Xvfb did not open its display within 60 s";
        return false;
      }
      server_ = pid;
      display_ = display;
      return true;
    }
    reason_ = "no free X display number";
    return false;
  }

  // Starts the window manager (openbox) on the display and waits until it manages windows:
  // on its way up it takes the focus from every window there, once.
  bool StartWindowManager() {
    const std::string openbox = Find("openbox");
    if (openbox.empty() || server_ <= 0) return false;
    wm_ = Spawn({openbox, "--sm-disable"}, display_);
    if (wm_ > 0 && !WaitUntilManaging(std::chrono::seconds(60))) {
      Kill(wm_);
      wm_ = 0;
    }
    return wm_ > 0;
  }

  // Points Qt (created after this call) at the display.
  void Use() const {
    setenv("DISPLAY", display_.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  }

  void Stop() {
    Kill(wm_);
    Kill(server_);
    wm_ = server_ = 0;
  }

  bool Running() const { return server_ > 0; }
  bool HasWindowManager() const { return wm_ > 0; }
  const std::string& Display() const { return display_; }
  const std::string& Reason() const { return reason_; }

 private:
  static bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
  }
  static std::string Find(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
      size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      const std::string candidate = dirs.substr(start, end - start) + "/" + program;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
      start = end + 1;
    }
    return {};
  }
  // A line from fd (without its newline); nothing when fd closes or time runs out first.
  static std::string ReadLine(int fd, std::chrono::seconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    std::string line;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, int(left.count())) <= 0) continue;
      char c;
      const ssize_t got = read(fd, &c, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return {};
      if (c == '\n') return line;
      line += c;
    }
  }
  // Maps a window of its own and waits until the window manager has framed it, which it
  // does only once it has finished starting.
  bool WaitUntilManaging(std::chrono::seconds within) {
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    bool framed = false;
    if (!xcb_connection_has_error(c)) {
      const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
      const xcb_window_t probe = xcb_generate_id(c);
      const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
      xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 10, 10, 0,
                        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK,
                        &events);
      xcb_map_window(c, probe);
      xcb_flush(c);
      const auto deadline = std::chrono::steady_clock::now() + within;
      while (!framed && std::chrono::steady_clock::now() < deadline &&
             !xcb_connection_has_error(c)) {
        if (waitpid(wm_, nullptr, WNOHANG) == wm_) {
          wm_ = 0;  // it gave up (another manager on the display)
          break;
        }
        xcb_generic_event_t* e = xcb_poll_for_event(c);
        if (!e) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          continue;
        }
        framed = (e->response_type & 0x7f) == XCB_REPARENT_NOTIFY;
        free(e);
      }
      xcb_destroy_window(c, probe);
      xcb_flush(c);
    }
    xcb_disconnect(c);
    return framed;
  }
  // The program's output goes nowhere (it would hold the test's own pipes open after the
  // test ends); passFd, when given, becomes its descriptor 3.
  static pid_t Spawn(const std::vector<std::string>& args, const std::string& display = {},
                     int passFd = -1) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.emplace_back(*e);
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    if (passFd >= 0) posix_spawn_file_actions_adddup2(&files, passFd, 3);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0].c_str(), &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    return rc == 0 ? pid : 0;
  }
  static void Kill(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 250; ++i) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }

  pid_t server_ = 0;
  pid_t wm_ = 0;
  std::string display_;
  std::string reason_;
};

}  // namespace pstest
