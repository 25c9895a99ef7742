// The shell with a fake bootstrap, for the end-to-end tests: everything is the
// shipped code but the bootstrap, which says one line before the splash can
// listen, waits for the test, says one status line,
// stores a stack on a stand-in interpreter that reports the test server's port,
// and opens the board.
//
// Environment (this program only): CORVELA_E2E_PORT, the test server's port.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "config.hpp"
#include "gtk_backend.hpp"
#include "open_board.hpp"
#include "say.hpp"
#include "shared.hpp"
#include "shell.hpp"
#include "splash_observer_js.hpp"
#include "text/js_string.hpp"

namespace corvela::assets {
const Table& e2e_assets();
}

namespace {

using namespace corvela;

constexpr const char* early_line = "e2e: said before the splash listened";
constexpr const char* status_line = "e2e: the service is faked for this run";
// Every character that js_string must quote, and some it must not.
constexpr const char* token = "to\"k\\en\n<b>\u2028\u2029'\t ü";

// Reports what the splash shows to the test's server at `report`.
std::string splash_observer(const std::string& report) {
  return text::splice(assets::splash_observer_js(), {{"REPORT", report}});
}

// A stack whose interpreter is a script answering the port query with `port`
// and every other query with 0 (no runs in flight); it never starts a launcher.
stack::Stack fake_stack(const platform::App& app, std::uint16_t port) {
  const auto dir = app.home_dir().value() / "fake-service";
  std::filesystem::create_directories(dir);
  const auto python = dir / "python3";
  const auto script = "#!/bin/sh\ncase \"$2\" in *API_PORT*) echo " + std::to_string(port) + ";; *) echo 0;; esac\n";
  // Close-on-exec: a process forked meanwhile must not keep the script open
  // for writing, or running it fails with "text file busy".
  const int fd = ::open(python.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
  if (fd >= 0) {
    (void)!::write(fd, script.data(), script.size());
    ::close(fd);
  }
  stack::Stack stack(stack::paths::Layout{dir, dir, dir}, python, "/usr/bin:/bin");
  (void)stack.port_and_token();
  return stack;
}

std::shared_future<void> when(const platform::App& app, std::string event) {
  struct Signal {
    std::promise<void> promise;
    std::once_flag once;
  };
  auto signal = std::make_shared<Signal>();
  auto future = signal->promise.get_future().share();
  app.listen(std::move(event), [signal](const std::string&) {
    std::call_once(signal->once, [&] { signal->promise.set_value(); });
  });
  return future;
}

void fake_bootstrap(platform::App app, std::uint16_t port) {
  auto go = when(app, "e2e:go");
  auto seen = when(app, "e2e:seen");
  say(app, early_line);
  go.wait();
  say(app, status_line);
  seen.wait();
  auto stack = fake_stack(app, port);
  {
    auto& shared = app.state<Shared>();
    std::lock_guard lock(shared.stack_mutex);
    shared.stack = std::move(stack);
  }
  open_board(app, token);
  while (app.window("splash")) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::printf("e2e: splash closed\n");
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const char* port_text = std::getenv("CORVELA_E2E_PORT");
  const auto port = static_cast<std::uint16_t>(port_text ? std::atoi(port_text) : 0);
  const std::string report = "http://127.0.0.1:" + std::to_string(port);
  const auto started = std::chrono::steady_clock::now();
  const int status = run_shell({
      .config =
          [&] {
            auto config = make_config(assets::e2e_assets());
            if (config) {
              config->windows[0].init_scripts.push_back(splash_observer(report));
              config->mock_capture_devices = true;
            }
            return config;
          },
      .backend = platform::gtk::make_backend(),
      .bootstrap =
          [port, started](platform::App app) {
            app.listen("e2e:painted", [started](const std::string&) {
              const auto elapsed = std::chrono::steady_clock::now() - started;
              std::printf("e2e: splash painted after %.1f ms\n",
                          std::chrono::duration<double, std::milli>(elapsed).count());
            });
            fake_bootstrap(std::move(app), port);
          },
  });
  std::fflush(nullptr);
  std::_Exit(status);
}
