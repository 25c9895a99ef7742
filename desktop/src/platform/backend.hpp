#pragma once
// What a toolkit backend implements for the platform layer. The backend keeps
// its windows by label; everything toolkit-neutral (state, events, rights, run
// events) lives in Core.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app.hpp"

namespace corvela::platform {

class Backend {
 public:
  virtual ~Backend() = default;

  // Starts the toolkit. Called once, on the main thread, before anything else.
  virtual std::expected<void, std::string> start(Core& core) = 0;

  // Main thread.
  virtual std::expected<void, std::string> create_window(const WindowSpec& spec) = 0;
  // Any thread.
  virtual bool has_window(std::string_view label) const = 0;
  virtual std::size_t window_count() const = 0;
  virtual std::expected<void, std::string> eval(std::string_view label, std::string script) = 0;
  virtual std::expected<void, std::string> close(std::string_view label) = 0;
  // Delivers an event to the page of one window; by default through its script.
  virtual void deliver(std::string_view label, std::string_view event, std::string_view payload_json);

  // Any thread; tasks run on the main thread in the order they were posted.
  virtual std::expected<void, std::string> post(std::function<void()> task) = 0;
  // Main thread: runs the event loop until quit_loop.
  virtual void run_loop() = 0;
  virtual void quit_loop() = 0;

  virtual std::expected<std::filesystem::path, std::string> home_dir() const = 0;
  virtual std::expected<std::filesystem::path, std::string> resource_dir() const = 0;

  virtual void on_media_command(std::function<void()> handler) = 0;

  // Main thread: opens `url` outside the app, in the user's default program
  // for it, over the window `label`.
  virtual std::expected<void, std::string> open_outside(std::string_view label, std::string_view url) = 0;
};

}  // namespace corvela::platform
