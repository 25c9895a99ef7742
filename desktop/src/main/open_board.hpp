#pragma once
#include <string>
#include <string_view>

#include "app.hpp"

namespace corvela {

// The two lines (handoff.js) that hand the API base and the device token to
// the board before its own scripts run, on every load of the board window.
std::string handoff_script(std::string_view api_base, std::string_view token);

platform::WindowSpec board_window(std::string handoff);

// Replaces the splash with the board window; called on the bootstrap thread once
// the service answers. The window work is posted to the main thread.
void open_board(const platform::App& app, std::string token);

}  // namespace corvela
