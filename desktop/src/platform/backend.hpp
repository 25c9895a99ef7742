#pragma once
// What a toolkit supplies to the platform layer: primitives only. Which window
// exists under which label, which thread may do what, the event bridge and its
// rights, where links may go and the run events are the core's (core.cpp), so
// the headless test backend runs the very rules the GTK one does. A backend
// reports to the core through its Host (host.hpp).
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app.hpp"
#include "host.hpp"

namespace corvela::platform {

// A window for the backend to create: its WindowSpec, and the event bridge,
// which runs first in every page the window loads; the window's own init
// scripts follow, in pages of the app's own origin only.
struct View {
  const WindowSpec& window;
  std::string_view bridge_script;
};

using Lookup = std::expected<std::filesystem::path, std::string>;

// The system's places for the app. `data` and `logs` are the folders the
// system's own conventions give this app; `earlier` the ones an earlier
// version used on this system, if it kept them elsewhere, whose files move
// to the new places once.
struct Places {
  Lookup home;
  Lookup resources;
  Lookup data;
  Lookup logs;
  std::optional<UserDirs> earlier;
};

// Whether this process is the app's running instance, or another one runs.
enum class Instance { first, another_runs };

class Backend {
 public:
  virtual ~Backend() = default;

  // Main thread, once, before anything else and without the toolkit: the
  // backend reports to `host` from now on (a quit signal among the first).
  virtual void prepare(Host& host) = 0;

  // Main thread, once, after prepare, still without the toolkit: claims the
  // app's identifier for this process. When another process already holds it,
  // asks that one to come to the front (it then gets Host::activated) and
  // answers another_runs. An error when the system cannot tell.
  virtual std::expected<Instance, std::string> claim_instance() = 0;

  // Main thread, once, after claim_instance: starts the toolkit and the web views' context.
  virtual std::expected<void, std::string> start() = 0;

  // Main thread; the core has checked the label. A window made hidden starts
  // loading its page all the same.
  virtual std::expected<void, std::string> create_view(const View& view) = 0;
  virtual void run_script(std::string_view label, const std::string& script) = 0;
  // Like the window's init scripts, for the loads from now on.
  virtual void add_init_script(std::string_view label, const std::string& script) = 0;
  // Shows a window made hidden, over the others and with the focus.
  virtual void show_view(std::string_view label) = 0;
  // The ordinary close path, as if the user clicked the close button.
  virtual void close_view(std::string_view label) = 0;
  // Shows the window over the others and gives it the focus.
  virtual void present_view(std::string_view label) = 0;

  // Any thread: runs `task` on the main thread, after the tasks posted before
  // it. False when the toolkit cannot take it.
  virtual bool post(std::function<void()> task) = 0;
  // Main thread: runs the event loop until quit_loop.
  virtual void run_loop() = 0;
  virtual void quit_loop() = 0;

  // The system's services.
  virtual Places places() const = 0;
  virtual Words words() const = 0;
  // Main thread, once: from now on, Core::media_command for every play, pause
  // and play/pause command of the system.
  virtual void serve_media_commands() = 0;
  virtual void notify(std::string_view title, std::string_view body) = 0;
  // Main thread: `url` in the user's default program for it, over window `label`.
  virtual std::expected<void, std::string> open_outside(std::string_view label, std::string_view url) = 0;
};

}  // namespace corvela::platform
