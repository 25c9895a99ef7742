#include "mpris.hpp"

#include <gio/gio.h>

#include <string_view>
#include <vector>

namespace corvela::platform::gtk {

namespace {

constexpr const char* bus_name = "org.mpris.MediaPlayer2.corvela";
constexpr const char* object_path = "/org/mpris/MediaPlayer2";

constexpr const char* introspection = R"xml(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/><arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="read"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)xml";

std::vector<std::function<void()>>& handlers() {
  static std::vector<std::function<void()>> list;
  return list;
}

void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
               GDBusMethodInvocation* invocation, gpointer) {
  const std::string_view name = method;
  // Play, pause and play/pause all mean "toggle" to the board.
  if (name == "PlayPause" || name == "Play" || name == "Pause")
    for (const auto& handler : handlers()) handler();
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
  const bool yes = name == "CanPlay" || name == "CanPause" || name == "CanControl";
  return g_variant_new_boolean(yes);
}

void on_bus_acquired(GDBusConnection* connection, const char*, gpointer) {
  static const GDBusInterfaceVTable vtable{on_method, on_get_property, nullptr, {}};
  GError* error = nullptr;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(introspection, &error);
  if (!info) {
    g_clear_error(&error);
    return;
  }
  for (GDBusInterfaceInfo** iface = info->interfaces; *iface; ++iface) {
    g_dbus_connection_register_object(connection, object_path, *iface, &vtable, nullptr, nullptr, &error);
    g_clear_error(&error);
  }
  g_dbus_node_info_unref(info);
}

}  // namespace

void serve_media_commands(std::function<void()> on_command) {
  handlers().push_back(std::move(on_command));
  if (handlers().size() > 1) return;
  // A missing session bus ends in the name-lost callback, which we leave empty.
  g_bus_own_name(G_BUS_TYPE_SESSION, bus_name, G_BUS_NAME_OWNER_FLAGS_NONE, on_bus_acquired, nullptr, nullptr,
                 nullptr, nullptr);
}

}  // namespace corvela::platform::gtk
