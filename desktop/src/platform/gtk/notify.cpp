/*
 * Sends one desktop notification through a blocking Notify call, either on the session bus or on a
 * private connection to a given bus address. Both entry points open a connection, pass it to post
 * and then release it; any failure simply returns without posting anything.
 */
#include "notify.hpp"

#include <gio/gio.h>

namespace corvela::platform::gtk {

namespace {

// The user is quitting: an absent or slow notification server must not hold
// the quit up for long.
constexpr int notify_timeout_ms = 2000;

void post(GDBusConnection* bus, std::string_view title, std::string_view body) {
  const std::string title_text{title}, body_text{body};
  GVariantBuilder actions, hints;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // The title doubles as the app name and the summary; replaces_id 0 asks for a new notification,
  // expire_timeout -1 leaves expiry to the server, and the returned id is discarded.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify",
      g_variant_new("(susssasa{sv}i)", title_text.c_str(), 0U, "", title_text.c_str(), body_text.c_str(), &actions,
                    &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, notify_timeout_ms, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}

}  // namespace

void notify(std::string_view title, std::string_view body) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  post(bus, title, body);
  g_object_unref(bus);
}

void notify_on_bus(const std::string& bus_address, std::string_view title, std::string_view body) {
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      bus_address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (!bus) return;
  post(bus, title, body);
  // A private connection is closed explicitly, while the session bus from g_bus_get_sync is shared
  // and only released.
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
}

}  // namespace corvela::platform::gtk
