#pragma once
#include <functional>

namespace corvela::platform::gtk {

// Owns org.mpris.MediaPlayer2.corvela on the session bus; every PlayPause, Play
// and Pause call runs `handler` once on the main thread. Without a session bus
// nothing happens. Call once.
void serve_media_commands(std::function<void()> handler);

}  // namespace corvela::platform::gtk
