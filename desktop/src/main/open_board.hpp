#pragma once
#include <string>
#include <string_view>

#include "app.hpp"

namespace corvela {

// The two lines (handoff.js) that hand the API base and the device token to
// the board before its own scripts run, on every load of the board window.
std::string handoff_script(std::string_view api_base, std::string_view token);

// The board window with its init scripts: the hand-off and the shell's extras.
platform::WindowSpec board_window(std::string handoff);

// Main thread, once the splash shows: makes the board window hidden, so that
// its page loads while the service starts and waits for the hand-off. Nothing
// when the board exists already or the start has failed.
void preload_board(const platform::App& app);

// Replaces the splash with the board window; called on the bootstrap thread once
// the service answers. The window work is posted to the main thread: a
// preloaded board gets the values and shows, otherwise the board is made.
void open_board(const platform::App& app, std::string token);

// After a failed start, on the bootstrap thread: no board is preloaded from
// now on, and one preloaded already goes.
void drop_board(const platform::App& app);

}  // namespace corvela
