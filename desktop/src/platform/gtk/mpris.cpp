/*
 * Claims an MPRIS name on the session bus and, once the bus is acquired, registers every interface
 * from the bundled introspection XML at the player's object path. Method calls reach one stored
 * handler, and property reads answer fixed values for a stopped player that can play, pause and be
 * controlled. serve_media_commands stores the handler before it asks for the name, so the bus
 * callbacks, which run later from the main loop, find it set.
 */
#include "mpris.hpp"

#include <gio/gio.h>

#include <string>
#include <string_view>

#include "mpris_xml.hpp"

namespace corvela::platform::gtk {

namespace {

constexpr const char* bus_name = "org.mpris.MediaPlayer2.corvela";
constexpr const char* object_path = "/org/mpris/MediaPlayer2";

// A function-local static shared by serve_media_commands, which sets it, and on_method, which
// calls it.
std::function<void()>& on_command() {
  static std::function<void()> handler;
  return handler;
}

void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
               GDBusMethodInvocation* invocation, gpointer) {
  const std::string_view name = method;
  // Play, pause and play/pause all mean "toggle" to the board.
  if (name == "PlayPause" || name == "Play" || name == "Pause") on_command()();
  // Every method, including those that do nothing, gets an empty reply so the caller is not left
  // waiting.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* property, GError**,
                          gpointer) {
  const std::string_view name = property;
  if (name == "Identity") return g_variant_new_string("corvela");
  if (name == "SupportedUriSchemes" || name == "SupportedMimeTypes") return g_variant_new_strv(nullptr, 0);
  if (name == "PlaybackStatus") return g_variant_new_string("Stopped");
  if (name == "Metadata") return g_variant_new("a{sv}", nullptr);
  if (name == "Rate" || name == "Volume" || name == "MinimumRate" || name == "MaximumRate")
    return g_variant_new_double(1.0);
  if (name == "Position") return g_variant_new_int64(0);
  // Every other property name falls through to here: true only for the three capability flags,
  // false for all the rest.
  const bool yes = name == "CanPlay" || name == "CanPause" || name == "CanControl";
  return g_variant_new_boolean(yes);
}

void on_bus_acquired(GDBusConnection* connection, const char*, gpointer) {
  static const GDBusInterfaceVTable vtable{on_method, on_get_property, nullptr, {}};
  GError* error = nullptr;
  const std::string introspection{assets::mpris_xml()};
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(introspection.c_str(), &error);
  // XML that does not parse leaves the name owned but with no object registered.
  if (!info) {
    g_clear_error(&error);
    return;
  }
  for (GDBusInterfaceInfo** iface = info->interfaces; *iface; ++iface) {
    g_dbus_connection_register_object(connection, object_path, *iface, &vtable, nullptr, nullptr, &error);
    // Errors are cleared per interface, so one failed registration does not stop the others.
    g_clear_error(&error);
  }
  g_dbus_node_info_unref(info);
}

}  // namespace

void serve_media_commands(std::function<void()> handler) {
  on_command() = std::move(handler);
  // A missing session bus ends in the name-lost callback, which we leave empty.
  g_bus_own_name(G_BUS_TYPE_SESSION, bus_name, G_BUS_NAME_OWNER_FLAGS_NONE, on_bus_acquired, nullptr, nullptr,
                 nullptr, nullptr);
}

}  // namespace corvela::platform::gtk
