#pragma once
// Notifications on Linux desktops: org.freedesktop.Notifications.Notify.
#include <string>
#include <string_view>

namespace corvela::platform::gtk {

// On the session bus. Never fails; no bus or no server posts nothing.
void notify(std::string_view title, std::string_view body);
// The same on the message bus at `bus_address`.
void notify_on_bus(const std::string& bus_address, std::string_view title, std::string_view body);

}  // namespace corvela::platform::gtk
