#include "gtk_backend.hpp"

#include <gio/gio.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "host.hpp"
#include "load_toolkit.hpp"
#include "mpris.hpp"
#include "notify.hpp"
#include "paths.hpp"

namespace corvela::platform::gtk {

namespace {

// The Linux desktop's backend. What needs only GLib and GIO (the instance on
// the session bus, signals, the main loop's queue, notifications, media keys,
// places) is here; the windows and web views are the module's, loaded in
// start(), so the bootstrap starts before their libraries have loaded.
class GtkBackend final : public Backend {
 public:
  void prepare(Host& host) override {
    core_ = &host;
    // The windows' class (and the Wayland app id) is the program name: the
    // application's identifier, which names its desktop entry, so the
    // desktop's launcher knows the running windows as the app's.
    g_set_prgname(host.config().identifier.c_str());
    // Signals quit the same way the quit accelerator does, from the start: one
    // that comes before the windows exist is served once the loop runs.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, &GtkBackend::on_signal, this);
  }

  // GApplication's uniqueness on the session bus, under the app's identifier,
  // before the toolkit starts (a plain GApplication needs none). Without a
  // session bus it registers as a separate instance of its own, and the app
  // runs as it did before it was unique.
  std::expected<Instance, std::string> claim_instance() override {
    application_ = g_application_new(core_->config().identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    auto* application = application_;
    g_signal_connect(application, "activate", G_CALLBACK(&GtkBackend::on_activate), this);
    GError* error = nullptr;
    if (!g_application_register(application, nullptr, &error)) {
      std::string message = error ? error->message : "the application could not be registered";
      g_clear_error(&error);
      return std::unexpected(message);
    }
    if (!g_application_get_is_remote(application)) return Instance::first;
    // The request is sent asynchronously: flushed before this process ends.
    g_application_activate(application);
    if (auto* bus = g_application_get_dbus_connection(application)) g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    return Instance::another_runs;
  }

  std::expected<void, std::string> start() override {
    auto loaded = load_toolkit();
    if (!loaded) return std::unexpected(loaded.error());
    toolkit_.reset(*loaded);
    return toolkit_->start();
  }

  // The core asks for windows only once start() succeeded.
  std::expected<void, std::string> create_view(const View& view) override { return toolkit_->create_view(view); }
  void run_script(std::string_view label, const std::string& script) override { toolkit_->run_script(label, script); }
  void add_init_script(std::string_view label, const std::string& script) override {
    toolkit_->add_init_script(label, script);
  }
  void show_view(std::string_view label) override { toolkit_->show_view(label); }
  void close_view(std::string_view label) override { toolkit_->close_view(label); }
  void present_view(std::string_view label) override { toolkit_->present_view(label); }
  void run_loop() override { toolkit_->run_loop(); }
  void quit_loop() override { toolkit_->quit_loop(); }
  std::expected<void, std::string> open_outside(std::string_view label, std::string_view url) override {
    return toolkit_->open_outside(label, url);
  }

  // The toolkit's loop runs GLib's default main context, which takes tasks
  // before the toolkit has started too.
  bool post(std::function<void()> task) override {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    return true;
  }

  Places places() const override {
    auto places = gtk::user_places(gtk::home_dir(), {std::getenv("XDG_DATA_HOME"), std::getenv("XDG_STATE_HOME")},
                                   core_->config().product_name);
    places.resources = gtk::resource_dir();
    return places;
  }

  Words words() const override {
    return {.session = "the desktop session",
            .python_advice = "Install one with your package manager (`sudo apt install python3.12` on a release "
                             "that has it) or install uv with its own installer "
                             "(https://docs.astral.sh/uv/getting-started/installation/), then reopen corvela."};
  }

  void serve_media_commands() override {
    gtk::serve_media_commands([core = core_] { core->media_command(); });
  }

  void notify(std::string_view title, std::string_view body) override { gtk::notify(title, body); }

 private:
  // The module installed beside the resources, else the one this build made.
  std::expected<Toolkit*, std::string> load_toolkit() const {
    std::vector<std::filesystem::path> candidates;
    if (const auto resources = gtk::resource_dir()) candidates.push_back(*resources / module_name);
    candidates.emplace_back(CORVELA_WEB_VIEWS_BUILT);
    return gtk::load_toolkit(candidates, *core_);
  }

  static void on_activate(GApplication*, gpointer data) { static_cast<GtkBackend*>(data)->core_->activated(); }

  static gboolean on_signal(gpointer data) {
    static_cast<GtkBackend*>(data)->core_->exit();
    return G_SOURCE_CONTINUE;
  }

  Host* core_ = nullptr;
  GApplication* application_ = nullptr;  // kept for the process: it holds the bus name
  std::unique_ptr<Toolkit> toolkit_;
};

}  // namespace

std::unique_ptr<Backend> make_backend() { return std::make_unique<GtkBackend>(); }

}  // namespace corvela::platform::gtk
