// The web views' module: GTK 3 windows with WebKitGTK web views, built as a
// library of its own that the backend loads once this process is the app's
// instance (see gtk_backend.cpp). It asks the core only through the Host.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "host.hpp"
#include "links.hpp"
#include "paths.hpp"
#include "toolkit.hpp"

namespace corvela::platform::gtk {

namespace {

class WebViews;

struct ViewContext {
  WebViews* backend;
  std::string label;
};

void delete_context(gpointer data, GClosure*) { delete static_cast<ViewContext*>(data); }

// Everything here runs on the main thread; the core decides everything that
// is no GTK or WebKit call.
class WebViews final : public Toolkit {
 public:
  explicit WebViews(Host& host) : core_(&host) {}

  std::expected<void, std::string> start() override {
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string{"cannot open a display"});
    set_default_icon(core_->config().icon_png);
    context_ = make_context();
    has_gpu_ = gpu_present();
    const std::string scheme{app_scheme};
    webkit_web_context_register_uri_scheme(context_, scheme.c_str(), &WebViews::serve_asset, this, nullptr);
    // Secure, so the board may use the microphone and AudioWorklet; CORS-enabled,
    // so it may call the service's loopback API.
    auto* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    return {};
  }

  std::expected<void, std::string> create_view(const View& view) override {
    const auto& spec = view.window;
    auto* content = webkit_user_content_manager_new();
    add_script(content, view.bridge_script, nullptr);
    // The window's own scripts (the board's carries its token) run only in the
    // app's pages, never in a page elsewhere that the window was led to.
    for (const auto& source : spec.init_scripts) add_script(content, source, own_origin_patterns());
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "corvela", nullptr);
    // The label travels with the view's own handler, so a page cannot claim another.
    g_signal_connect_data(content, "script-message-with-reply-received::corvela",
                          G_CALLBACK(&WebViews::on_page_call), new ViewContext{this, spec.label}, &delete_context,
                          GConnectFlags{});

    auto* settings = webkit_settings_new();
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_webaudio(settings, TRUE);
    if (!has_gpu_) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (core_->config().mock_capture_devices) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
    // Voice replies and the speech detector start without a click in the window.
    auto* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);

    // A new window shares the web process of one that is already open (the board
    // that of the splash): starting a second process is most of a window's cost.
    // A related view brings its web context along; WebKit refuses both at once.
    WebKitWebView* related = windows_.empty() ? nullptr : windows_.begin()->second.view;
    auto* web_view = WEBKIT_WEB_VIEW(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                            "user-content-manager", content, "settings", settings,
                                                            "website-policies", policies, nullptr)
                                             : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                                            "user-content-manager", content, "settings", settings,
                                                            "website-policies", policies, nullptr));
    g_object_unref(content);
    g_object_unref(settings);
    g_object_unref(policies);
    g_signal_connect_data(web_view, "permission-request", G_CALLBACK(&WebViews::on_permission),
                          new ViewContext{this, spec.label}, &delete_context, GConnectFlags{});
    g_signal_connect_data(web_view, "decide-policy", G_CALLBACK(&WebViews::on_decide_policy),
                          new ViewContext{this, spec.label}, &delete_context, GConnectFlags{});
    g_signal_connect_data(web_view, "create", G_CALLBACK(&WebViews::on_create), new ViewContext{this, spec.label},
                          &delete_context, GConnectFlags{});

    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, spec.title.c_str());
    gtk_window_set_default_size(window, spec.width, spec.height);
    gtk_window_set_resizable(window, spec.resizable);
    if (spec.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (spec.min_size)
      gtk_widget_set_size_request(GTK_WIDGET(web_view), spec.min_size->first, spec.min_size->second);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(web_view));
    add_quit_accelerator(window);
    g_signal_connect_data(window, "destroy", G_CALLBACK(&WebViews::on_destroy), new ViewContext{this, spec.label},
                          &delete_context, GConnectFlags{});
    windows_.emplace(spec.label, Entry{window, web_view});
    const std::string uri = std::string{app_origin} + "/" + spec.page;
    webkit_web_view_load_uri(web_view, uri.c_str());
    if (spec.hidden) {
      gtk_widget_show(GTK_WIDGET(web_view));
    } else {
      gtk_widget_show_all(GTK_WIDGET(window));
      gtk_window_present(window);
    }
    return {};
  }

  void add_init_script(std::string_view label, const std::string& script) override {
    if (auto* view = find(label).view)
      add_script(webkit_web_view_get_user_content_manager(view), script, own_origin_patterns());
  }

  void show_view(std::string_view label) override {
    if (auto* window = find(label).window) {
      gtk_widget_show_all(GTK_WIDGET(window));
      gtk_window_present(window);
    }
  }

  void run_script(std::string_view label, const std::string& script) override {
    if (auto* view = find(label).view)
      webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
  }

  void close_view(std::string_view label) override {
    auto* window = find(label).window;
    if (!window) return;
    // A window never shown gets no close request from the display: it goes at once.
    if (gtk_widget_get_visible(GTK_WIDGET(window)))
      gtk_window_close(window);
    else
      gtk_widget_destroy(GTK_WIDGET(window));
  }

  void present_view(std::string_view label) override {
    if (auto* window = find(label).window) gtk_window_present(window);
  }

  void run_loop() override { gtk_main(); }
  void quit_loop() override { gtk_main_quit(); }

  // The desktop's own way to open an address (the portal when sandboxed).
  std::expected<void, std::string> open_outside(std::string_view label, std::string_view url) override {
    const std::string uri{url};
    GError* error = nullptr;
    if (gtk_show_uri_on_window(find(label).window, uri.c_str(), GDK_CURRENT_TIME, &error)) return {};
    std::string message = error ? error->message : "the desktop could not open it";
    g_clear_error(&error);
    return std::unexpected(message);
  }

 private:
  struct Entry {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
  };

  // The pattern of the app's own pages, for the scripts only they may run.
  static const char* const* own_origin_patterns() {
    static const std::string own_pages = std::string{app_origin} + "/*";
    static const char* const patterns[] = {own_pages.c_str(), nullptr};
    return patterns;
  }

  static void add_script(WebKitUserContentManager* content, std::string_view source, const char* const* allow) {
    const std::string text{source};
    auto* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  // The icon in the sizes that title bars, task bars and switchers ask for.
  static void set_default_icon(std::string_view png) {
    if (png.empty()) return;
    auto* loader = gdk_pixbuf_loader_new();
    const bool written =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
    if (gdk_pixbuf_loader_close(loader, nullptr) && written) {
      GList* icons = nullptr;
      auto* source = gdk_pixbuf_loader_get_pixbuf(loader);
      for (const int size : {16, 32, 48, 64, 128, 256})
        icons = g_list_append(icons, gdk_pixbuf_scale_simple(source, size, size, GDK_INTERP_HYPER));
      gtk_window_set_default_icon_list(icons);
      g_list_free_full(icons, g_object_unref);
    }
    g_object_unref(loader);
  }

  // Whether the system has a GPU to render with: a DRM render node. Without
  // one, WebKit's "hardware" compositing runs on a software OpenGL, which
  // costs the web process far more CPU time and memory than its own CPU
  // rendering, and delays every first paint.
  static bool gpu_present() {
    GError* error = nullptr;
    GDir* dri = g_dir_open("/dev/dri", 0, &error);
    g_clear_error(&error);
    if (!dri) return false;
    bool found = false;
    while (const char* name = g_dir_read_name(dri))
      if (g_str_has_prefix(name, "renderD")) found = true;
    g_dir_close(dri);
    return found;
  }

  Entry find(std::string_view label) const {
    const auto it = windows_.find(label);
    return it == windows_.end() ? Entry{} : it->second;
  }

  WebKitWebContext* make_context() {
    // Local storage and the rest of the pages' data persist where GTK apps keep
    // theirs; an earlier version kept them under ~/Library/WebKit, taken along
    // once (losing them costs only the board's own preferences).
    WebKitWebsiteDataManager* data = nullptr;
    const auto& id = core_->config().identifier;
    const auto home = gtk::home_dir();
    const auto base = gtk::base_dir(home, std::getenv("XDG_DATA_HOME"), ".local/share");
    const auto cache = gtk::base_dir(home, std::getenv("XDG_CACHE_HOME"), ".cache");
    if (base && cache) {
      std::error_code ignored;
      if (const auto earlier = *home / "Library" / "WebKit" / id; std::filesystem::is_directory(earlier, ignored) &&
                                                                  !std::filesystem::exists(*base / id, ignored)) {
        std::filesystem::create_directories(*base, ignored);
        std::filesystem::rename(earlier, *base / id, ignored);
      }
      data = webkit_website_data_manager_new("base-data-directory", (*base / id).c_str(), "base-cache-directory",
                                             (*cache / id).c_str(), nullptr);
    } else {
      data = webkit_website_data_manager_new_ephemeral();
    }
    auto* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    return context;
  }

  void add_quit_accelerator(GtkWindow* window) {
    // GTK has no application menu here; Ctrl+Q is its Quit and ends the app
    // through the run events, like the menu item elsewhere.
    auto* accelerators = gtk_accel_group_new();
    auto* closure = g_cclosure_new(G_CALLBACK(+[](GtkAccelGroup*, GObject*, guint, GdkModifierType,
                                                  gpointer data) -> gboolean {
                                     static_cast<WebViews*>(data)->core_->exit();
                                     return TRUE;
                                   }),
                                   this, nullptr);
    gtk_accel_group_connect(accelerators, GDK_KEY_q, GDK_CONTROL_MASK, GtkAccelFlags{}, closure);
    gtk_window_add_accel_group(window, accelerators);
    g_object_unref(accelerators);
  }

  static void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<WebViews*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto asset = self->core_->asset(path ? path : "");
    if (!asset) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path ? path : "");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    const auto size = static_cast<gint64>(asset->body.size());
    auto* bytes = g_bytes_new(asset->body.data(), asset->body.size());
    auto* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    auto* response = webkit_uri_scheme_response_new(stream, size);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  }

  static gboolean on_page_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer data) {
    auto* context = static_cast<ViewContext*>(data);
    char* json = jsc_value_to_json(message, 0);
    auto answer = context->backend->core_->page_call(context->label, json ? json : "");
    g_free(json);
    if (!answer) {
      webkit_script_message_reply_return_error_message(reply, answer.error().c_str());
      return TRUE;
    }
    auto* value = jsc_value_new_from_json(jsc_value_get_context(message), answer->c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    return TRUE;
  }

  // The microphone and the list of devices as the core allows; every other
  // request is left to WebKit, which denies it.
  static gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) && !WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request))
      return FALSE;
    const char* uri = webkit_web_view_get_uri(view);
    if (static_cast<ViewContext*>(data)->backend->core_->may_capture(uri ? uri : ""))
      webkit_permission_request_allow(request);
    else
      webkit_permission_request_deny(request);
    return TRUE;
  }

  static bool follow_link(const ViewContext& context, WebKitNavigationAction* action, bool new_window) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    return context.backend->core_->follow_link(context.label, uri ? uri : "", new_window);
  }

  // Navigations of the window and requests for new ones (a link with a
  // target); responses are left to WebKit.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (follow_link(*static_cast<ViewContext*>(data), action, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION))
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // window.open and the like: the app opens no windows for pages.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    (void)follow_link(*static_cast<ViewContext*>(data), action, true);
    return nullptr;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* context = static_cast<ViewContext*>(data);
    context->backend->windows_.erase(context->label);
    context->backend->core_->view_closed(context->label);
  }

  Host* core_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  bool has_gpu_ = true;
  std::map<std::string, Entry, std::less<>> windows_;  // main thread only
};

}  // namespace

}  // namespace corvela::platform::gtk

extern "C" corvela::platform::gtk::Toolkit* corvela_make_web_views(corvela::platform::Host* host) {
  return new corvela::platform::gtk::WebViews(*host);
}
