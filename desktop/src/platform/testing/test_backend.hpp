#pragma once
// A backend without a display for unit tests of the shell's logic: windows are
// records, pages are simulated through page_call, and posted tasks run when the
// test pumps them (or in run_loop, until the app exits).
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "backend.hpp"

namespace corvela::platform::testing {

class TestBackend final : public Backend {
 public:
  struct Delivery {
    std::string label;
    std::string event;
    std::string payload_json;
  };

  // Knobs and observations; the test holds a pointer to the backend it handed over.
  std::optional<std::filesystem::path> home;
  std::optional<std::filesystem::path> resources;
  bool refuse_posts = false;
  std::set<std::string> failing_windows;
  // What opening an address outside answers: nothing (success) or an error.
  std::optional<std::string> open_error;

  // What a page of window `label` gets back from the event bridge.
  std::expected<std::string, std::string> page_call(std::string_view label, std::string_view request_json);
  // The user clicks the window's close button.
  void close_by_user(std::string_view label);
  // The system sends a play/pause command.
  void press_media_key();
  // A page of window `label` asks for `url`, in the window or in a new one;
  // true when the window would load it.
  bool ask_for(std::string_view label, std::string_view url, bool new_window);
  // Runs the posted tasks, including the ones they post.
  void pump();

  std::optional<WindowSpec> spec(std::string_view label) const;
  std::vector<std::string> scripts(std::string_view label) const;
  std::vector<Delivery> deliveries() const;
  std::size_t media_handlers() const;
  // The addresses opened outside the app, in order.
  std::vector<std::string> opened() const;
  bool loop_ended() const;

  std::expected<void, std::string> start(Core& core) override;
  std::expected<void, std::string> create_window(const WindowSpec& spec) override;
  bool has_window(std::string_view label) const override;
  std::size_t window_count() const override;
  std::expected<void, std::string> eval(std::string_view label, std::string script) override;
  std::expected<void, std::string> close(std::string_view label) override;
  void deliver(std::string_view label, std::string_view event, std::string_view payload_json) override;
  std::expected<void, std::string> post(std::function<void()> task) override;
  void run_loop() override;
  void quit_loop() override;
  std::expected<std::filesystem::path, std::string> home_dir() const override;
  std::expected<std::filesystem::path, std::string> resource_dir() const override;
  void on_media_command(std::function<void()> handler) override;
  std::expected<void, std::string> open_outside(std::string_view label, std::string_view url) override;

 private:
  struct Window {
    WindowSpec spec;
    std::vector<std::string> scripts;
  };
  void destroy(std::string_view label);
  std::optional<std::function<void()>> next_task();

  Core* core_ = nullptr;
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::map<std::string, Window, std::less<>> windows_;
  std::vector<Delivery> deliveries_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::function<void()>> media_handlers_;
  std::vector<std::string> opened_;
  bool quit_ = false;
};

}  // namespace corvela::platform::testing
