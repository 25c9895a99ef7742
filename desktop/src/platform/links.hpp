#pragma once
// Where an address that a page asks for may go. Pages of the app's own origin
// load in their window; web and mail addresses belong to the user's browser and
// mail program; every other address (file:, javascript:, data:, another
// program's scheme) is opened nowhere, so no page can make the app load or
// launch something of its choosing.
#include <string>
#include <string_view>

namespace corvela::platform {

// The app's own origin, which serves its pages from the embedded assets.
inline constexpr std::string_view app_scheme = "corvela";
inline constexpr std::string_view app_host = "app";
inline constexpr std::string_view app_origin = "corvela://app";

// Whether `url` is a page of the app's own origin: the only pages that get the
// microphone and the windows' own scripts.
bool is_app_page(std::string_view url);

enum class LinkAction {
  load,     // in the window that asked
  open,     // outside the app, in the user's default program for the address
  refuse,
};

struct LinkRequest {
  std::string_view url;
  // A request for a new window (a link with a target, window.open) rather
  // than a navigation of the window itself.
  bool new_window = false;
  // For a window that only ever shows its own page (the splash): that page's
  // path on the app's origin, e.g. "splash.html". Empty: any page of the app.
  std::string_view only_page = {};
};

LinkAction link_action(const LinkRequest& request);

// The address as one bounded line for the log: control characters escaped,
// long addresses (a data: URL can be megabytes) cut short.
std::string loggable_address(std::string_view url);

}  // namespace corvela::platform
