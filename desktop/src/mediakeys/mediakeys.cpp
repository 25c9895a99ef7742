/*
 * Forwards each system media command to the board window as a script run there; with no board
 * window, nothing happens.
 */
#include "mediakeys.hpp"

#include "media_toggle_js.hpp"
#include "text/js_string.hpp"

namespace corvela::mediakeys {

void install(const platform::App& app) {
  app.on_media_command([app] { dispatch(app); });
}

void dispatch(const platform::App& app) {
  if (const auto board = app.window("board")) (void)board->eval(text::splice(assets::media_toggle_js(), {}));
}

}  // namespace corvela::mediakeys
