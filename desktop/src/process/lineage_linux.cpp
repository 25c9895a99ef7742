#ifdef __linux__
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include "process/lineage.hpp"

namespace corvela::process {

namespace {

// The fourth field of /proc/PID/stat; the command name before it may hold
// spaces and parentheses, so the fields are counted from its closing one.
std::optional<pid_t> parent_of(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat{std::istreambuf_iterator<char>(file), {}};
  const auto end = stat.rfind(')');
  if (end == std::string::npos) return std::nullopt;
  char state = 0;
  int value = 0;
  if (std::sscanf(stat.c_str() + end + 1, " %c %d", &state, &value) != 2) return std::nullopt;
  return static_cast<pid_t>(value);
}

std::optional<std::filesystem::path> executable_of(pid_t pid) {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
  if (error) return std::nullopt;
  // A file replaced since the process started (an update) is the same program.
  constexpr std::string_view deleted = " (deleted)";
  if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
  return std::filesystem::path(path);
}

}  // namespace

Lineage Lineage::system() { return {.parent = parent_of, .executable = executable_of}; }

}  // namespace corvela::process
#endif
