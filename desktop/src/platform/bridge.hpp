#pragma once
// The event bridge between pages and the shell: the page-side script global, the
// listener registry and the rights check. Rights are decided here, on the native
// side, from the label of the window a call came from; the page cannot claim a
// label.
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvela::platform {

// A page's request, parsed and allowed.
struct BridgeCall {
  enum class Op { listen, unlisten, emit, emit_to };
  Op op;
  std::string event;
  std::string target;        // emit_to only
  std::string payload_json;  // emit and emit_to
  std::uint64_t id = 0;      // unlisten only
};

class EventBridge {
 public:
  explicit EventBridge(std::vector<std::string> allowed_labels);

  // The call a page of window `label` made, or why it is refused.
  std::expected<BridgeCall, std::string> parse(std::string_view label, std::string_view request_json) const;

  std::uint64_t add_listener(std::string_view label, std::string_view event);
  void remove_listener(std::string_view label, std::uint64_t id);
  void forget(std::string_view label);
  // Labels of the windows listening for `event` (only `target`'s when given).
  std::vector<std::string> listening(std::string_view event, std::optional<std::string_view> target) const;

 private:
  struct Listener {
    std::uint64_t id;
    std::string label;
    std::string event;
  };
  std::vector<std::string> allowed_;
  mutable std::mutex mutex_;
  std::vector<Listener> listeners_;
  std::uint64_t next_id_ = 1;
};

// The script every web view runs first (bridge.js): the desktop marker and the
// `__corvela` global with event.listen / unlisten / emit / emitTo.
std::string_view bridge_script();
// The script that hands one event to a page's listeners (dispatch.js); the
// payload is JSON text, passed as a string and parsed in the page.
std::string dispatch_script(std::string_view event, std::string_view payload_json);
// A text as a JSON string (ASCII only, so it is also a safe script literal).
std::string json_text(std::string_view text);

}  // namespace corvela::platform
