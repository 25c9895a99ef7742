/*
 * Finds the PATH set up by the user's login shell. The shell runs interactively as a login shell
 * and prints $PATH between two markers; its output is drained while try_wait polls against an 8
 * second deadline, then the text between the markers is extracted. which scans a colon-separated
 * PATH text for an executable regular file.
 */
#include "shellenv/shellenv.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>

#include "process/process.hpp"
#include "text/text.hpp"

namespace corvela::shellenv {

namespace {

using namespace std::chrono_literals;

// The markers separate the PATH from anything the start-up files print.
constexpr std::string_view begin_marker = "__corvela_path_begin__";
constexpr std::string_view end_marker = "__corvela_path_end__";
constexpr auto poll_interval = 50ms;
constexpr auto give_up_after = 8s;

}  // namespace

std::optional<std::string> login_path() {
  const char* shell = std::getenv("SHELL");
  // An unset or non-UTF-8 SHELL falls back to /bin/zsh.
  if (!shell || !text::is_utf8(shell)) return login_path("/bin/zsh", process::Timing::system());
  return login_path(shell, process::Timing::system());
}

std::optional<std::string> login_path(const std::string& shell, const process::Timing& timing) {
  process::Command command{
      .program = shell,
      .args = {"-ilc", "printf '" + std::string(begin_marker) + "%s" + std::string(end_marker) + "' \"$PATH\""},
      .out = process::Stdio::piped(),
  };
  auto child = process::spawn(command);
  if (!child) return std::nullopt;
  const auto started = timing.now();

  // The pipe is emptied while waiting, so start-up files that print more than
  // a pipe holds cannot stall the shell until the deadline.
  std::string out, err;
  while (true) {
    auto status = child->try_wait();
    // A failed wait or a shell still running after the deadline gets SIGKILL; the shell leads no
    // group of its own, so only it is signalled.
    if (!status || (!*status && timing.now() - started >= give_up_after)) {
      child->kill(SIGKILL);
      return std::nullopt;
    }
    if (!child->read_available(out, err)) return std::nullopt;
    // The pipe was read once more after the exit was seen, before leaving the loop.
    if (*status) break;
    timing.sleep(poll_interval);
  }
  // What the shell wrote is all in the pipe by now; a background process it
  // left holding the pipe is not waited for.
  if (!child->read_available(out, err)) return std::nullopt;
  return path_from_output(out);
}

std::optional<std::string> path_from_output(std::string_view output) {
  if (!text::is_utf8(output)) return std::nullopt;
  const auto begin = output.find(begin_marker);
  if (begin == std::string_view::npos) return std::nullopt;
  // Only the first begin marker counts, and the end marker is searched after it.
  output.remove_prefix(begin + begin_marker.size());
  const auto end = output.find(end_marker);
  if (end == std::string_view::npos) return std::nullopt;
  const auto path = text::trim(output.substr(0, end));
  if (path.empty()) return std::nullopt;
  return std::string(path);
}

std::optional<std::filesystem::path> which(std::string_view name, std::string_view path_text) {
  while (true) {
    const auto end = path_text.find(':');
    const auto entry = path_text.substr(0, end);
    // Empty entries are skipped, unlike in process spawning, where they mean the current
    // directory.
    if (!entry.empty()) {
      auto candidate = std::filesystem::path(entry) / name;
      struct stat info;
      // 0111 accepts any of the owner, group or other execute bits.
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111))
        return candidate;
    }
    if (end == std::string_view::npos) return std::nullopt;
    path_text.remove_prefix(end + 1);
  }
}

}  // namespace corvela::shellenv
