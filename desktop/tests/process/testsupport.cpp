/*
 * Implements the test helpers: loopback sockets on free ports, temporary directories that remove
 * themselves, file and script writers, and a lock-taking shell snippet. It adds a clock that
 * advances only when something sleeps on it, and /proc-based checks of whether a process or group
 * still runs. eventually() is the shared polling loop the tests use to wait for child processes.
 */
#include "testsupport.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace corvela::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

LoopbackPort::LoopbackPort(bool listening) : socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed address leaves the port at 0, so the kernel picks a free one and getsockname reads
  // back which.
  if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("bind on 127.0.0.1 failed");
  socklen_t length = sizeof address;
  ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length);
  // sin_port is in network byte order.
  number = ntohs(address.sin_port);
  // Backlog of 16; when not listening, connections to the bound port are refused.
  if (listening && ::listen(socket.get(), 16) != 0) throw std::runtime_error("listen on 127.0.0.1 failed");
}

TempDir::TempDir() {
  // mkdtemp replaces the trailing XXXXXX in place, so the pattern string becomes the created path.
  std::string pattern = (fs::temp_directory_path() / "corvela-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  // canonical resolves symlinks in the temp path, so paths built from it match what children
  // print, e.g. pwd.
  path_ = fs::canonical(pattern);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Gives the owner full rights on the top directory again before removing the tree; failures land
  // in ignored, so the destructor never throws.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

void write_file(const fs::path& path, std::string_view content) {
  // Parent folders are created, so a path like dir / "bin/tool" works without a separate mkdir.
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("could not write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  // A missing file gives an empty string, which the polling callers treat as not yet written.
  content << in.rdbuf();
  return content.str();
}

void write_script(const fs::path& path, std::string_view body) {
  write_file(path, "#!/bin/sh\n" + std::string(body));
  // Mode 0755.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

int mode(const fs::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

std::string take_launcher_lock(const fs::path& data_dir) {
  const auto lock = "'" + (data_dir / "launcher.lock").string() + "'";
  // exec 9>> opens the lock file on descriptor 9 without truncating it. flock -n fails at once
  // while another process holds the lock. The pid is then written through a new redirection.
  return "exec 9>>" + lock + "\n/usr/bin/flock -n 9 || exit 1\necho $$ > " + lock + "\n";
}

process::Timing FakeClock::timing() {
  return {
      [this] { return now_; },
      [this](std::chrono::milliseconds span) {
        ++sleeps_;
        // Fake time advances by exactly the asked span; the real 1 ms sleep only yields to the
        // children.
        now_ += span;
        std::this_thread::sleep_for(1ms);
      },
  };
}

std::chrono::milliseconds FakeClock::elapsed() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - start_);
}

namespace {

// State and process group from /proc/PID/stat ("pid (comm) S ppid pgrp ...").
bool read_stat(const fs::path& stat, char& state, long& group) {
  std::ifstream in(stat);
  std::string line;
  if (!std::getline(in, line)) return false;
  // The command name may contain spaces or ')', so the last ')' is searched; the fields start two
  // characters later, after ") ".
  const auto close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(line.substr(close + 2));
  long parent;
  // The fields are state, parent pid and process group; the parent pid is read and then dropped.
  return static_cast<bool>(rest >> state >> parent >> group);
}

}  // namespace

bool group_alive(pid_t group) {
  // Non-process entries of /proc have no stat file, fail read_stat and are skipped.
  for (const auto& entry : fs::directory_iterator("/proc")) {
    char state;
    long pgrp;
    // State 'Z' is a zombie: it has exited but has not been reaped.
    if (read_stat(entry.path() / "stat", state, pgrp) && pgrp == group && state != 'Z') return true;
  }
  return false;
}

bool process_alive(pid_t pid) {
  char state;
  long group;
  return read_stat(fs::path("/proc") / std::to_string(pid) / "stat", state, group) && state != 'Z';
}

bool eventually(const std::function<bool()>& done) {
  // Polls every 20 ms for 20 s of real time, then checks once more after the deadline.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

}  // namespace corvela::testing
