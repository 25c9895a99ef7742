// The shipped shell with a probe, for the start-up benchmarks: the real
// configuration, bootstrap and board, plus one script in the board window that
// reports the board's first paint with tickets (board_probe.js). Prints
// "bench: board painted {timings}" once it has painted, the probe's timings as
// a JSON string, or "bench: failed: {message}".
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

#include "bootstrap.hpp"
#include "config.hpp"
#include "gtk_backend.hpp"
#include "open_board.hpp"
#include "shared.hpp"
#include "shell.hpp"
#include "web_assets.hpp"

namespace corvela::assets {
// board_probe.js, embedded at build time.
std::string_view board_probe();
}  // namespace corvela::assets

namespace {

using namespace corvela;

// open_board's work with the probe added to the board window.
void open_probed_board(const platform::App& app, const std::string& token) {
  std::uint16_t port = 0;
  {
    auto& shared = app.state<Shared>();
    std::lock_guard lock(shared.stack_mutex);
    port = shared.stack->port();
  }
  auto spec = board_window(handoff_script("http://127.0.0.1:" + std::to_string(port), token));
  spec.init_scripts.emplace_back(assets::board_probe());
  (void)app.run_on_main([app, spec] {
    if (!app.build_window(spec)) return;
    if (const auto splash = app.window("splash")) (void)splash->close();
  });
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int status = run_shell({
      .config =
          [] {
            auto config = make_config(assets::web_assets());
            if (config) config->event_bridge_labels.push_back("board");
            return config;
          },
      .backend = platform::gtk::make_backend(),
      .bootstrap =
          [](platform::App app) {
            app.listen("bench:painted", [](const std::string& timings) {
              std::printf("bench: board painted %s\n", timings.c_str());
            });
            const auto token = start(app);
            if (!token) {
              std::printf("bench: failed: %s\n", token.error().c_str());
              return;
            }
            open_probed_board(app, *token);
          },
  });
  std::fflush(nullptr);
  std::_Exit(status);
}
