/*
 * Implements App, Window and Builder as thin handles over one shared Core. A Window keeps only the
 * core and its label, so each window operation reaches the core by label and fails there once that
 * window is gone. Builder collects managed states and two hooks, then build moves them into a new
 * Core, starts it and returns its App.
 */
#include "app.hpp"

#include "core.hpp"
#include "fatal.hpp"

namespace corvela::platform {

std::expected<void, std::string> Window::eval(std::string script) const {
  return core_->run_script(label_, std::move(script));
}

std::expected<void, std::string> Window::close() const { return core_->close(label_); }

std::expected<void, std::string> Window::add_init_script(std::string script) const {
  return core_->add_init_script(label_, std::move(script));
}

std::expected<void, std::string> Window::show() const { return core_->show(label_); }

// The pointer is stored under typeid(T) by manage, which is what lets the template state<T> cast
// it back.
void* App::state(std::type_index type) const { return core_->state(type); }

void App::emit(std::string_view event, std::string_view payload) const {
  core_->deliver(event, json_text(payload), std::nullopt);
}

void App::emit_to(std::string_view target, std::string_view event, std::string_view payload) const {
  core_->deliver(event, json_text(payload), target);
}

void App::listen(std::string event, std::function<void(const std::string&)> handler) const {
  core_->listen(std::move(event), std::move(handler));
}

std::expected<void, std::string> App::run_on_main(std::function<void()> task) const {
  return core_->post(std::move(task));
}

// The label exists when the handle is made; if the window closes later, calls on the handle fail
// in the core.
std::optional<Window> App::window(std::string_view label) const {
  if (!core_->has_window(label)) return std::nullopt;
  return Window(core_, std::string{label});
}

std::expected<Window, std::string> App::build_window(const WindowSpec& spec) const {
  auto created = core_->create_window(spec);
  if (!created) return std::unexpected(created.error());
  return Window(core_, spec.label);
}

std::expected<std::filesystem::path, std::string> App::home_dir() const { return core_->places().home; }

std::expected<std::filesystem::path, std::string> App::resource_dir() const { return core_->places().resources; }

std::expected<UserDirs, std::string> App::user_dirs() const { return core_->user_dirs(); }

std::optional<UserDirs> App::earlier_dirs() const { return core_->places().earlier; }

Words App::words() const { return core_->words(); }

void App::notify(std::string_view body) const { core_->notify(body); }

void App::on_media_command(std::function<void()> handler) const { core_->on_media_command(std::move(handler)); }

// Posted rather than called directly, so the loop ends on the main thread after the tasks posted
// earlier; once the loop has ended the post fails and is ignored.
void App::exit() const {
  (void)core_->post([core = core_] { core->exit(); });
}

int App::run(std::function<void(const App&, RunEvent)> on_event) const { return core_->run(std::move(on_event)); }

Builder& Builder::manage(std::type_index type, std::shared_ptr<void> value) {
  // A second value for the same type is fatal rather than replacing the first.
  if (!states_.emplace(type, std::move(value)).second)
    fatal(std::string{"state managed twice: "} + type.name());
  return *this;
}

Builder& Builder::prepared(std::function<void(const App&)> hook) {
  prepared_ = std::move(hook);
  return *this;
}

Builder& Builder::setup(std::function<void(const App&)> hook) {
  setup_ = std::move(hook);
  return *this;
}

// Rvalue-qualified: states and hooks move into the core, so one builder builds once. When another
// instance runs, start succeeds without windows and the App's run returns 0 at once.
std::expected<App, std::string> Builder::build(Config config, std::unique_ptr<Backend> backend) && {
  auto core = std::make_shared<Core>(std::move(states_), Core::Hooks{std::move(prepared_), std::move(setup_)},
                                     std::move(config), std::move(backend));
  if (auto started = core->start(); !started) return std::unexpected(started.error());
  return core->app();
}

}  // namespace corvela::platform
