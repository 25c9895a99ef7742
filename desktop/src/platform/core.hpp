#pragma once
// The toolkit-neutral part of a running application, shared by the App handles
// and driving the backend's primitives: every rule of the platform layer is
// here, once, whatever the toolkit. A backend sees it only as its Host.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <typeindex>
#include <vector>

#include "app.hpp"
#include "backend.hpp"
#include "bridge.hpp"
#include "host.hpp"

namespace corvela::platform {

class Core final : public Host, public std::enable_shared_from_this<Core> {
 public:
  struct Hooks {
    std::function<void(const App&)> prepared;
    std::function<void(const App&)> setup;
  };
  explicit Core(std::map<std::type_index, std::shared_ptr<void>> states, Hooks hooks, Config config,
                std::unique_ptr<Backend> backend);

  // The backend's side.
  const Config& config() const override { return config_; }
  std::optional<Asset> asset(std::string_view path) const override;
  std::expected<std::string, std::string> page_call(std::string_view label, std::string_view request_json) override;
  bool follow_link(std::string_view label, std::string_view url, bool new_window) override;
  bool may_capture(std::string_view url) const override;
  void view_closed(std::string_view label) override;
  void exit() override;
  void media_command() override;
  void activated() override;

  // The App and Window handles' side.
  App app() { return App(shared_from_this()); }
  // On this, the main thread: takes the app's identifier and, when this is
  // the running instance, runs the prepared hook, starts the toolkit and
  // creates the configured windows. While another instance runs, nothing is
  // started: that one is asked to the front instead.
  std::expected<void, std::string> start();
  int run(std::function<void(const App&, RunEvent)> on_event);
  void* state(std::type_index type) const;
  void deliver(std::string_view event, const std::string& payload_json, std::optional<std::string_view> target);
  void listen(std::string event, std::function<void(const std::string&)> handler);
  std::expected<void, std::string> post(std::function<void()> task);
  bool has_window(std::string_view label) const;
  std::expected<void, std::string> create_window(const WindowSpec& spec);
  std::expected<void, std::string> run_script(std::string_view label, std::string script);
  std::expected<void, std::string> add_init_script(std::string_view label, std::string script);
  std::expected<void, std::string> show(std::string_view label);
  std::expected<void, std::string> close(std::string_view label);
  Places places() const { return backend_->places(); }
  Words words() const { return backend_->words(); }
  std::expected<UserDirs, std::string> user_dirs() const;
  void notify(std::string_view body);
  void on_media_command(std::function<void()> handler);

 private:
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  // Runs `primitive` on the main thread if the window still exists by then.
  std::expected<void, std::string> on_window(std::string_view label, std::function<void(Backend&)> primitive);
  void log(const std::string& line);

  const std::map<std::type_index, std::shared_ptr<void>> states_;
  const Hooks hooks_;
  const Config config_;
  std::unique_ptr<Backend> backend_;
  EventBridge bridge_;
  std::thread::id main_thread_;
  mutable std::mutex windows_mutex_;
  std::map<std::string, WindowSpec, std::less<>> windows_;
  std::vector<std::string> opened_;  // the labels of windows_, oldest first
  std::set<std::string, std::less<>> hidden_;  // windows made hidden and not shown yet
  std::mutex listeners_mutex_;
  std::multimap<std::string, std::function<void(const std::string&)>, std::less<>> native_listeners_;
  std::mutex media_mutex_;
  std::vector<std::function<void()>> media_handlers_;
  std::function<void(const App&, RunEvent)> on_event_;
  bool another_runs_ = false;           // set by start
  bool ending_ = false;                 // main thread only
  std::atomic<bool> loop_ended_ = false;  // read by posts from any thread
};

}  // namespace corvela::platform
