#include "shutdown.hpp"

#include <mutex>
#include <optional>
#include <string>

#include "say.hpp"
#include "shared.hpp"

namespace corvela {

void shutdown(const platform::App& app) {
  auto& shared = app.state<Shared>();
  if (shared.stopping.exchange(true)) return;
  std::optional<stack::Stack> stack;
  {
    std::lock_guard lock(shared.stack_mutex);
    stack.swap(shared.stack);
  }
  if (stack) {
    // Counted while the service is still up; the user is warned before anything stops.
    const auto runs = stack->running_runs();
    if (runs != 0) {
      say(app, "quitting with " + std::to_string(runs) + " run(s) in flight — stopping them");
      app.notify(stack::notification_body(runs));
    }
    stack->stop_launcher();
    say(app, "stopped the launcher and everything under it");
  }
  // A start still under way has no stack stored yet, but may have a launcher
  // or an environment build running: the process ends right after this, and
  // what it leaves would hold the data directory against the next launch.
  stack::stop_started(shared.started);
}

}  // namespace corvela
