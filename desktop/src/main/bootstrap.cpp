#include "bootstrap.hpp"

#include <cstdlib>
#include <filesystem>
#include <utility>
#include <mutex>

#include "open_board.hpp"
#include "say.hpp"
#include "shared.hpp"
#include "shellenv/shellenv.hpp"
#include "stack/orphan.hpp"
#include "stack/paths.hpp"
#include "stack/runtime.hpp"
#include "stack/stack.hpp"
#include "text/text.hpp"

namespace corvela {

namespace {

// Once the launcher runs, a failed start stops it again: nothing else would,
// and a launcher left behind outlives the app and holds the service's data
// directory, so the next launch could not start its own.
std::unexpected<std::string> abandon(stack::Stack& stack, std::string message) {
  stack.stop_launcher();
  return std::unexpected(std::move(message));
}

// An earlier version kept the data and logs elsewhere on this system: they move
// to the new places once, logs first, so the line saying so lands with them.
// The earlier data folder's service, should one still run, is stopped first.
std::expected<void, std::string> take_earlier_dirs(const platform::App& app, const platform::UserDirs& dirs) {
  const auto earlier = app.earlier_dirs();
  if (!earlier) return {};
  for (const auto& [from, to] : {std::pair{earlier->logs, dirs.logs}, std::pair{earlier->data, dirs.data}}) {
    if (from == to) continue;
    if (from == earlier->data && std::filesystem::is_directory(from))
      if (auto free = stack::stop_orphan(from, [&app](const std::string& line) { note(app, line); }); !free)
        return std::unexpected(free.error());
    auto moved = stack::paths::move_earlier(from, to);
    if (!moved)
      return std::unexpected(moved.error() + " — move it there yourself or out of the way, then reopen corvela");
    if (*moved) note(app, "moved " + text::path_text(from) + " to " + text::path_text(to) + ", where this system keeps it");
  }
  return {};
}

// The splash's failure panel names the log folder, as the user would type it.
void tell_log_dir(const platform::App& app, const std::filesystem::path& logs) {
  auto shown = text::path_text(logs);
  if (const auto home = app.home_dir()) {
    const auto below = logs.lexically_relative(*home);
    if (!below.empty() && *below.begin() != "..") shown = "~/" + text::path_text(below);
  }
  app.state<Shared>().trail.tell(app, "corvela://logs", shown);
}

}  // namespace

PathSources PathSources::of_this_process() {
  return {
      .login_shell = [] { return shellenv::login_path(); },
      .inherited =
          [] {
            const char* path = std::getenv("PATH");
            return path && text::is_utf8(path) ? std::string(path) : std::string();
          },
  };
}

std::expected<std::string, std::string> start(const platform::App& app, const PathSources& sources) {
  auto dirs = app.user_dirs();
  if (!dirs) return std::unexpected(dirs.error());
  if (auto moved = take_earlier_dirs(app, *dirs); !moved) return std::unexpected(moved.error());
  tell_log_dir(app, dirs->logs);
  auto layout = stack::paths::resolve(dirs->data, dirs->logs, app.resource_dir());
  if (!layout) return std::unexpected(layout.error());
  // Before the environment is touched: such a service may still run from it.
  if (auto free = stack::stop_orphan(layout->data_dir, [&app](const std::string& line) { say(app, line); }); !free)
    return std::unexpected(free.error());

  say(app, "reading your shell's PATH");
  auto path_text = sources.login_shell();
  if (!path_text) {
    say(app, "could not read your login shell's PATH — using the one " + std::string{app.words().session} +
                 " gave us");
    path_text = sources.inherited();
  }

  auto& shared = app.state<Shared>();
  stack::runtime::Search search;
  search.advice = app.words().python_advice;
  if (const auto home = app.home_dir())
    search.folders = stack::runtime::version_manager_folders(*home, [](const char* name) { return std::getenv(name); });
  auto python = stack::runtime::ensure(*layout, *path_text, [&app](const std::string& line) { say(app, line); },
                                       &shared.started, search);
  if (!python) return std::unexpected(python.error());

  stack::Stack stack(*layout, std::move(*python), std::move(*path_text));
  // This token goes to the launcher; the board gets the one read once the API answers.
  auto launcher_token = stack.port_and_token();
  if (!launcher_token) return std::unexpected(launcher_token.error());

  say(app, "starting the worker, the api and the mcp server");
  if (auto started = stack.start_launcher(*layout, *launcher_token, &shared.started); !started)
    return std::unexpected(started.error());
  if (auto ready = stack.wait_for_api(); !ready) return abandon(stack, ready.error());
  auto board_token = stack.local_token();
  if (!board_token) return abandon(stack, board_token.error());

  const auto api_base = "http://127.0.0.1:" + std::to_string(stack.port());
  {
    std::lock_guard lock(shared.stack_mutex);
    shared.stack = std::move(stack);
  }
  // Only now: a quit that follows this line always finds the stack to stop.
  say(app, "corvela is up on " + api_base);
  return board_token;
}

void bootstrap(platform::App app) {
  auto token = start(app);
  if (token) {
    open_board(app, std::move(*token));
    return;
  }
  // A start that the user's quit cut short has not failed.
  if (app.state<Shared>().stopping) return;
  drop_board(app);
  say_failed(app, token.error());
}

}  // namespace corvela
