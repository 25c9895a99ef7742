/*
 * Tells which launcher holds launcher.lock in a data directory. holder tries a non-blocking
 * exclusive flock: if it succeeds, nobody held it and closing the descriptor releases it;
 * EWOULDBLOCK means a holder exists, whose process id is then read from the file by
 * recorded_launcher.
 */
#include "stack/lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <string_view>

#include "process/process.hpp"
#include "text/text.hpp"

namespace corvela::stack::lock {

namespace {

// More than any process id and its line feed.
constexpr std::size_t read_limit = 64;

}  // namespace

std::filesystem::path file(const std::filesystem::path& data_dir) { return data_dir / "launcher.lock"; }

std::expected<pid_t, std::string> recorded_launcher(const std::filesystem::path& data_dir) {
  const auto path = file(data_dir);
  const auto failed = [&path](const std::string& why) {
    return std::unexpected("cannot tell which service holds " + text::path_text(path) + ": " + why);
  };
  process::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return failed(text::io_error(errno));
  std::array<char, read_limit> buffer;
  ssize_t got;
  do {
    // A single read of up to 64 bytes; a longer content fails to parse as a process id.
    got = ::read(fd.get(), buffer.data(), buffer.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) return failed(text::io_error(errno));
  std::string_view content(buffer.data(), static_cast<std::size_t>(got));
  if (content.empty()) return failed("it names no process");
  // One trailing line feed is dropped, as the launcher writes it.
  if (content.ends_with('\n')) content.remove_suffix(1);
  const auto pid = text::parse_unsigned<std::uint32_t>(content);
  // Values 0 and 1 are rejected because kill with their negatives would address this process's
  // group or every process; above INT_MAX would not fit pid_t.
  if (!pid || *pid <= 1 || *pid > INT_MAX)
    return failed(text::quote(text::utf8_lossy(content)) + " is no process id");
  return static_cast<pid_t>(*pid);
}

std::expected<std::optional<pid_t>, std::string> holder(const std::filesystem::path& data_dir) {
  const auto path = file(data_dir);
  process::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    // With no lock file, nobody can hold the lock.
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected("cannot open " + text::path_text(path) + ": " + text::io_error(errno));
  }
  int locked;
  do {
    locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) return std::nullopt;  // closing the descriptor releases it
  if (errno != EWOULDBLOCK)
    return std::unexpected("cannot lock " + text::path_text(path) + ": " + text::io_error(errno));
  return recorded_launcher(data_dir);
}

}  // namespace corvela::stack::lock
