#pragma once
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "app.hpp"

namespace corvela {

// Where the service's PATH comes from: the user's login shell, and when that
// cannot be read, the PATH this process was started with.
struct PathSources {
  std::function<std::optional<std::string>()> login_shell;
  std::function<std::string()> inherited;

  // $SHELL's login PATH; this process's PATH, or "" when unset or not UTF-8.
  static PathSources of_this_process();
};

// Brings the service up, stores the running stack in Shared and yields the
// device token for the board, or the message of the step that failed.
std::expected<std::string, std::string> start(const platform::App& app,
                                              const PathSources& sources = PathSources::of_this_process());

// The bootstrap thread's body: start, then the board or the failure report.
void bootstrap(platform::App app);

}  // namespace corvela
