// Who started a process. The system's answers (lineage_linux.cpp,
// lineage_macos.cpp) are primitives; the rule built on them is neutral.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace corvela::process {

struct Lineage {
  // The parent of process `pid`; nothing when no such process runs.
  std::function<std::optional<pid_t>(pid_t)> parent;
  // The file process `pid` runs; nothing when the system does not tell us.
  std::function<std::optional<std::filesystem::path>(pid_t)> executable;

  static Lineage system();
};

// The parent of `pid` when that parent runs this very program (the same
// executable file name: an installed copy and a build of it are one program);
// nothing when `pid` is gone or its parent is something else, such as init or
// a subreaper that took it in when its own parent died.
std::optional<pid_t> parent_running_this_program(pid_t pid, const Lineage& lineage);

}  // namespace corvela::process
