#pragma once
// Notifications on macOS: AppleScript's "display notification", run by
// /usr/bin/osascript, which needs no entitlement and no bundle of its own.
#include <string>
#include <string_view>
#include <vector>

namespace corvela::platform::macos {

// The program and arguments that post the notification.
std::vector<std::string> notify_command(std::string_view title, std::string_view body);

}  // namespace corvela::platform::macos
