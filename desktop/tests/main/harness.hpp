/*
 * Builds an application on the test backend with a fresh Shared state and a temporary home, so
 * each test sees its own directories and state. The home name joins the process id with a
 * per-process counter, so harnesses made one after another in one process do not collide; it is
 * cleared before use and removed on destruction. The log path is fixed under the home's
 * Library/Logs, and log() reads desktop.log there.
 */
#pragma once
// An application on the headless backend with the shell's shared state and a
// temporary home directory.
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app.hpp"
#include "config.hpp"
#include "say.hpp"
#include "shared.hpp"
#include "test_backend.hpp"
#include "web_assets.hpp"
#include "testsupport.hpp"

namespace corvela::testing {

struct Harness {
  std::filesystem::path home;
  // The app owns the backend; this pointer is valid while app holds it.
  platform::testing::TestBackend* backend = nullptr;
  std::optional<platform::App> app;

  Harness() {
    home = std::filesystem::temp_directory_path() /
           ("corvela-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    auto owned = std::make_unique<platform::testing::TestBackend>();
    backend = owned.get();
    backend->home = home;
    auto config = make_config(assets::web_assets()).value();
    platform::Builder builder;
    builder.manage(std::make_shared<Shared>());
    app.emplace(std::move(*std::move(builder).build(std::move(config), std::move(owned))));
    answer_replays(*app);
  }
  ~Harness() { std::filesystem::remove_all(home); }

  Shared& shared() const { return app->state<Shared>(); }
  std::filesystem::path log_dir() const { return home / "Library/Logs/corvela"; }
  std::string log() const { return read_file(log_dir() / "desktop.log"); }
  // The page of the splash listens, as splash.html does.
  void splash_listens() {
    (void)backend->page_call("splash", R"({"op":"listen","event":"corvela://status"})");
    (void)backend->page_call("splash", R"({"op":"listen","event":"corvela://failed"})");
  }

 private:
  // A function-local static, so the count carries across every harness in the process.
  static int& counter() {
    static int n = 0;
    return n;
  }
};

}  // namespace corvela::testing
