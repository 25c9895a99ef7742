/*
 * Builds the service's private Python environment under data_dir + "runtime" and reuses it while
 * it matches the bundled wheel. ensure compares the interpreter and the stamp file with the
 * current wheel; on a mismatch it deletes the folder, creates a venv, installs the wheel and
 * writes the stamp last. The venv comes from uv with a found interpreter, from that interpreter's
 * venv module, or from uv fetching 3.12. Interpreters are looked up on the PATH text by name, then
 * in version-manager folders ordered by the version in each folder's name. run and probe run child
 * processes and cut a failure's output down to its last non-blank lines.
 */
#include "stack/runtime.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <optional>

#include "text/text.hpp"
#include "shellenv/shellenv.hpp"

namespace corvela::stack::runtime {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t lowest_major = 3, lowest_minor = 12;
// Tried in this order, so a versioned name is preferred to plain python3 or python when both
// qualify.
constexpr std::array interpreter_names = {"python3.14", "python3.13", "python3.12", "python3", "python"};
// Prints "major minor" with a space, e.g. "3 13" for Python 3.13, the form qualifies parses.
constexpr const char* version_query = "import sys; print('%d %d' % sys.version_info[:2])";
constexpr const char* uv_python = "3.12";
constexpr std::size_t tail_lines = 6;

constexpr const char* installing = "installing corvela — first run only, and it can take a few minutes";
constexpr const char* creating = "creating a Python environment";
constexpr const char* fetching = "no Python 3.12+ found — fetching one with uv";

// Stderr is discarded; an interpreter that cannot be started, exits non-zero or prints anything
// unparsable counts as not qualifying.
bool answers_qualifying(const fs::path& interpreter) {
  auto result = process::spawn({.program = interpreter.string(),
                                .args = {"-c", version_query},
                                .out = process::Stdio::piped(),
                                .err = process::Stdio::null()});
  if (!result) return false;
  auto done = result->wait_with_output();
  // Trimming removes the newline that print adds, which would otherwise break parsing of the minor
  // number.
  return done && done->status.success() && qualifies(text::trim(text::utf8_lossy(done->out)));
}

// The first interpreter on the PATH text that reports 3.12 or newer, then the
// first of the version managers' ones. The check runs with this process's
// environment, outside `run`.
std::optional<fs::path> choose_interpreter(std::string_view path_text, const Search& search) {
  for (const char* name : interpreter_names)
    if (auto found = shellenv::which(name, path_text); found && answers_qualifying(*found)) return found;
  for (const auto& kept : kept_interpreters(search.folders))
    if (answers_qualifying(kept)) return kept;
  return std::nullopt;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The numbers of the first "N.N[.N]" in a folder's name ("cpython-3.12.4-linux"
// gives 3, 12, 4); empty when it has none.
std::vector<std::uint32_t> version_in(std::string_view name) {
  for (std::size_t at = 0; at < name.size(); ++at) {
    // Only a digit that begins a run of digits can start a version, so a match never begins in the
    // middle of a number.
    if (!is_digit(name[at]) || (at > 0 && is_digit(name[at - 1]))) continue;
    std::vector<std::uint32_t> numbers;
    std::size_t end = at;
    // Traced on "cpython-3.12.4-linux": the '3' at index 8 gives 3, then the dot and digit
    // continue to 12, then to 4, and '-' ends the loop with {3, 12, 4}.
    while (true) {
      std::size_t digits = end;
      while (digits < name.size() && is_digit(name[digits])) ++digits;
      const auto number = text::parse_unsigned<std::uint32_t>(name.substr(end, digits - end));
      // A run that does not parse (for example one too large for 32 bits) ends the version with
      // the numbers read so far.
      if (!number) break;
      numbers.push_back(*number);
      // A dot must be followed by a digit to continue, so "3." yields just {3}.
      if (digits + 1 >= name.size() || name[digits] != '.' || !is_digit(name[digits + 1])) break;
      end = digits + 1;
    }
    // A lone number such as the 7 in "pypy-7" is passed over, and the scan goes on to look for a
    // later dotted one.
    if (numbers.size() >= 2) return numbers;
  }
  return {};
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // An unreadable or missing file gives nullopt, which never equals a stamp string.
  if (!in) return std::nullopt;
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return content;
}

// 0 on success, else the errno of the failing step.
int write_file(const fs::path& path, std::string_view content) {
  // Truncates any earlier stamp, and creates a new one readable only by the user.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    // An interrupted write is retried; a short write loops on the remainder.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return error;
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  // A failing close is reported as well, so a stamp that may not have been stored counts as an
  // error.
  return ::close(fd) == 0 ? 0 : errno;
}

std::string needs_python(const Search& search) {
  const auto version = std::to_string(lowest_major) + "." + std::to_string(lowest_minor);
  std::string where = "on your PATH";
  for (std::size_t i = 0; i < search.folders.size(); ++i)
    where += (i + 1 == search.folders.size() ? " or in " : ", in ") + text::path_text(search.folders[i]);
  return "corvela needs Python " + version + " or newer, and none was found " + where + ".\n" + search.advice;
}

}  // namespace

bool qualifies(std::string_view version) {
  // "3 12" and "4 0" qualify; "3 11" does not, and neither does "3" with no space.
  const auto space = version.find(' ');
  if (space == std::string_view::npos) return false;
  const auto major = text::parse_unsigned<std::uint32_t>(version.substr(0, space));
  const auto minor = text::parse_unsigned<std::uint32_t>(version.substr(space + 1));
  if (!major || !minor) return false;
  return *major > lowest_major || (*major == lowest_major && *minor >= lowest_minor);
}

std::vector<fs::path> version_manager_folders(const fs::path& home,
                                              const std::function<const char*(const char*)>& variable) {
  // A variable counts only when it is set, non-empty and an absolute path; otherwise the default
  // under home is used.
  const auto set = [&](const char* name) -> std::optional<fs::path> {
    const char* value = variable(name);
    if (!value || !*value || !fs::path(value).is_absolute()) return std::nullopt;
    return fs::path(value);
  };
  const auto pyenv = set("PYENV_ROOT").value_or(home / ".pyenv") / "versions";
  // UV_PYTHON_INSTALL_DIR wins over XDG_DATA_HOME, which is consulted only when the former does
  // not count.
  auto uv = set("UV_PYTHON_INSTALL_DIR");
  if (!uv) uv = set("XDG_DATA_HOME").value_or(home / ".local/share") / "uv/python";
  return {pyenv, *uv};
}

std::vector<fs::path> kept_interpreters(const std::vector<fs::path>& folders) {
  struct Kept {
    std::vector<std::uint32_t> version;
    std::string name;
    fs::path interpreter;
  };
  std::vector<Kept> kept;
  for (const auto& folder : folders) {
    std::error_code error;
    // A folder that cannot be listed contributes nothing, and the first listing error ends that
    // folder.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      auto interpreter = it->path() / "bin/python3";
      std::error_code ignored;
      // Only entries holding a regular bin/python3 (symlinks are followed) are kept.
      if (!fs::is_regular_file(interpreter, ignored)) continue;
      auto name = text::path_text(it->path().filename());
      kept.push_back({version_in(name), std::move(name), std::move(interpreter)});
    }
  }
  // Newest first; among equal versions (or none), by name, for a stable order.
  std::ranges::stable_sort(kept, [](const Kept& a, const Kept& b) {
    // Vectors compare element by element: {3, 13} > {3, 12, 4} > {3, 12}, and an empty version
    // sorts after any non-empty one.
    if (a.version != b.version) return a.version > b.version;
    return a.name < b.name;
  });
  std::vector<fs::path> out;
  for (auto& entry : kept) out.push_back(std::move(entry.interpreter));
  return out;
}

std::string stamp(const fs::path& wheel) {
  struct stat info;
  // A wheel that cannot be stat'ed is recorded with size 0; a stamp reads like "name.whl 1024\n".
  const auto size = ::stat(wheel.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  return text::path_text(wheel.filename()) + " " + std::to_string(size) + "\n";
}

std::expected<fs::path, std::string> ensure(const paths::Layout& layout, std::string_view path_text,
                                            const Progress& progress, process::ChildGroups* started,
                                            const Search& search) {
  auto wheel = layout.wheel();
  // A missing or empty wheel folder fails the start before the runtime is touched.
  if (!wheel) return std::unexpected(wheel.error());

  const auto runtime = layout.data_dir / "runtime";
  const auto python = runtime / "bin/python3";
  const auto stamp_file = runtime / ".installed-from";
  const auto expected_stamp = stamp(*wheel);

  std::error_code ignored;
  // Both the interpreter and a matching stamp are required; a changed wheel name or size forces a
  // rebuild.
  if (fs::is_regular_file(python, ignored) && read_file(stamp_file) == expected_stamp) return python;

  progress(installing);
  // The whole earlier environment goes, so nothing from another wheel or interpreter is reused;
  // removal errors are ignored and surface later, if at all, through the venv step.
  fs::remove_all(runtime, ignored);

  // Each step in a process group of its own, recorded in `started`, so that
  // a quit meanwhile ends it with everything it started.
  const auto step = [&](const fs::path& program, std::vector<std::string> args) {
    return run({.program = program.string(), .args = std::move(args), .groups = started}, path_text);
  };
  const auto uv = shellenv::which("uv", path_text);
  const auto interpreter = choose_interpreter(path_text, search);
  std::expected<void, std::string> created;
  // A found interpreter is preferred to fetching one; uv is used for creation whenever it is on
  // the PATH.
  if (interpreter && uv) {
    progress(creating);
    created = step(*uv, {"venv", runtime.string(), "--python", interpreter->string()});
  } else if (interpreter) {
    progress(creating);
    created = step(*interpreter, {"-m", "venv", runtime.string()});
  } else if (uv) {
    progress(fetching);
    created = step(*uv, {"venv", runtime.string(), "--python", uv_python});
  } else {
    return std::unexpected(needs_python(search));
  }
  if (!created) return std::unexpected(created.error());

  const auto uv_now = shellenv::which("uv", path_text);
  // When uv is on the PATH it installs into the environment's interpreter; otherwise the
  // environment's own pip installs the wheel.
  const auto installed = uv_now ? step(*uv_now, {"pip", "install", "--python", python.string(), wheel->string()})
                                : step(python, {"-m", "pip", "install", wheel->string()});
  if (!installed) return std::unexpected(installed.error());

  // Written last: a build that failed half-way leaves no stamp and is redone.
  if (int error = write_file(stamp_file, expected_stamp))
    return std::unexpected("could not write " + text::path_text(stamp_file) + ": " + text::io_error(error));
  return python;
}

std::expected<void, std::string> run(process::Command command, std::string_view path_text) {
  // PATH is added after the command's own variables, and the provisioning tools find their helpers
  // through it.
  command.env.emplace_back("PATH", std::string(path_text));
  const auto program = text::quote(text::utf8_lossy(command.program));
  auto result = process::output(std::move(command));
  if (!result) return std::unexpected(program + " could not be started: " + text::io_error(result.error()));
  if (result->status.success()) return {};
  auto output = text::utf8_lossy(result->err);
  // Stderr is reported when it has text; a tool that only writes to stdout is reported from
  // stdout.
  if (text::is_blank(output)) output = text::utf8_lossy(result->out);
  return std::unexpected(program + " failed: " + tail(output));
}

std::string tail(std::string_view output) {
  std::vector<std::string_view> kept;
  for (auto line : text::lines(output))
    if (!text::is_blank(line)) kept.push_back(line);
  // With eight non-blank lines, the first two are dropped; blank lines are removed before
  // counting.
  const auto first = kept.size() > tail_lines ? kept.size() - tail_lines : 0;
  std::string joined;
  for (auto i = first; i < kept.size(); ++i) {
    if (i > first) joined += '\n';
    joined += kept[i];
  }
  return joined;
}

std::expected<std::string, std::string> probe(const fs::path& python, const process::EnvPairs& env,
                                              std::string_view source) {
  auto result = process::output({.program = python.string(), .args = {"-c", std::string(source)}, .env = env});
  if (!result) return std::unexpected(text::path_text(python) + ": " + text::io_error(result.error()));
  // Only stderr is shown on failure; stdout is dropped.
  if (!result->status.success()) return std::unexpected(tail(text::utf8_lossy(result->err)));
  return std::string(text::trim(text::utf8_lossy(result->out)));
}

}  // namespace corvela::stack::runtime
