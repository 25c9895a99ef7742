#include "test_backend.hpp"

#include "bridge.hpp"
#include "core.hpp"

namespace corvela::platform::testing {

std::expected<void, std::string> TestBackend::start(Core& core) {
  core_ = &core;
  return {};
}

std::expected<void, std::string> TestBackend::create_window(const WindowSpec& spec) {
  std::lock_guard lock(mutex_);
  if (failing_windows.contains(spec.label)) return std::unexpected("cannot create the window " + spec.label);
  if (windows_.contains(spec.label)) return std::unexpected("a window labelled \"" + spec.label + "\" already exists");
  std::vector<std::string> scripts{std::string{bridge_script()}};
  scripts.insert(scripts.end(), spec.init_scripts.begin(), spec.init_scripts.end());
  windows_.emplace(spec.label, Window{spec, std::move(scripts)});
  return {};
}

bool TestBackend::has_window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return windows_.contains(label);
}

std::size_t TestBackend::window_count() const {
  std::lock_guard lock(mutex_);
  return windows_.size();
}

std::expected<void, std::string> TestBackend::eval(std::string_view label, std::string script) {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected("no window labelled \"" + std::string{label} + "\"");
  it->second.scripts.push_back(std::move(script));
  return {};
}

std::expected<void, std::string> TestBackend::close(std::string_view label) {
  if (!has_window(label)) return std::unexpected("no window labelled \"" + std::string{label} + "\"");
  return post([this, label = std::string{label}] { destroy(label); });
}

void TestBackend::close_by_user(std::string_view label) { destroy(label); }

void TestBackend::destroy(std::string_view label) {
  {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(label);
    if (it == windows_.end()) return;
    windows_.erase(it);
  }
  core_->window_destroyed(label);
}

void TestBackend::deliver(std::string_view label, std::string_view event, std::string_view payload_json) {
  std::lock_guard lock(mutex_);
  deliveries_.push_back({std::string{label}, std::string{event}, std::string{payload_json}});
}

std::expected<void, std::string> TestBackend::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (refuse_posts || quit_) return std::unexpected(std::string{"the event loop is not running"});
    tasks_.push_back(std::move(task));
  }
  posted_.notify_all();
  return {};
}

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
      if (quit_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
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

std::expected<std::filesystem::path, std::string> TestBackend::home_dir() const {
  if (!home) return std::unexpected(std::string{"unknown path"});
  return *home;
}

std::expected<std::filesystem::path, std::string> TestBackend::resource_dir() const {
  if (!resources) return std::unexpected(std::string{"unknown path"});
  return *resources;
}

void TestBackend::on_media_command(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  media_handlers_.push_back(std::move(handler));
}

void TestBackend::press_media_key() {
  std::vector<std::function<void()>> handlers;
  {
    std::lock_guard lock(mutex_);
    handlers = media_handlers_;
  }
  for (const auto& handler : handlers) handler();
}

bool TestBackend::ask_for(std::string_view label, std::string_view url, bool new_window) {
  const auto window = spec(label);
  const std::string only_page = window && window->stays_on_page ? window->page : "";
  return core_->follow_link(label, {.url = url, .new_window = new_window, .only_page = only_page});
}

std::expected<void, std::string> TestBackend::open_outside(std::string_view, std::string_view url) {
  if (open_error) return std::unexpected(*open_error);
  std::lock_guard lock(mutex_);
  opened_.emplace_back(url);
  return {};
}

std::vector<std::string> TestBackend::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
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
  return deliveries_;
}

std::size_t TestBackend::media_handlers() const {
  std::lock_guard lock(mutex_);
  return media_handlers_.size();
}

bool TestBackend::loop_ended() const {
  std::lock_guard lock(mutex_);
  return quit_;
}

}  // namespace corvela::platform::testing
