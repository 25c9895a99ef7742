#pragma once
// The media keys reach the board as one DOM event, "corvela:media-toggle", for
// play, pause and play/pause alike; the board decides what toggling means.
#include <string_view>

#include "app.hpp"

namespace corvela::mediakeys {

inline constexpr std::string_view dispatch_script =
    R"(window.dispatchEvent(new Event("corvela:media-toggle")))";

// Starts forwarding the system's play/pause commands to the board window. Call
// once, after the board window exists.
void install(const platform::App& app);

// Sends one toggle to the board window, if there is one.
void dispatch(const platform::App& app);

}  // namespace corvela::mediakeys
