/*
 * Builds the osascript command line that posts a macOS notification, with body and title each
 * passed through text::quote.
 */
#include "notify.hpp"

#include "text/text.hpp"

namespace corvela::platform::macos {

std::vector<std::string> notify_command(std::string_view title, std::string_view body) {
  return {"/usr/bin/osascript", "-e",
          "display notification " + text::quote(body) + " with title " + text::quote(title)};
}

}  // namespace corvela::platform::macos
