#include "bootstrap.hpp"

#include "open_board.hpp"
#include "say.hpp"

namespace corvela {

std::expected<std::string, std::string> start(const platform::App&) {
  // The service stack is not wired into the shell yet.
  return std::unexpected(std::string{"this build has no service stack yet"});
}

void bootstrap(platform::App app) {
  auto token = start(app);
  if (token) {
    open_board(app, std::move(*token));
    return;
  }
  say(app, "failed: " + token.error());
  (void)app.emit("corvela://failed", token.error());
}

}  // namespace corvela
