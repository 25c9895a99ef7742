// The notification shown when quitting interrupts runs.
#include "text/text.hpp"
#include "stack/stack.hpp"

#ifdef __APPLE__
#include "process/process.hpp"
#else
#include <gio/gio.h>
#endif

namespace corvela::stack {

namespace {

constexpr const char* title = "corvela";

#ifndef __APPLE__
// The user is quitting: an absent or slow notification server must not hold
// the quit up for long.
constexpr int notify_timeout_ms = 2000;

void post(GDBusConnection* bus, const std::string& body) {
  GVariantBuilder actions, hints;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify", g_variant_new("(susssasa{sv}i)", title, 0U, "", title, body.c_str(), &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, notify_timeout_ms, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}
#endif

}  // namespace

std::string notification_body(std::uint64_t count) {
  if (count == 1)
    return "A run was interrupted by quitting. Its work is kept; the ticket is waiting for you to requeue it.";
  return "Runs were interrupted by quitting. Their work is kept; the tickets are waiting for you to requeue them.";
}

std::string notification_script(std::string_view body) {
  return "display notification " + text::quote(body) + " with title \"" + title + "\"";
}

#ifdef __APPLE__

void warn_run_in_flight(std::uint64_t count) {
  auto child = process::spawn({.program = "/usr/bin/osascript",
                               .args = {"-e", notification_script(notification_body(count))}});
  if (child) (void)child->wait();
}

#else

void warn_run_in_flight(std::uint64_t count) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  post(bus, notification_body(count));
  g_object_unref(bus);
}

void warn_run_in_flight(std::uint64_t count, const std::string& bus_address) {
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      bus_address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (!bus) return;
  post(bus, notification_body(count));
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
}

#endif

}  // namespace corvela::stack
