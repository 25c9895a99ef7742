#pragma once
// A backend without a display for unit tests of the shell's logic: windows are
// records, pages are simulated through page_call, and posted tasks run when the
// test pumps them (or in run_loop, until the app exits). It supplies the same
// primitives as the GTK backend, so the tests run the core's own rules.
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "backend.hpp"

namespace corvela::platform::testing {

class TestBackend final : public Backend {
 public:
  // An event that a page was sent, read back from the script that carried it.
  struct Delivery {
    std::string label;
    std::string event;
    std::string payload_json;
  };

  // Knobs and observations; the test holds a pointer to the backend it handed over.
  std::optional<std::filesystem::path> home;
  std::optional<std::filesystem::path> resources;
  std::optional<UserDirs> earlier;
  bool refuse_posts = false;
  std::set<std::string> failing_windows;
  // What opening an address outside answers: nothing (success) or an error.
  std::optional<std::string> open_error;
  // What claiming the app's identifier finds: whether another instance runs,
  // or an error.
  std::expected<Instance, std::string> instance = Instance::first;

  // What a page of window `label` gets back from the event bridge.
  std::expected<std::string, std::string> page_call(std::string_view label, std::string_view request_json);
  // The user clicks the window's close button.
  void close_by_user(std::string_view label);
  // The system sends a play/pause command; nothing while none are served.
  void press_media_key();
  // A page of window `label` asks for `url`, in the window or in a new one;
  // true when the window would load it.
  bool ask_for(std::string_view label, std::string_view url, bool new_window);
  // Runs the posted tasks, including the ones they post.
  void pump();
  // The app is started again while this instance runs.
  void start_again();

  std::optional<WindowSpec> spec(std::string_view label) const;
  // The scripts a window's pages got: the bridge, its init scripts, then
  // each script run in it, in order.
  std::vector<std::string> scripts(std::string_view label) const;
  // The events sent to pages, in the order their scripts ran.
  std::vector<Delivery> deliveries() const;
  bool serves_media_commands() const;
  // The notifications posted, as title and body.
  std::vector<std::pair<std::string, std::string>> notifications() const;
  // The addresses opened outside the app, in order.
  std::vector<std::string> opened() const;
  bool loop_ended() const;
  // Whether this instance asked the one that runs to the front.
  bool asked_to_front() const;
  // The windows brought to the front, in order.
  std::vector<std::string> presented() const;
  // Whether the window is on screen: made visible, or made hidden and shown since.
  bool visible(std::string_view label) const;
  // The init scripts a window got after it was made, in order.
  std::vector<std::string> added_init_scripts(std::string_view label) const;
  // What the backend was asked to do of the start: prepare, claim the
  // instance, start the toolkit, create each window; in order.
  std::vector<std::string> steps() const;

  void prepare(Host& host) override;
  std::expected<Instance, std::string> claim_instance() override;
  std::expected<void, std::string> start() override;
  std::expected<void, std::string> create_view(const View& view) override;
  void run_script(std::string_view label, const std::string& script) override;
  void add_init_script(std::string_view label, const std::string& script) override;
  void show_view(std::string_view label) override;
  void close_view(std::string_view label) override;
  void present_view(std::string_view label) override;
  bool post(std::function<void()> task) override;
  void run_loop() override;
  void quit_loop() override;
  Places places() const override;
  Words words() const override;
  void serve_media_commands() override;
  void notify(std::string_view title, std::string_view body) override;
  std::expected<void, std::string> open_outside(std::string_view label, std::string_view url) override;

 private:
  struct Window {
    WindowSpec spec;
    std::vector<std::string> scripts;
    std::vector<std::string> added;
    bool visible = true;
  };
  std::optional<std::function<void()>> next_task();

  Host* core_ = nullptr;
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::map<std::string, Window, std::less<>> windows_;
  std::vector<std::pair<std::string, std::string>> ran_;  // label and script
  std::deque<std::function<void()>> tasks_;
  bool serving_media_ = false;
  std::vector<std::pair<std::string, std::string>> notifications_;
  std::vector<std::string> opened_;
  bool quit_ = false;
  bool asked_to_front_ = false;
  std::vector<std::string> presented_;
  std::vector<std::string> steps_;
};

}  // namespace corvela::platform::testing
