#include "say.hpp"

#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <string>

#include "shared.hpp"
#include "stack/paths.hpp"

namespace corvela {

namespace {

void append(int fd, const std::string& line) {
  std::size_t written = 0;
  while (written < line.size()) {
    const auto n = ::write(fd, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace

void StatusTrail::tell(const platform::App& app, std::string_view event, std::string_view payload) {
  // Held across the emit so that the order of the events and of replays is one.
  std::lock_guard lock(mutex_);
  told_.emplace_back(event, payload);
  app.emit(event, payload);
}

void StatusTrail::replay(const platform::App& app, std::string_view label) {
  std::lock_guard lock(mutex_);
  auto trail = nlohmann::json::array();
  for (const auto& [event, payload] : told_) trail.push_back({event, payload});
  app.emit_to(label, "corvela://trail", trail.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void answer_replays(const platform::App& app) {
  app.listen("corvela://replay", [app](const std::string&) { app.state<Shared>().trail.replay(app, "splash"); });
}

void say(const platform::App& app, std::string_view message) {
  app.state<Shared>().trail.tell(app, "corvela://status", message);
  note(app, message);
}

void note(const platform::App& app, std::string_view line) {
  const auto dirs = app.user_dirs();
  if (!dirs) return;
  // Made and opened anew on every call, so a log directory deleted while the app
  // runs comes back with the next line.
  if (stack::paths::create_private_dir(dirs->logs) != 0) return;
  if (auto log = stack::paths::open_log(dirs->logs)) append(log->get(), "desktop: " + std::string{line} + "\n");
}

void say_failed(const platform::App& app, std::string_view message) {
  say(app, "failed: " + std::string{message});
  app.state<Shared>().trail.tell(app, "corvela://failed", message);
}

}  // namespace corvela
