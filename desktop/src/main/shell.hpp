#pragma once
// Start-up of the desktop shell: shared state, configuration, the bootstrap
// thread and the run events.
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app.hpp"
#include "backend.hpp"

namespace corvela {

struct ShellParts {
  std::function<std::expected<platform::Config, std::string>()> config;
  std::unique_ptr<platform::Backend> backend;
  std::function<void(platform::App)> bootstrap;
  // More init scripts for the board window, after the shell's own.
  std::vector<std::string> board_scripts = {};
};

// Builds the application and runs it until it ends; returns the exit status.
// The bootstrap starts on its thread as soon as this process is the app's
// running instance, while the toolkit and the splash start; the board is made
// hidden once the splash shows. Broken start-up (no configuration, no
// application, no thread) stops what the bootstrap started and ends the process
// with status 101.
int run_shell(ShellParts parts);

// The run-event callback: both the exit request and the exit stop the stack.
void on_run_event(const platform::App& app, platform::RunEvent event);

}  // namespace corvela
