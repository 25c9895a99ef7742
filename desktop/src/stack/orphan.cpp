/*
 * Stops a service launcher that still holds the data directory's lock after an earlier start. The
 * holder is looked up, refused when a running parent runs this same program, and then checked to
 * lead its own process group that is not this process's. Its group gets SIGTERM and the lock is
 * polled until release or the shared grace period, then SIGKILL and up to ten more seconds.
 */
#include "stack/orphan.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "stack/lock.hpp"
#include "stack/stack.hpp"
#include "text/text.hpp"

namespace corvela::stack {

namespace {

// SIGKILL cannot be refused; this only bounds a wait for the kernel.
constexpr std::chrono::seconds killed_deadline{10};

// True once nobody holds the lock, false when the deadline came first.
std::expected<bool, std::string> released(const std::filesystem::path& data_dir,
                                          std::chrono::steady_clock::time_point deadline,
                                          const process::Timing& timing) {
  // Each check through lock::holder briefly takes a free lock itself.
  while (true) {
    auto holder = lock::holder(data_dir);
    if (!holder) return std::unexpected(holder.error());
    if (!*holder) return true;
    if (timing.now() >= deadline) return false;
    timing.sleep(stop_policy.interval);
  }
}

}  // namespace

std::expected<void, std::string> stop_orphan(const std::filesystem::path& data_dir,
                                             const std::function<void(const std::string&)>& tell,
                                             const process::Lineage& lineage, const process::Timing& timing) {
  auto holder = lock::holder(data_dir);
  if (!holder) return std::unexpected(holder.error());
  if (!*holder) return {};
  const pid_t launcher = **holder;
  const auto service = "the corvela service (pid " + std::to_string(launcher) + ")";

  if (const auto desktop = process::parent_running_this_program(launcher, lineage))
    return std::unexpected("cannot start the service: corvela (pid " + std::to_string(*desktop) +
                           ") already runs it in " + text::path_text(data_dir));
  // The lock names a group to signal: never one that is no launcher's, nor ours.
  const pid_t group = ::getpgid(launcher);
  // A group id equal to the launcher's pid means it leads its group; if the launcher is gone
  // (ESRCH), a zero signal to -launcher shows whether members of its group still run.
  const bool group_runs = group == launcher || (group < 0 && errno == ESRCH && ::kill(-launcher, 0) == 0);
  // The caller's own group is excluded, or the signals below would reach this process.
  if (!group_runs || launcher == ::getpgrp())
    return std::unexpected("cannot stop " + service + " that holds " + text::path_text(lock::file(data_dir)) +
                           ": it leads no process group of a service");

  tell("stopping a corvela service left running by an earlier start (pid " + std::to_string(launcher) + ")");
  ::kill(-launcher, SIGTERM);
  auto stopped = released(data_dir, timing.now() + stop_policy.grace, timing);
  if (!stopped) return std::unexpected(stopped.error());
  // A release within the grace period means SIGTERM was enough.
  if (*stopped) return {};
  ::kill(-launcher, SIGKILL);
  stopped = released(data_dir, timing.now() + killed_deadline, timing);
  if (!stopped) return std::unexpected(stopped.error());
  if (*stopped) return {};
  // The lock is still held after SIGKILL to the whole group, so some process outside it has a
  // descriptor for the locked file.
  return std::unexpected("cannot stop " + service + ": a process outside its group still holds " +
                         text::path_text(lock::file(data_dir)));
}

}  // namespace corvela::stack
