#pragma once
#include <functional>

namespace corvela::platform::gtk {

// Owns org.mpris.MediaPlayer2.corvela on the session bus; every PlayPause, Play
// and Pause call runs `on_command` once on the main thread. Without a session
// bus nothing happens. The first call starts the player; later ones add handlers.
void serve_media_commands(std::function<void()> on_command);

}  // namespace corvela::platform::gtk
