// A bare web-view window showing a static page (bare.html), on the shell's own
// platform layer and nothing else: the memory benchmark's yardstick for what
// the app's windows cost. Prints "bench: board painted" once the page painted.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "app.hpp"
#include "gtk_backend.hpp"

namespace corvela::assets {
// bare.html, embedded at build time.
std::string_view bare_page();
}  // namespace corvela::assets

int main() {
  using namespace corvela;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  platform::Config config;
  config.product_name = "corvela-bare";
  config.identifier = "com.corvela.bare";
  config.windows = {
      platform::WindowSpec{.label = "bare", .page = "bare.html", .title = "bare", .width = 1280, .height = 900}};
  config.event_bridge_labels = {"bare"};
  config.assets = [](std::string_view path) -> std::optional<platform::Asset> {
    if (path != "/bare.html") return std::nullopt;
    return platform::Asset{"text/html", std::string{assets::bare_page()}};
  };
  platform::Builder builder;
  builder.setup([](const platform::App& app) {
    app.listen("bench:painted", [](const std::string&) { std::printf("bench: board painted\n"); });
  });
  auto app = std::move(builder).build(std::move(config), platform::gtk::make_backend());
  if (!app) {
    std::printf("bench: failed: %s\n", app.error().c_str());
    return 1;
  }
  const int status = app->run([](const platform::App&, platform::RunEvent) {});
  std::fflush(nullptr);
  std::_Exit(status);
}
