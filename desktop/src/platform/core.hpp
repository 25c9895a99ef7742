#pragma once
// The toolkit-neutral part of a running application, shared by the App handles
// and used by the backends.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "app.hpp"
#include "backend.hpp"
#include "bridge.hpp"
#include "links.hpp"

namespace corvela::platform {

class Core : public std::enable_shared_from_this<Core> {
 public:
  explicit Core(std::map<std::type_index, std::shared_ptr<void>> states, std::function<void(const App&)> setup,
                Config config, std::unique_ptr<Backend> backend);

  const Config& config() const { return config_; }
  Backend& backend() const { return *backend_; }
  App app() { return App(shared_from_this()); }
  void* state(std::type_index type) const;

  // A call that the page of window `label` made through the bridge; the answer
  // is JSON for the page's promise, the error rejects it.
  std::expected<std::string, std::string> page_call(std::string_view label, std::string_view request_json);
  void deliver(std::string_view event, const std::string& payload_json, std::optional<std::string_view> target);
  void listen(std::string event, std::function<void(const std::string&)> handler);

  // Main thread: a page of window `label` asks for an address, in the window
  // or in a new one. True when the window may load it itself; otherwise the
  // address has been opened outside, or refused and logged.
  bool follow_link(std::string_view label, const LinkRequest& request);

  // Backends report every window that is gone; the last one asks to exit.
  void window_destroyed(std::string_view label);
  void exit();
  int run(std::function<void(const App&, RunEvent)> on_event);

 private:
  void log(const std::string& line);

  const std::map<std::type_index, std::shared_ptr<void>> states_;
  std::function<void(const App&)> setup_;
  const Config config_;
  std::unique_ptr<Backend> backend_;
  EventBridge bridge_;
  std::mutex listeners_mutex_;
  std::multimap<std::string, std::function<void(const std::string&)>, std::less<>> native_listeners_;
  std::function<void(const App&, RunEvent)> on_event_;
  bool ending_ = false;  // main thread only
};

}  // namespace corvela::platform
