#pragma once
// The shell's platform layer: the few things the desktop shell needs from a
// web-view application toolkit. Every rule lives in the core (core.hpp); a
// backend supplies primitives only (backend.hpp). Backends: GTK with WebKitGTK
// (gtk/), and a headless one for unit tests (testing/).
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

namespace corvela::platform {

class App;
class Core;
class Backend;

struct WindowSpec {
  std::string label{};
  std::string page{};  // a path on the app's own origin, e.g. "splash.html"
  std::string title{};
  int width = 800;  // inner size in logical points
  int height = 600;
  std::optional<std::pair<int, int>> min_size{};
  bool resizable = true;
  bool centered = false;
  // The window shows its page and nothing else: links from it open outside the
  // app or nowhere, never in the window.
  bool stays_on_page = false;
  // Run in the top-level document before its own scripts, on every load of a
  // page of the app's own origin; a page elsewhere never sees them, since they
  // may carry secrets such as the board's token.
  std::vector<std::string> init_scripts{};
  // Made without showing it, its page loading meanwhile; Window::show shows
  // it. A hidden window never keeps the app alive on its own.
  bool hidden = false;
};

struct Asset {
  std::string content_type;
  std::string body;
};

struct Config {
  // Names the user's data and log folders and titles the notifications.
  std::string product_name;
  std::string identifier;
  // Windows created when the application is built, before the setup hook runs.
  std::vector<WindowSpec> windows;
  // Labels of the windows whose pages may use the event bridge.
  std::vector<std::string> event_bridge_labels;
  // Answers the app's own origin (scheme "corvela", host "app") for a URL path.
  std::function<std::optional<Asset>(std::string_view path)> assets;
  // Test builds only: fake microphones and cameras instead of real devices.
  bool mock_capture_devices = false;
  // The windows' icon, as PNG bytes; none when empty.
  std::string_view icon_png = {};
  // Lines for the shell's log from the platform layer itself, such as an
  // address a page was refused. Main thread.
  std::function<void(const App&, std::string_view line)> log = {};
};

enum class RunEvent { exit_requested, exit };

// The folders that hold the user's data and logs of the app.
struct UserDirs {
  std::filesystem::path data;
  std::filesystem::path logs;
};

// The system's words where a message names something of the system.
struct Words {
  // What the app's inherited PATH came from, as in "using the one … gave us".
  std::string_view session;
  // How to get a Python interpreter, one sentence or two.
  std::string_view python_advice;
};

class Window {
 public:
  Window(std::shared_ptr<Core> core, std::string label) : core_(std::move(core)), label_(std::move(label)) {}
  // Any thread; the script runs on the main thread and its result is dropped.
  std::expected<void, std::string> eval(std::string script) const;
  // Any thread; the ordinary close path, as if the user clicked the close button.
  std::expected<void, std::string> close() const;
  // Any thread; `script` joins the window's init scripts for every later load
  // (the page loaded now does not run it).
  std::expected<void, std::string> add_init_script(std::string script) const;
  // Any thread; shows a window made hidden, over the others and with the focus.
  std::expected<void, std::string> show() const;

 private:
  std::shared_ptr<Core> core_;
  std::string label_;
};

// A cheap, copyable handle on the running application; every operation may be
// used from any thread unless it says otherwise.
class App {
 public:
  explicit App(std::shared_ptr<Core> core) : core_(std::move(core)) {}

  // Managed state registered with Builder::manage. Looking up a type that was
  // never registered is a fatal internal error.
  template <class T>
  T& state() const {
    return *static_cast<T*>(state(std::type_index(typeid(T))));
  }

  // Sends `payload` (a text, delivered as a JSON string) to every listener.
  // Scripts reach each page in the order they were asked for, from whatever thread.
  void emit(std::string_view event, std::string_view payload) const;
  // Sends `payload` to the listeners of the window labelled `target` only.
  void emit_to(std::string_view target, std::string_view event, std::string_view payload) const;
  // Native listener for events that pages emit; called on the main thread with
  // the payload as JSON text.
  void listen(std::string event, std::function<void(const std::string& payload_json)> handler) const;

  std::expected<void, std::string> run_on_main(std::function<void()> task) const;

  std::optional<Window> window(std::string_view label) const;
  // Main thread only; fails on another thread or for a label that is taken.
  std::expected<Window, std::string> build_window(const WindowSpec& spec) const;

  std::expected<std::filesystem::path, std::string> home_dir() const;
  std::expected<std::filesystem::path, std::string> resource_dir() const;
  // Where the system keeps this app's data and logs.
  std::expected<UserDirs, std::string> user_dirs() const;
  // Where an earlier version kept them on this system, when elsewhere.
  std::optional<UserDirs> earlier_dirs() const;
  // The system's words for messages that name something of it.
  Words words() const;

  // A system notification titled with the product name. Never fails.
  void notify(std::string_view body) const;

  // Registers `handler` for every play, pause and play/pause command of the
  // system (the keyboard's media keys among them); it stays for the process.
  void on_media_command(std::function<void()> handler) const;

  // Ends the event loop; the run-event callback then receives the exit event.
  void exit() const;

  // Main thread: creates nothing new, runs the setup hook and then the event loop
  // until the application ends. Returns the process exit status. An app built
  // while another instance runs returns 0 at once: no setup, no loop, no events.
  int run(std::function<void(const App&, RunEvent)> on_event) const;

 private:
  void* state(std::type_index type) const;
  std::shared_ptr<Core> core_;
};

class Builder {
 public:
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    return manage(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value)));
  }
  // Runs once on the main thread as soon as this process is the app's running
  // instance, before the toolkit starts and before any window exists.
  Builder& prepared(std::function<void(const App&)> hook);
  // Runs once on the main thread after the configured windows exist.
  Builder& setup(std::function<void(const App&)> hook);

  // Starts the toolkit through `backend` and creates the configured windows,
  // unless another instance of the app runs (see Backend::claim_instance).
  std::expected<App, std::string> build(Config config, std::unique_ptr<Backend> backend) &&;

 private:
  Builder& manage(std::type_index type, std::shared_ptr<void> value);
  std::map<std::type_index, std::shared_ptr<void>> states_;
  std::function<void(const App&)> prepared_;
  std::function<void(const App&)> setup_;
};

}  // namespace corvela::platform
