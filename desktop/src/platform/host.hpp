#pragma once
// What a backend may call on the core: its questions (the configuration, an
// asset, whether a page may capture) and its reports (page calls, links asked
// for, closed windows, quit requests, media commands, a second start). The App
// and Window handles use the core's other side (core.hpp), which no backend sees.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app.hpp"

namespace corvela::platform {

class Host {
 public:
  virtual const Config& config() const = 0;
  // What answers a path of the app's own origin.
  virtual std::optional<Asset> asset(std::string_view path) const = 0;
  // A call that the page of window `label` made through the bridge; the answer
  // is JSON for the page's promise, the error rejects it.
  virtual std::expected<std::string, std::string> page_call(std::string_view label,
                                                            std::string_view request_json) = 0;
  // Main thread: a page of window `label` asks for `url`, in the window or in
  // a new one. True when the window may load it itself; otherwise the address
  // has been opened outside, or refused and logged.
  virtual bool follow_link(std::string_view label, std::string_view url, bool new_window) = 0;
  // Whether the page at `url` may have the microphone and the list of devices.
  virtual bool may_capture(std::string_view url) const = 0;
  // Main thread: the window is gone, however it was closed; the last one on
  // screen asks to exit.
  virtual void view_closed(std::string_view label) = 0;
  // Main thread: ends the event loop (a quit shortcut, a signal).
  virtual void exit() = 0;
  // A play, pause or play/pause command of the system; any thread.
  virtual void media_command() = 0;
  // Main thread: the app was started again while this instance runs; the
  // window opened last comes to the front.
  virtual void activated() = 0;

 protected:
  ~Host() = default;
};

}  // namespace corvela::platform
