#include "app.hpp"

#include "core.hpp"
#include "fatal.hpp"

namespace corvela::platform {

void Backend::deliver(std::string_view label, std::string_view event, std::string_view payload_json) {
  (void)eval(label, dispatch_script(event, payload_json));
}

Core::Core(std::map<std::type_index, std::shared_ptr<void>> states, std::function<void(const App&)> setup,
           Config config, std::unique_ptr<Backend> backend)
    : states_(std::move(states)),
      setup_(std::move(setup)),
      config_(std::move(config)),
      backend_(std::move(backend)),
      bridge_(config_.event_bridge_labels) {}

void* Core::state(std::type_index type) const {
  const auto it = states_.find(type);
  if (it == states_.end()) fatal(std::string{"state requested but never managed: "} + type.name());
  return it->second.get();
}

std::expected<std::string, std::string> Core::page_call(std::string_view label, std::string_view request_json) {
  auto call = bridge_.parse(label, request_json);
  if (!call) return std::unexpected(call.error());
  switch (call->op) {
    case BridgeCall::Op::listen:
      return std::to_string(bridge_.add_listener(label, call->event));
    case BridgeCall::Op::unlisten:
      bridge_.remove_listener(label, call->id);
      return "null";
    case BridgeCall::Op::emit:
      deliver(call->event, call->payload_json, std::nullopt);
      return "null";
    case BridgeCall::Op::emit_to:
      deliver(call->event, call->payload_json, call->target);
      return "null";
  }
  return std::unexpected(std::string{"unknown call"});
}

void Core::deliver(std::string_view event, const std::string& payload_json, std::optional<std::string_view> target) {
  for (const auto& label : bridge_.listening(event, target)) backend_->deliver(label, event, payload_json);
  if (target) return;
  std::vector<std::function<void(const std::string&)>> handlers;
  {
    std::lock_guard lock(listeners_mutex_);
    auto [first, last] = native_listeners_.equal_range(event);
    for (auto it = first; it != last; ++it) handlers.push_back(it->second);
  }
  for (auto& handler : handlers)
    (void)backend_->post([handler = std::move(handler), payload_json] { handler(payload_json); });
}

void Core::listen(std::string event, std::function<void(const std::string&)> handler) {
  std::lock_guard lock(listeners_mutex_);
  native_listeners_.emplace(std::move(event), std::move(handler));
}

bool Core::follow_link(std::string_view label, const LinkRequest& request) {
  switch (link_action(request)) {
    case LinkAction::load:
      return true;
    case LinkAction::open:
      if (auto opened = backend_->open_outside(label, request.url); !opened)
        log("could not open " + loggable_address(request.url) + ": " + opened.error());
      return false;
    case LinkAction::refuse:
      log("refused to open " + loggable_address(request.url) + " from the " + std::string{label} + " window");
      return false;
  }
  return false;
}

void Core::log(const std::string& line) {
  if (config_.log) config_.log(app(), line);
}

void Core::window_destroyed(std::string_view label) {
  bridge_.forget(label);
  if (backend_->window_count() != 0 || ending_) return;
  // The last window is gone: ask to exit (nobody prevents it), then exit.
  if (on_event_) on_event_(app(), RunEvent::exit_requested);
  exit();
}

void Core::exit() {
  if (ending_) return;
  ending_ = true;
  backend_->quit_loop();
}

int Core::run(std::function<void(const App&, RunEvent)> on_event) {
  on_event_ = std::move(on_event);
  if (setup_) setup_(app());
  backend_->run_loop();
  ending_ = true;
  on_event_(app(), RunEvent::exit);
  return 0;
}

std::expected<void, std::string> Window::eval(std::string script) const {
  return core_->backend().eval(label_, std::move(script));
}

std::expected<void, std::string> Window::close() const { return core_->backend().close(label_); }

void* App::state(std::type_index type) const { return core_->state(type); }

std::expected<void, std::string> App::emit(std::string_view event, std::string_view payload) const {
  core_->deliver(event, json_text(payload), std::nullopt);
  return {};
}

std::expected<void, std::string> App::emit_to(std::string_view target, std::string_view event,
                                              std::string_view payload) const {
  core_->deliver(event, json_text(payload), target);
  return {};
}

void App::listen(std::string event, std::function<void(const std::string&)> handler) const {
  core_->listen(std::move(event), std::move(handler));
}

std::expected<void, std::string> App::run_on_main(std::function<void()> task) const {
  return core_->backend().post(std::move(task));
}

std::optional<Window> App::window(std::string_view label) const {
  if (!core_->backend().has_window(label)) return std::nullopt;
  return Window(core_, std::string{label});
}

std::expected<Window, std::string> App::build_window(const WindowSpec& spec) const {
  auto created = core_->backend().create_window(spec);
  if (!created) return std::unexpected(created.error());
  return Window(core_, spec.label);
}

std::expected<std::filesystem::path, std::string> App::home_dir() const { return core_->backend().home_dir(); }

std::expected<std::filesystem::path, std::string> App::resource_dir() const {
  return core_->backend().resource_dir();
}

void App::on_media_command(std::function<void()> handler) const {
  core_->backend().on_media_command(std::move(handler));
}

void App::exit() const {
  (void)core_->backend().post([core = core_] { core->exit(); });
}

int App::run(std::function<void(const App&, RunEvent)> on_event) const { return core_->run(std::move(on_event)); }

Builder& Builder::manage(std::type_index type, std::shared_ptr<void> value) {
  if (!states_.emplace(type, std::move(value)).second)
    fatal(std::string{"state managed twice: "} + type.name());
  return *this;
}

Builder& Builder::setup(std::function<void(const App&)> hook) {
  setup_ = std::move(hook);
  return *this;
}

std::expected<App, std::string> Builder::build(Config config, std::unique_ptr<Backend> backend) && {
  auto windows = config.windows;
  auto core = std::make_shared<Core>(std::move(states_), std::move(setup_), std::move(config), std::move(backend));
  if (auto started = core->backend().start(*core); !started) return std::unexpected(started.error());
  for (const auto& spec : windows)
    if (auto created = core->backend().create_window(spec); !created) return std::unexpected(created.error());
  return core->app();
}

}  // namespace corvela::platform
