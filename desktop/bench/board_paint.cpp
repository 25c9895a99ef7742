// The shipped shell with a probe, for the start-up benchmarks: the real
// configuration, bootstrap and board (made early, as the app makes it), plus
// one script in the board window that reports the board's first paint with
// tickets (board_probe.js). Prints
// "bench: board painted {timings}" once it has painted, the probe's timings as
// a JSON string, or "bench: failed: {message}".
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bootstrap.hpp"
#include "config.hpp"
#include "gtk_backend.hpp"
#include "open_board.hpp"
#include "shell.hpp"
#include "web_assets.hpp"

namespace corvela::assets {
// board_probe.js, embedded at build time.
std::string_view board_probe();
}  // namespace corvela::assets

using namespace corvela;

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
            open_board(app, *token);
          },
      .board_scripts = {std::string{assets::board_probe()}},
  });
  std::fflush(nullptr);
  std::_Exit(status);
}
