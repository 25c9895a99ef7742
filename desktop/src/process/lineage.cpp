#include "process/lineage.hpp"

#include <unistd.h>

namespace corvela::process {

std::optional<pid_t> parent_running_this_program(pid_t pid, const Lineage& lineage) {
  const auto parent = lineage.parent(pid);
  if (!parent || *parent <= 1) return std::nullopt;
  const auto ours = lineage.executable(::getpid());
  const auto theirs = lineage.executable(*parent);
  // What cannot be read is no program of ours: one started by this user can be.
  if (!ours || !theirs || ours->filename() != theirs->filename()) return std::nullopt;
  return parent;
}

}  // namespace corvela::process
