#pragma once
// A virtual X server (Xvfb) on a display number nobody uses, optionally with a window
// manager, for the few tests that only a real window system shows: window activation,
// minimize and restore, the menu bar taking the focus. Start it before the QApplication
// (the processes are spawned directly, without Qt) and point Qt at it with Use(); when
// Xvfb cannot run, Reason() says why and the tests skip.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

  // Starts Xvfb on the first free display from 91 on; true once it accepts clients.
  bool Start() {
    const std::string xvfb = Find("Xvfb");
    if (xvfb.empty()) {
      reason_ = "Xvfb is not installed (scripts/install-deps.sh installs it)";
      return false;
    }
    for (int n = 91; n < 191; ++n) {
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      // Another helper's server, or the lock it left: not ours to take.
      if (Exists("/tmp/.X" + std::to_string(n) + "-lock") || Exists(socket)) continue;
      const std::string display = ":" + std::to_string(n);
      const pid_t pid = Spawn({xvfb, display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
      if (pid <= 0) {
        reason_ = "Xvfb could not be started";
        return false;
      }
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      bool exited = false;
      while (!Exists(socket) && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
          exited = true;  // lost the race for n to someone else
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (exited) continue;
      if (!Exists(socket)) {
        Kill(pid);
        reason_ = "Xvfb did not open its display";
        return false;
      }
      server_ = pid;
      display_ = display;
      return true;
    }
    reason_ = "no free X display number";
    return false;
  }

  // Starts the window manager (openbox) on the display; false when it is not installed.
  bool StartWindowManager() {
    const std::string openbox = Find("openbox");
    if (openbox.empty() || server_ <= 0) return false;
    wm_ = Spawn({openbox, "--sm-disable"}, display_);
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
  static pid_t Spawn(const std::vector<std::string>& args, const std::string& display = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.emplace_back(*e);
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // Their output would hold the test's own pipes open after it ends.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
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
