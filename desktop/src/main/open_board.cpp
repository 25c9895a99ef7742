#include "open_board.hpp"

#include <cstdint>
#include <mutex>

#include "board_waits_js.hpp"
#include "handoff_js.hpp"
#include "handoff_resume_js.hpp"
#include "mediakeys.hpp"
#include "say.hpp"
#include "shared.hpp"
#include "text/js_string.hpp"

namespace corvela {

namespace {

// The board window as this shell makes it: with `first` and the shell's extras.
platform::WindowSpec board_spec(const platform::App& app, std::string first) {
  auto spec = board_window(std::move(first));
  const auto& extras = app.state<Shared>().board_scripts;
  spec.init_scripts.insert(spec.init_scripts.end(), extras.begin(), extras.end());
  return spec;
}

// The board-window task, on the main thread.
void show_board(const platform::App& app, std::string handoff) {
  if (const auto preloaded = app.window("board")) {
    // Every later load gets the values before its scripts; the page loaded
    // now gets them too, and goes on.
    (void)preloaded->add_init_script(handoff);
    (void)preloaded->eval(handoff + "\n" + std::string{assets::handoff_resume_js()});
    (void)preloaded->show();
  } else if (const auto board = app.build_window(board_spec(app, std::move(handoff))); !board) {
    say_failed(app, board.error());
    return;
  }
  // The board exists already, so closing the splash never leaves the app
  // without a window.
  if (const auto splash = app.window("splash")) (void)splash->close();
  mediakeys::install(app);
}

}  // namespace

std::string handoff_script(std::string_view api_base, std::string_view token) {
  return text::splice(assets::handoff_js(), {{"API_BASE", api_base}, {"TOKEN_KEY", "corvela.token"}, {"TOKEN", token}});
}

platform::WindowSpec board_window(std::string handoff) {
  return platform::WindowSpec{
      .label = "board",
      .page = "index.html",
      .title = "corvela",
      .width = 1280,
      .height = 900,
      .min_size = std::pair{420, 480},
      .resizable = true,
      .centered = false,
      .init_scripts = {std::move(handoff)},
  };
}

void preload_board(const platform::App& app) {
  auto& shared = app.state<Shared>();
  if (shared.start_failed || app.window("board")) return;
  auto spec = board_spec(app, std::string{assets::board_waits_js()});
  spec.hidden = true;
  // Without it the board is made when the service is up, as it would have been.
  if (auto board = app.build_window(spec); !board) note(app, "the board could not be made early: " + board.error());
}

void drop_board(const platform::App& app) {
  app.state<Shared>().start_failed = true;
  (void)app.run_on_main([app] {
    if (const auto board = app.window("board")) (void)board->close();
  });
}

void open_board(const platform::App& app, std::string token) {
  auto& shared = app.state<Shared>();
  std::uint16_t port = stack::Stack::default_port;
  {
    std::lock_guard lock(shared.stack_mutex);
    if (shared.stack) port = shared.stack->port();
  }
  auto handoff = handoff_script("http://127.0.0.1:" + std::to_string(port), token);
  const auto posted = app.run_on_main([app, handoff = std::move(handoff)]() mutable {
    show_board(app, std::move(handoff));
  });
  if (!posted) say(app, "failed: " + posted.error());
}

}  // namespace corvela
