/*
 * A backend with no display that records, under one mutex, everything the core asks of it: start
 * steps, window records with their scripts, notifications, addresses opened outside and windows
 * brought forward. It also turns the test's simulated user actions into calls on the Host given to
 * prepare. Posted tasks wait in a queue: pump drains it on the test's own thread, and run_loop
 * waits on a condition variable until quit_loop. deliveries reads each script that ran back into
 * an event and a payload by matching it against the text dispatch_script produces. prepare must
 * come first, since start_again, close_by_user, press_media_key, ask_for, page_call and places all
 * reach the Host through core_.
 */
#include "test_backend.hpp"

#include <nlohmann/json.hpp>

#include "bridge.hpp"
#include "host.hpp"

namespace corvela::platform::testing {

namespace {

// The string literal at the start of `text` (as js_string writes a JSON text
// or an event name, it is a JSON string too) and what follows it.
std::optional<std::pair<std::string, std::string_view>> leading_literal(std::string_view text) {
  // The scan stops at the first unescaped quote and skips two characters after a backslash. For
  // `"a\"b",1` it stops at index 5, so the literal `"a\"b"` parses to a"b and the rest is `,1`.
  if (!text.starts_with('"')) return std::nullopt;
  std::size_t end = 1;
  while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
  // No closing quote was found, or a trailing backslash pushed the scan past the end.
  if (end >= text.size()) return std::nullopt;
  // Parsing without exceptions lets the JSON parser decode the escapes; on failure it yields a
  // non-string value, which the next check rejects.
  const auto literal = nlohmann::json::parse(text.substr(0, end + 1), nullptr, false);
  if (!literal.is_string()) return std::nullopt;
  return std::pair{literal.get<std::string>(), text.substr(end + 1)};
}

// The event and payload that a script made by dispatch_script carries.
std::optional<std::pair<std::string, std::string>> dispatched(std::string_view script) {
  // The script's shape, with markers where the two literals go.
  static const std::string shape = dispatch_script("\x01", "\x02");
  static const auto first = shape.find("\"\x01\""), second = shape.find("\"\x02\"");
  const std::string_view before = std::string_view{shape}.substr(0, first);
  // Each +3 skips a quote, a marker and a quote.
  const std::string_view between = std::string_view{shape}.substr(first + 3, second - first - 3);
  const std::string_view after = std::string_view{shape}.substr(second + 3);
  if (!script.starts_with(before) || !script.ends_with(after)) return std::nullopt;
  // What remains must be a literal, the text between, a literal and nothing else.
  script = script.substr(before.size(), script.size() - before.size() - after.size());
  auto event = leading_literal(script);
  if (!event || !event->second.starts_with(between)) return std::nullopt;
  auto payload = leading_literal(event->second.substr(between.size()));
  // Any text after the payload means the script has some other shape.
  if (!payload || !payload->second.empty()) return std::nullopt;
  return std::pair{std::move(event->first), std::move(payload->first)};
}

}  // namespace

void TestBackend::prepare(Host& host) {
  // Held without ownership; it must outlive every call that reaches the core.
  core_ = &host;
  std::lock_guard lock(mutex_);
  steps_.emplace_back("prepare");
}

std::expected<Instance, std::string> TestBackend::claim_instance() {
  std::lock_guard lock(mutex_);
  steps_.emplace_back("claim the instance");
  // An error from claiming, or being the first instance, leaves this false.
  asked_to_front_ = instance == Instance::another_runs;
  return instance;
}

std::expected<void, std::string> TestBackend::start() {
  std::lock_guard lock(mutex_);
  steps_.emplace_back("start the toolkit");
  return {};
}

std::vector<std::string> TestBackend::steps() const {
  std::lock_guard lock(mutex_);
  return steps_;
}

void TestBackend::start_again() { core_->activated(); }

void TestBackend::present_view(std::string_view label) {
  std::lock_guard lock(mutex_);
  presented_.emplace_back(label);
}

bool TestBackend::asked_to_front() const {
  std::lock_guard lock(mutex_);
  return asked_to_front_;
}

std::vector<std::string> TestBackend::presented() const {
  std::lock_guard lock(mutex_);
  return presented_;
}

std::expected<void, std::string> TestBackend::create_view(const View& view) {
  const auto& spec = view.window;
  // Checked before any record or step, so a failed window shows in neither steps nor windows.
  if (failing_windows.contains(spec.label)) return std::unexpected("cannot create the window " + spec.label);
  // The bridge comes first, ahead of the spec's init scripts, which gives scripts() its order.
  std::vector<std::string> scripts{std::string{view.bridge_script}};
  scripts.insert(scripts.end(), spec.init_scripts.begin(), spec.init_scripts.end());
  std::lock_guard lock(mutex_);
  steps_.push_back("create " + spec.label + (spec.hidden ? ", hidden" : ""));
  // A second window with the same label replaces the first, and its added scripts start empty.
  windows_.insert_or_assign(spec.label, Window{spec, std::move(scripts), {}, !spec.hidden});
  return {};
}

void TestBackend::add_init_script(std::string_view label, const std::string& script) {
  std::lock_guard lock(mutex_);
  // Scripts added for a window that does not exist are dropped.
  if (const auto it = windows_.find(label); it != windows_.end()) it->second.added.push_back(script);
}

void TestBackend::show_view(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (const auto it = windows_.find(label); it != windows_.end()) it->second.visible = true;
}

bool TestBackend::visible(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(label);
  return it != windows_.end() && it->second.visible;
}

std::vector<std::string> TestBackend::added_init_scripts(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(label);
  return it == windows_.end() ? std::vector<std::string>{} : it->second.added;
}

void TestBackend::run_script(std::string_view label, const std::string& script) {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(label);
  // A script for a closed or unknown window is dropped from both scripts() and deliveries().
  if (it == windows_.end()) return;
  it->second.scripts.push_back(script);
  ran_.emplace_back(label, script);
}

// Closes the core asks for take the same path, so view_closed is reported for them too.
void TestBackend::close_view(std::string_view label) { close_by_user(label); }

void TestBackend::close_by_user(std::string_view label) {
  {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(label);
    // A second close of the same label returns here and does not report the window again.
    if (it == windows_.end()) return;
    windows_.erase(it);
  }
  // Called after the lock is released, because the core may call back into this backend, which
  // takes the same non-recursive mutex.
  core_->view_closed(label);
}

bool TestBackend::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    // After quit_loop, or while refuse_posts is set, the task is rejected and never runs.
    if (refuse_posts || quit_) return false;
    tasks_.push_back(std::move(task));
  }
  posted_.notify_all();
  return true;
}

// Takes one task under the lock and returns it, so pump runs it unlocked and tasks it posts are
// drained in the same pump.
std::optional<std::function<void()>> TestBackend::next_task() {
  std::lock_guard lock(mutex_);
  if (tasks_.empty()) return std::nullopt;
  auto task = std::move(tasks_.front());
  tasks_.pop_front();
  return task;
}

void TestBackend::pump() {
  while (auto task = next_task()) (*task)();
}

void TestBackend::run_loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      posted_.wait(lock, [&] { return quit_ || !tasks_.empty(); });
      // quit_ is checked before the queue, so tasks still queued at quit never run.
      if (quit_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs outside the lock, so the task may post more tasks or quit.
    task();
  }
}

void TestBackend::quit_loop() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  posted_.notify_all();
}

Places TestBackend::places() const {
  const auto known = [](const std::optional<std::filesystem::path>& path) -> Lookup {
    if (!path) return std::unexpected(std::string{"unknown path"});
    return *path;
  };
  // The places a Mac gives an app.
  const auto under_home = [&](std::string_view below) -> Lookup {
    if (!home) return std::unexpected(std::string{"unknown path"});
    // For example, with home /h and product "X", data is /h/Library/Application Support/X. This
    // reads the core's config, so prepare must have run.
    return *home / below / core_->config().product_name;
  };
  return {.home = known(home),
          .resources = known(resources),
          .data = under_home("Library/Application Support"),
          .logs = under_home("Library/Logs"),
          .earlier = earlier};
}

Words TestBackend::words() const { return {.session = "the test", .python_advice = "Install one."}; }

void TestBackend::serve_media_commands() {
  std::lock_guard lock(mutex_);
  serving_media_ = true;
}

void TestBackend::press_media_key() {
  // Does nothing until serve_media_commands has been called.
  if (serves_media_commands()) core_->media_command();
}

void TestBackend::notify(std::string_view title, std::string_view body) {
  std::lock_guard lock(mutex_);
  notifications_.emplace_back(title, body);
}

bool TestBackend::ask_for(std::string_view label, std::string_view url, bool new_window) {
  return core_->follow_link(label, url, new_window);
}

std::expected<void, std::string> TestBackend::open_outside(std::string_view, std::string_view url) {
  // A failing open is not recorded in opened().
  if (open_error) return std::unexpected(*open_error);
  std::lock_guard lock(mutex_);
  opened_.emplace_back(url);
  return {};
}

std::expected<std::string, std::string> TestBackend::page_call(std::string_view label,
                                                               std::string_view request_json) {
  return core_->page_call(label, request_json);
}

std::optional<WindowSpec> TestBackend::spec(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.spec;
}

std::vector<std::string> TestBackend::scripts(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(label);
  return it == windows_.end() ? std::vector<std::string>{} : it->second.scripts;
}

std::vector<TestBackend::Delivery> TestBackend::deliveries() const {
  std::lock_guard lock(mutex_);
  std::vector<Delivery> found;
  for (const auto& [label, script] : ran_)
    if (auto event = dispatched(script)) found.push_back({label, std::move(event->first), std::move(event->second)});
  return found;
}

bool TestBackend::serves_media_commands() const {
  std::lock_guard lock(mutex_);
  return serving_media_;
}

std::vector<std::pair<std::string, std::string>> TestBackend::notifications() const {
  std::lock_guard lock(mutex_);
  return notifications_;
}

std::vector<std::string> TestBackend::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

bool TestBackend::loop_ended() const {
  std::lock_guard lock(mutex_);
  return quit_;
}

}  // namespace corvela::platform::testing
