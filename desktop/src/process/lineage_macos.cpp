/*
 * Reads a process's parent id and executable path through libproc on macOS, and bundles both
 * lookups as the system Lineage.
 */
#ifdef __APPLE__
#include <libproc.h>
#include <sys/proc_info.h>

#include "process/lineage.hpp"

namespace corvela::process {

namespace {

std::optional<pid_t> parent_of(pid_t pid) {
  proc_bsdinfo info{};
  // proc_pidinfo returns the number of bytes it filled, so anything short of a whole proc_bsdinfo
  // counts as failure.
  if (proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &info, sizeof info) != static_cast<int>(sizeof info))
    return std::nullopt;
  return static_cast<pid_t>(info.pbi_ppid);
}

std::optional<std::filesystem::path> executable_of(pid_t pid) {
  char path[PROC_PIDPATHINFO_MAXSIZE];
  // proc_pidpath returns the path length, and zero or less on failure.
  if (proc_pidpath(pid, path, sizeof path) <= 0) return std::nullopt;
  return std::filesystem::path(path);
}

}  // namespace

Lineage Lineage::system() { return {.parent = parent_of, .executable = executable_of}; }

}  // namespace corvela::process
#endif
