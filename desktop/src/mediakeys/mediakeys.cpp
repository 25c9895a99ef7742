#include "mediakeys.hpp"

#include <string>

namespace corvela::mediakeys {

void install(const platform::App& app) {
  app.on_media_command([app] { dispatch(app); });
}

void dispatch(const platform::App& app) {
  if (const auto board = app.window("board")) (void)board->eval(std::string{dispatch_script});
}

}  // namespace corvela::mediakeys
