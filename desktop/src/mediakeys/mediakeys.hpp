#pragma once
// The media keys reach the board as one DOM event, "corvela:media-toggle", for
// play, pause and play/pause alike; the board decides what toggling means.
#include "app.hpp"

namespace corvela::mediakeys {

// Starts forwarding the system's play/pause commands to the board window. Call
// once, after the board window exists.
void install(const platform::App& app);

// Sends one toggle to the board window, if there is one: media_toggle.js.
void dispatch(const platform::App& app);

}  // namespace corvela::mediakeys
