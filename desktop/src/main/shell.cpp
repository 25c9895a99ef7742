#include "shell.hpp"

#include <pthread.h>

#include <system_error>
#include <optional>
#include <thread>

#include "fatal.hpp"
#include "open_board.hpp"
#include "say.hpp"
#include "shared.hpp"
#include "shutdown.hpp"

namespace corvela {

namespace {

using ConfigResult = std::expected<platform::Config, std::string>;

// The configuration is materialised on its own thread with an 8 MiB stack,
// joined at once, so its size never depends on the main thread's stack.
ConfigResult materialise(const std::function<ConfigResult()>& make) {
  struct Job {
    const std::function<ConfigResult()>* make;
    std::optional<ConfigResult> result;
  } job{&make, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
  pthread_t thread;
  const int failed = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto* job = static_cast<Job*>(data);
        job->result = (*job->make)();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (failed) platform::fatal("failed to spawn thread");
  pthread_join(thread, nullptr);
  return std::move(*job.result);
}

}  // namespace

void on_run_event(const platform::App& app, platform::RunEvent event) {
  switch (event) {
    case platform::RunEvent::exit_requested:
    case platform::RunEvent::exit:
      shutdown(app);
  }
}

int run_shell(ShellParts parts) {
  platform::Builder builder;
  auto shared = std::make_shared<Shared>();
  shared->board_scripts = std::move(parts.board_scripts);
  builder.manage(std::move(shared));
  // The app as the bootstrap got it, for stopping what it started should the
  // toolkit then fail to start.
  std::optional<platform::App> bootstrapped;
  builder.prepared([&bootstrapped, bootstrap = std::move(parts.bootstrap)](const platform::App& app) {
    bootstrapped = app;
    // Detached: nobody waits for it, and the process may end while it runs.
    try {
      std::thread(bootstrap, app).detach();
    } catch (const std::system_error&) {
      platform::fatal("failed to spawn thread");
    }
  });
  builder.setup([](const platform::App& app) {
    answer_replays(app);
    // Once the splash shows, the board's page loads while the service starts.
    (void)app.run_on_main([app] { preload_board(app); });
  });
  auto config = materialise(parts.config);
  if (!config) platform::fatal(config.error());
  auto app = std::move(builder).build(std::move(*config), std::move(parts.backend));
  if (!app) {
    if (bootstrapped) shutdown(*bootstrapped);
    platform::fatal("failed to build the corvela app: " + app.error());
  }
  return app->run(on_run_event);
}

}  // namespace corvela
