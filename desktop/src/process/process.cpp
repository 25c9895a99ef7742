/*
 * Starts child processes and manages them afterwards. spawn builds the environment, finds the
 * program, prepares descriptors for standard input, output and error, then forks. The child resets
 * signal state, moves the descriptors onto 0 to 2 and execs, and reports a failed exec as an errno
 * through a close-on-exec pipe. Child owns the pid and the parent's pipe ends, reaps once and
 * keeps the status. ChildGroups shares one mutex with spawn, so stop_all either refuses a start or
 * finds its leader, and stop_groups sends SIGTERM, then SIGKILL after the grace period.
 */
#include "process/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <map>
#include <string_view>

extern char** environ;

namespace corvela::process {

namespace {

// Must run right after the failing call, before anything else can overwrite errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

// A descriptor at 3 or above, so that placing it on 0, 1 or 2 in the child
// can never overwrite another one the child still needs.
std::expected<UniqueFd, std::error_code> above_stdio(UniqueFd fd) {
  // Example: if stdout was closed and pipe2 returned 1, F_DUPFD_CLOEXEC gives the lowest free
  // descriptor from 3, and the original 1 closes when the parameter is destroyed. Without this, in
  // the child dup2(in_fd, 0) could overwrite an out_fd that is itself 0 before it reaches 1.
  if (fd.get() > 2) return fd;
  const int moved = fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return std::unexpected(last_error());
  return UniqueFd(moved);
}

std::expected<UniqueFd, std::error_code> open_null(int flags) {
  // Close-on-exec keeps the parent's copy out of other children; dup2 in the child makes a copy on
  // 0 to 2 that does not have the flag.
  const int fd = ::open("/dev/null", flags | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  return above_stdio(UniqueFd(fd));
}

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// Only the write end is moved above stdio, because it is the one a child places on 1 or 2 or
// writes its exec report to; the read end stays in the parent.
std::expected<Pipe, std::error_code> make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(last_error());
  Pipe pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
  auto write = above_stdio(std::move(pipe.write));
  if (!write) return std::unexpected(write.error());
  pipe.write = std::move(*write);
  return pipe;
}

// The child's end of one standard stream, and the parent's end of its pipe.
struct Stream {
  UniqueFd child;
  UniqueFd parent;
};

// null gives the child /dev/null for writing; piped gives the child the write end and the parent a
// non-blocking read end; fd duplicates the caller's descriptor to 3 or above, so the caller still
// owns and closes its own.
std::expected<Stream, std::error_code> prepare(const Stdio& stdio) {
  switch (stdio.kind) {
    case Stdio::Kind::null: {
      auto fd = open_null(O_WRONLY);
      if (!fd) return std::unexpected(fd.error());
      return Stream{std::move(*fd), {}};
    }
    case Stdio::Kind::piped: {
      auto pipe = make_pipe();
      if (!pipe) return std::unexpected(pipe.error());
      // Only the parent's end reads without blocking; the child's end keeps
      // ordinary blocking writes.
      const int flags = fcntl(pipe->read.get(), F_GETFL);
      // O_NONBLOCK belongs to the open file description, so setting it on the read end leaves the
      // write end's description blocking.
      if (flags < 0 || fcntl(pipe->read.get(), F_SETFL, flags | O_NONBLOCK) < 0)
        return std::unexpected(last_error());
      return Stream{std::move(pipe->write), std::move(pipe->read)};
    }
    case Stdio::Kind::fd: {
      const int fd = fcntl(stdio.fd, F_DUPFD_CLOEXEC, 3);
      if (fd < 0) return std::unexpected(last_error());
      return Stream{UniqueFd(fd), {}};
    }
  }
  // Reached only for a kind value outside the enumerators.
  return std::unexpected(std::make_error_code(std::errc::invalid_argument));
}

// The first entry for a name in environ wins and later duplicates are dropped; an entry without
// '=' uses its whole text as the name. Overrides replace in place or append. Example: environ
// PATH=/a, PATH=/b with override PATH=/c gives one PATH=/c at PATH's first position.
std::vector<std::string> build_environment(const EnvPairs& overrides) {
  std::vector<std::string> entries;
  std::map<std::string, std::size_t, std::less<>> index;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    const auto name = text.substr(0, text.find('='));
    if (index.contains(name)) continue;
    index.emplace(std::string(name), entries.size());
    entries.emplace_back(text);
  }
  for (const auto& [name, value] : overrides) {
    auto entry = name + "=" + value;
    if (auto found = index.find(name); found != index.end()) {
      entries[found->second] = std::move(entry);
    } else {
      index.emplace(name, entries.size());
      entries.push_back(std::move(entry));
    }
  }
  return entries;
}

std::string_view env_value(const std::vector<std::string>& entries, std::string_view name) {
  for (const auto& entry : entries) {
    // The '=' check keeps "PATH" from matching "PATHX=..."; a missing name gives an empty view.
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
      return std::string_view(entry).substr(name.size() + 1);
  }
  return {};
}

bool executable_file(const std::string& path) {
  struct stat info;
  // stat follows symbolic links, and access checks execute permission for the real user id.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A bare name is looked up on the PATH the child will have.
std::expected<std::string, std::error_code> locate(const std::string& program,
                                                   const std::vector<std::string>& environment) {
  // A name with a slash is returned unchecked and execve reports its errors. An empty PATH entry
  // means the current directory, and a missing PATH is one empty entry: "/usr/bin:" tries
  // "/usr/bin/prog", then "./prog".
  if (program.empty()) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  if (program.find('/') != std::string::npos) return program;
  std::string_view path = env_value(environment, "PATH");
  while (true) {
    const auto end = path.find(':');
    std::string dir(path.substr(0, end));
    auto candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (executable_file(candidate)) return candidate;
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
}

// The pointers point into the strings' buffers, so the strings must outlive them and stay
// unmodified; the final null terminates the array for execve.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Appends what fd holds now; false once it reached its end.
std::expected<bool, std::error_code> drain(int fd, std::string& into) {
  std::array<char, 16384> buffer;
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      into.append(buffer.data(), static_cast<std::size_t>(n));
    } else if (n == 0) {
      return false;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return true;
    } else {
      return std::unexpected(last_error());
    }
  }
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() { reset(); }

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// A signal leaves code() empty, and an empty optional is not equal to 0, so only a normal exit
// with 0 succeeds.
bool ExitStatus::success() const { return code() == 0; }

std::optional<int> ExitStatus::code() const {
  if (WIFEXITED(raw_)) return WEXITSTATUS(raw_);
  return std::nullopt;
}

std::optional<int> ExitStatus::signal() const {
  if (WIFSIGNALED(raw_)) return WTERMSIG(raw_);
  return std::nullopt;
}

bool ExitStatus::core_dumped() const { return WIFSIGNALED(raw_) && WCOREDUMP(raw_); }

namespace {

const char* signal_name(int number) {
  switch (number) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    case SIGILL: return "SIGILL";
    case SIGTRAP: return "SIGTRAP";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGKILL: return "SIGKILL";
    case SIGUSR1: return "SIGUSR1";
    case SIGSEGV: return "SIGSEGV";
    case SIGUSR2: return "SIGUSR2";
    case SIGPIPE: return "SIGPIPE";
    case SIGALRM: return "SIGALRM";
    case SIGTERM: return "SIGTERM";
    case SIGCHLD: return "SIGCHLD";
    case SIGCONT: return "SIGCONT";
    case SIGSTOP: return "SIGSTOP";
    case SIGTSTP: return "SIGTSTP";
    case SIGTTIN: return "SIGTTIN";
    case SIGTTOU: return "SIGTTOU";
    case SIGURG: return "SIGURG";
    case SIGXCPU: return "SIGXCPU";
    case SIGXFSZ: return "SIGXFSZ";
    case SIGVTALRM: return "SIGVTALRM";
    case SIGPROF: return "SIGPROF";
    case SIGWINCH: return "SIGWINCH";
    case SIGIO: return "SIGIO";
    case SIGSYS: return "SIGSYS";
#ifdef SIGSTKFLT
    case SIGSTKFLT: return "SIGSTKFLT";
#endif
#ifdef SIGPWR
    case SIGPWR: return "SIGPWR";
#endif
#ifdef SIGEMT
    case SIGEMT: return "SIGEMT";
#endif
#ifdef SIGINFO
    case SIGINFO: return "SIGINFO";
#endif
    default: return nullptr;
  }
}

}  // namespace

std::string ExitStatus::describe() const {
  if (auto exit = code()) return "exit status: " + std::to_string(*exit);
  if (auto number = signal()) {
    std::string text = "signal: " + std::to_string(*number);
    if (const char* name = signal_name(*number)) text += std::string(" (") + name + ")";
    if (core_dumped()) text += " (core dumped)";
    return text;
  }
  // Shown raw when neither WIFEXITED nor WIFSIGNALED matches.
  return "wait status: " + std::to_string(raw_);
}

// WNOHANG makes waitpid return 0 while the child still runs; once reaped, the cached status is
// returned and waitpid is not called again.
std::expected<std::optional<ExitStatus>, std::error_code> Child::try_wait() {
  if (status_) return status_;
  int raw = 0;
  pid_t reaped;
  do {
    reaped = ::waitpid(pid_, &raw, WNOHANG);
  } while (reaped < 0 && errno == EINTR);
  if (reaped < 0) return std::unexpected(last_error());
  if (reaped == 0) return std::nullopt;
  this->reaped(raw);
  return status_;
}

std::expected<ExitStatus, std::error_code> Child::wait() {
  if (status_) return *status_;
  int raw = 0;
  pid_t reaped;
  do {
    reaped = ::waitpid(pid_, &raw, 0);
  } while (reaped < 0 && errno == EINTR);
  if (reaped < 0) return std::unexpected(last_error());
  this->reaped(raw);
  return *status_;
}

// Removing the pid under the groups' mutex keeps stop_all from signalling a group whose id may now
// be reused.
void Child::reaped(int raw) {
  status_ = ExitStatus(raw);
  // Its process id is free for reuse now: nobody may signal it any more.
  if (groups_) groups_->forget(pid_);
}

std::expected<void, std::error_code> Child::read_available(std::string& out, std::string& err) {
  for (auto [fd, into] : {std::pair{&out_, &out}, std::pair{&err_, &err}}) {
    if (!*fd) continue;
    auto open = drain(fd->get(), *into);
    if (!open) return std::unexpected(open.error());
    // Closing the pipe at end of file makes later calls skip it and ends the loop in
    // wait_with_output.
    if (!*open) fd->reset();
  }
  return {};
}

std::expected<Output, std::error_code> Child::wait_with_output() {
  std::string out, err;
  // poll also returns on hang-up, and after EINTR the non-blocking reads just find nothing, so
  // both cases loop again safely.
  while (out_ || err_) {
    std::array<pollfd, 2> fds{};
    nfds_t count = 0;
    for (const UniqueFd* fd : {&out_, &err_})
      if (*fd) fds[count++] = {fd->get(), POLLIN, 0};
    if (::poll(fds.data(), count, -1) < 0 && errno != EINTR) return std::unexpected(last_error());
    if (auto read = read_available(out, err); !read) return std::unexpected(read.error());
  }
  // Both pipes reached end of file, but a child that closed its streams and keeps running still
  // blocks here.
  auto status = wait();
  if (!status) return std::unexpected(status.error());
  return Output{*status, std::move(out), std::move(err)};
}

void Child::kill(int signal) const {
  // A reaped child's id may already belong to another process.
  if (!status_) ::kill(pid_, signal);
}

// A negative pid addresses the process group with id pid_, which the child leads when started with
// new_group or groups.
void Child::kill_group(int signal) const { ::kill(-pid_, signal); }

std::expected<Child, std::error_code> spawn(const Command& command) {
  auto environment = build_environment(command.env);
  auto program = locate(command.program, environment);
  if (!program) return std::unexpected(program.error());

  // argv[0] is the program as given, not the path found on PATH.
  std::vector<std::string> arguments{command.program};
  arguments.insert(arguments.end(), command.args.begin(), command.args.end());
  auto argv = pointers(arguments);
  auto envp = pointers(environment);
  // An empty string means the child keeps the parent's working directory.
  const std::string cwd = command.cwd ? command.cwd->string() : std::string();

  auto in = open_null(O_RDONLY);
  if (!in) return std::unexpected(in.error());
  auto out = prepare(command.out);
  if (!out) return std::unexpected(out.error());
  auto err = prepare(command.err);
  if (!err) return std::unexpected(err.error());
  // The child reports a failed exec through this pipe; a successful exec
  // closes it, so the parent reads its end.
  auto report = make_pipe();
  if (!report) return std::unexpected(report.error());

  // Plain integers are taken before the fork so that the child only touches ints and the prepared
  // arrays.
  const int in_fd = in->get(), out_fd = out->child.get(), err_fd = err->child.get();
  const int report_fd = report->write.get();
  // A recorded child must lead its own group, because stop_groups signals -leader.
  const bool new_group = command.new_group || command.groups;

  // Held from before the fork until the child is recorded: stop_all either
  // refuses this start or finds the child, never neither.
  std::unique_lock<std::mutex> recording;
  if (command.groups) {
    recording = std::unique_lock(command.groups->mutex_);
    // Returning here releases the lock through the unique_lock destructor.
    if (command.groups->closed_) return std::unexpected(std::make_error_code(std::errc::operation_canceled));
  }
  const pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(last_error());
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec: the parent may have
    // other threads holding locks that the child would never see released.
    sigset_t none;
    // The child inherits the forking thread's signal mask, and exec keeps it, so it is cleared for
    // the new program.
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard{};
    standard.sa_handler = SIG_DFL;
    // Ignored dispositions survive exec while handlers do not, so SIGPIPE is set back to default
    // in case the parent ignores it.
    sigaction(SIGPIPE, &standard, nullptr);
    if (new_group) setpgid(0, 0);
    int failure = 0;
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) failure = errno;
    // dup2 clears close-on-exec on 0, 1 and 2, while the sources keep it and close at exec.
    if (!failure && (dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0)) failure = errno;
    if (!failure) {
#ifdef __linux__
      // Descriptors other threads opened without close-on-exec stay here.
      close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
#endif
      execve(program->c_str(), argv.data(), envp.data());
      failure = errno;
    }
    // 127 is the exit status of a child whose exec failed; the parent reads the errno before
    // reaping it.
    [[maybe_unused]] auto written = ::write(report_fd, &failure, sizeof failure);
    _exit(127);
  }

  // Set the group from both sides so that it exists before either goes on.
  if (new_group) setpgid(pid, pid);
  if (command.groups) {
    // Recorded before unlocking, so stop_all, which takes the same mutex, sees this leader.
    command.groups->leaders_.push_back(pid);
    recording.unlock();
  }
  // The parent's copy of the write end must close first, or the read below would not see end of
  // file after a successful exec.
  report->write.reset();
  in->reset();
  out->child.reset();
  err->child.reset();

  int failure = 0;
  std::size_t got = 0;
  // End of file means exec succeeded; only a whole int read counts as a failure report.
  while (got < sizeof failure) {
    const ssize_t n = ::read(report->read.get(), reinterpret_cast<char*>(&failure) + got, sizeof failure - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  // The failed child is reaped here so that no zombie remains, and its errno, such as ENOENT,
  // becomes the error.
  if (got == sizeof failure) {
    int raw;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    if (command.groups) command.groups->forget(pid);
    return std::unexpected(std::error_code(failure, std::generic_category()));
  }
  return Child(pid, std::move(out->parent), std::move(err->parent), command.groups);
}

namespace {

// Whether the leader has exited, seen without reaping it; one that its owner
// reaped meanwhile (no such child any more) has exited too.
bool exited(pid_t leader) {
  // With WNOHANG and a running leader waitid returns 0 and leaves si_pid 0; WNOWAIT keeps an
  // exited leader waitable for its owner.
  siginfo_t info{};
  while (true) {
    if (::waitid(P_PID, static_cast<id_t>(leader), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
      return info.si_pid == leader;
    // Any error other than EINTR, such as no child left by that id, counts as exited.
    if (errno != EINTR) return true;
  }
}

void wait_exited(pid_t leader) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(leader), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
}

}  // namespace

// Example with grace 3000 ms and interval 100 ms: SIGTERM to every group, a check every 100 ms
// until all leaders exited or 3 s passed, then SIGKILL to each remaining group and a blocking wait
// for its leader. Only the leaders' exits are looked at.
void stop_groups(const std::vector<pid_t>& leaders, const StopPolicy& policy, const Timing& timing) {
  for (const pid_t leader : leaders) ::kill(-leader, SIGTERM);
  std::vector<pid_t> running = leaders;
  const auto deadline = timing.now() + policy.grace;
  while (true) {
    std::erase_if(running, exited);
    if (running.empty() || timing.now() >= deadline) break;
    timing.sleep(policy.interval);
  }
  for (const pid_t leader : running) {
    ::kill(-leader, SIGKILL);
    wait_exited(leader);
  }
}

void ChildGroups::stop_all(const StopPolicy& policy, const Timing& timing) {
  std::vector<pid_t> leaders;
  {
    // Setting closed_ under the mutex that spawn holds across fork means every start either fails
    // with ECANCELED or already has its leader in the copy.
    std::lock_guard lock(mutex_);
    closed_ = true;
    leaders = leaders_;
  }
  // Called without the lock, so forget from a reaping thread is not blocked during the grace
  // period.
  stop_groups(leaders, policy, timing);
}

void ChildGroups::forget(pid_t leader) {
  std::lock_guard lock(mutex_);
  // std::erase removes every entry equal to leader.
  std::erase(leaders_, leader);
}

// The command is taken by value so that setting both streams to piped leaves the caller's copy
// unchanged.
std::expected<Output, std::error_code> output(Command command) {
  command.out = Stdio::piped();
  command.err = Stdio::piped();
  auto child = spawn(command);
  if (!child) return std::unexpected(child.error());
  return child->wait_with_output();
}

}  // namespace corvela::process
