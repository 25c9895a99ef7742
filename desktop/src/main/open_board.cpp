#include "open_board.hpp"

#include <cstdint>
#include <mutex>

#include "handoff_js.hpp"
#include "mediakeys.hpp"
#include "say.hpp"
#include "shared.hpp"
#include "text/js_string.hpp"

namespace corvela {

namespace {

// The board-window task, on the main thread.
void show_board(const platform::App& app, std::string handoff) {
  const auto board = app.build_window(board_window(std::move(handoff)));
  if (!board) {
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
