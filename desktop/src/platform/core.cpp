/*
 * Holds the platform layer's rules above a backend's primitives: the window table, the event
 * bridge, native listeners, media handlers and the run state. The backend reports into it (page
 * calls, links, closed views, activation, media commands), while App and Window forward to it.
 * start runs first on the main thread; run then calls the setup hook and the loop, and marks the
 * loop ended when it returns. Window operations go through the main loop and re-check, when they
 * run, that their window still exists.
 */
#include "core.hpp"

#include "fatal.hpp"
#include "links.hpp"

namespace corvela::platform {

namespace {

std::unexpected<std::string> no_window(std::string_view label) {
  return std::unexpected("no window labelled \"" + std::string{label} + "\"");
}

}  // namespace

Core::Core(std::map<std::type_index, std::shared_ptr<void>> states, Hooks hooks, Config config,
           std::unique_ptr<Backend> backend)
    : states_(std::move(states)),
      hooks_(std::move(hooks)),
      config_(std::move(config)),
      backend_(std::move(backend)),
      bridge_(config_.event_bridge_labels) {}

// With no asset callback in the config, no path on the app's origin is answered.
std::optional<Asset> Core::asset(std::string_view path) const {
  if (!config_.assets) return std::nullopt;
  return config_.assets(path);
}

// The result is the JSON text the page gets back: the new listener id for listen, null for the
// rest.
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
  // Reached only for an op value outside the enum; each listed op returns above.
  return std::unexpected(std::string{"unknown call"});
}

bool Core::follow_link(std::string_view label, std::string_view url, bool new_window) {
  // A window that stays on its page may load that page and nothing else.
  std::string only_page;
  {
    // The page is copied out under the lock, so link_action and the backend run without it;
    // only_page stays empty for an unknown label or a window free to leave its page.
    std::lock_guard lock(windows_mutex_);
    const auto it = windows_.find(label);
    if (it != windows_.end() && it->second.stays_on_page) only_page = it->second.page;
  }
  switch (link_action({.url = url, .new_window = new_window, .only_page = only_page})) {
    case LinkAction::load:
      return true;
    // The window itself does not navigate on open or refuse; a failure to open outside is only
    // logged.
    case LinkAction::open:
      if (auto opened = backend_->open_outside(label, url); !opened)
        log("could not open " + loggable_address(url) + ": " + opened.error());
      return false;
    case LinkAction::refuse:
      log("refused to open " + loggable_address(url) + " from the " + std::string{label} + " window");
      return false;
  }
  return false;
}

bool Core::may_capture(std::string_view url) const { return is_app_page(url); }

void Core::view_closed(std::string_view label) {
  // Example: board shown and splash hidden; closing board leaves one window and one hidden, so
  // last is true and the app exits.
  bool last = false;
  {
    std::lock_guard lock(windows_mutex_);
    windows_.erase(std::string{label});
    std::erase(opened_, label);
    if (const auto it = hidden_.find(label); it != hidden_.end()) hidden_.erase(it);
    // Hidden windows do not count: nobody could close them.
    last = windows_.size() == hidden_.size();
  }
  // Dropping the window's listeners keeps deliver from posting scripts to it.
  bridge_.forget(label);
  // ending_ keeps a close during shutdown from asking to exit again.
  if (!last || ending_) return;
  // The last window on screen is gone: ask to exit (nobody prevents it), then exit.
  if (on_event_) on_event_(app(), RunEvent::exit_requested);
  exit();
}

void Core::exit() {
  // Only the first call acts; loop_ended_ makes every later post fail.
  if (ending_) return;
  ending_ = true;
  loop_ended_ = true;
  backend_->quit_loop();
}

void Core::media_command() {
  // Handlers run outside the lock, from a copy, so one may register another handler without
  // deadlock.
  std::vector<std::function<void()>> handlers;
  {
    std::lock_guard lock(media_mutex_);
    handlers = media_handlers_;
  }
  for (const auto& handler : handlers) handler();
}

void Core::activated() {
  std::string newest;
  {
    std::lock_guard lock(windows_mutex_);
    // Walks opened_ newest first and stops at the first window not hidden; with none on screen,
    // nothing is brought forward.
    for (auto it = opened_.rbegin(); it != opened_.rend() && newest.empty(); ++it)
      if (!hidden_.contains(*it)) newest = *it;
  }
  if (!newest.empty()) backend_->present_view(newest);
}

std::expected<void, std::string> Core::start() {
  // The thread that starts the core is taken as the main thread.
  main_thread_ = std::this_thread::get_id();
  backend_->prepare(*this);
  // The app is one instance per user: a second start only brings the first forward.
  const auto instance = backend_->claim_instance();
  // A failed claim is logged and counted as first, so the app still runs.
  if (!instance) log("running as a separate instance: " + instance.error());
  another_runs_ = instance.value_or(Instance::first) == Instance::another_runs;
  // Another instance: no hook, no toolkit, no windows, and run returns 0.
  if (another_runs_) return {};
  // What needs no toolkit starts while the toolkit does.
  if (hooks_.prepared) hooks_.prepared(app());
  if (auto started = backend_->start(); !started) return started;
  for (const auto& spec : config_.windows)
    if (auto created = create_window(spec); !created) return created;
  return {};
}

int Core::run(std::function<void(const App&, RunEvent)> on_event) {
  // on_event_ stays unset here, so the caller sees no run events.
  if (another_runs_) return 0;
  on_event_ = std::move(on_event);
  if (hooks_.setup) hooks_.setup(app());
  backend_->run_loop();
  // Set here too, whichever way the loop returned: posts fail from now on and a closing window no
  // longer asks to exit.
  ending_ = true;
  loop_ended_ = true;
  on_event_(app(), RunEvent::exit);
  return 0;
}

void* Core::state(std::type_index type) const {
  const auto it = states_.find(type);
  if (it == states_.end()) fatal(std::string{"state requested but never managed: "} + type.name());
  return it->second.get();
}

void Core::deliver(std::string_view event, const std::string& payload_json, std::optional<std::string_view> target) {
  // One dispatch script per listening window; a window closed meanwhile makes run_script fail,
  // which is ignored.
  for (const auto& label : bridge_.listening(event, target))
    (void)run_script(label, dispatch_script(event, payload_json));
  // A targeted emit reaches pages only; native listeners receive broadcasts alone.
  if (target) return;
  std::vector<std::function<void(const std::string&)>> handlers;
  {
    std::lock_guard lock(listeners_mutex_);
    auto [first, last] = native_listeners_.equal_range(event);
    for (auto it = first; it != last; ++it) handlers.push_back(it->second);
  }
  // Each native handler is posted to the main thread with its own payload copy; after the loop
  // ends these posts fail and are dropped.
  for (auto& handler : handlers) (void)post([handler = std::move(handler), payload_json] { handler(payload_json); });
}

void Core::listen(std::string event, std::function<void(const std::string&)> handler) {
  std::lock_guard lock(listeners_mutex_);
  native_listeners_.emplace(std::move(event), std::move(handler));
}

std::expected<void, std::string> Core::post(std::function<void()> task) {
  // Nothing is queued once the loop has ended; a backend refusing the task gives the same error.
  if (loop_ended_ || !backend_->post(std::move(task)))
    return std::unexpected(std::string{"the event loop is not running"});
  return {};
}

bool Core::has_window(std::string_view label) const {
  std::lock_guard lock(windows_mutex_);
  return windows_.contains(label);
}

std::expected<void, std::string> Core::create_window(const WindowSpec& spec) {
  // Example: a window built from a worker thread is refused before the table is touched.
  if (!on_main_thread()) return std::unexpected("the window \"" + spec.label + "\" was not built on the main thread");
  {
    // Taken before the backend builds it: the toolkit may ask about the window
    // (where may it go?) while building it.
    std::lock_guard lock(windows_mutex_);
    // Labels are unique; opened_ keeps creation order for activated, and hidden_ the windows not
    // yet shown.
    if (!windows_.emplace(spec.label, spec).second)
      return std::unexpected("a window labelled \"" + spec.label + "\" already exists");
    opened_.push_back(spec.label);
    if (spec.hidden) hidden_.insert(spec.label);
  }
  auto created = backend_->create_view({.window = spec, .bridge_script = bridge_script()});
  // A failed build undoes all three entries, so the label is free again.
  if (!created) {
    std::lock_guard lock(windows_mutex_);
    windows_.erase(spec.label);
    std::erase(opened_, spec.label);
    if (const auto it = hidden_.find(spec.label); it != hidden_.end()) hidden_.erase(it);
  }
  return created;
}

std::expected<void, std::string> Core::on_window(std::string_view label, std::function<void(Backend&)> primitive) {
  if (!has_window(label)) return no_window(label);
  // Always through the main loop, from the main thread too: scripts reach a
  // page in the order they were asked for, whichever thread asked.
  return post([core = shared_from_this(), label = std::string{label}, primitive = std::move(primitive)] {
    // The task holds the core by shared pointer, keeping it alive until the task runs; the window
    // may have closed meanwhile, and then the primitive is skipped.
    if (core->has_window(label)) primitive(*core->backend_);
  });
}

std::expected<void, std::string> Core::run_script(std::string_view label, std::string script) {
  return on_window(label, [label = std::string{label}, script = std::move(script)](Backend& backend) {
    backend.run_script(label, script);
  });
}

std::expected<void, std::string> Core::add_init_script(std::string_view label, std::string script) {
  return on_window(label, [label = std::string{label}, script = std::move(script)](Backend& backend) {
    backend.add_init_script(label, script);
  });
}

std::expected<void, std::string> Core::show(std::string_view label) {
  return on_window(label, [core = shared_from_this(), label = std::string{label}](Backend& backend) {
    {
      std::lock_guard lock(core->windows_mutex_);
      // Leaving hidden_ makes the window count for the last-window check in view_closed and for
      // activated.
      if (const auto it = core->hidden_.find(label); it != core->hidden_.end()) core->hidden_.erase(it);
    }
    backend.show_view(label);
  });
}

std::expected<void, std::string> Core::close(std::string_view label) {
  return on_window(label, [label = std::string{label}](Backend& backend) { backend.close_view(label); });
}

std::expected<UserDirs, std::string> Core::user_dirs() const {
  auto found = places();
  // Example: with both folders missing, only the data folder's error is reported.
  if (!found.data) return std::unexpected("no data folder: " + found.data.error());
  if (!found.logs) return std::unexpected("no log folder: " + found.logs.error());
  return UserDirs{std::move(*found.data), std::move(*found.logs)};
}

void Core::notify(std::string_view body) { backend_->notify(config_.product_name, body); }

void Core::on_media_command(std::function<void()> handler) {
  bool first = false;
  {
    std::lock_guard lock(media_mutex_);
    media_handlers_.push_back(std::move(handler));
    // Only the handler that takes the list from empty to one is first.
    first = media_handlers_.size() == 1;
  }
  // The system's commands are served from the first handler on, not before.
  if (!first) return;
  // The backend takes this call on the main thread and once, so it is called directly there and
  // posted otherwise.
  if (on_main_thread())
    backend_->serve_media_commands();
  else
    (void)post([core = shared_from_this()] { core->backend_->serve_media_commands(); });
}

void Core::log(const std::string& line) {
  // Without a log callback in the config, the platform layer's lines are dropped.
  if (config_.log) config_.log(app(), line);
}

}  // namespace corvela::platform
