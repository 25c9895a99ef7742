/*
 * Builds the application's fixed configuration. It holds the identity, the splash window, and an
 * asset callback that answers page requests from the embedded table. Before returning, it checks
 * that each declared window's page exists in that table.
 */
#include "config.hpp"

#include "app_icon.hpp"
#include "say.hpp"
#include "serve.hpp"

namespace corvela {

platform::WindowSpec splash_window() {
  return platform::WindowSpec{
      .label = "splash",
      .page = "splash.html",
      .title = "corvela",
      .width = 620,
      .height = 380,
      .min_size = std::nullopt,
      .resizable = false,
      .centered = true,
      .stays_on_page = true,
      .init_scripts = {},
  };
}

std::expected<platform::Config, std::string> make_config(const assets::Table& assets) {
  platform::Config config{
      .product_name = "corvela",
      .identifier = "com.corvela.desktop",
      .windows = {splash_window()},
      .event_bridge_labels = {"splash"},
      .assets = [&assets](std::string_view path) -> std::optional<platform::Asset> {
        // The callback holds assets by reference, so the table passed in must outlive the
        // configuration. Unknown paths and damaged entries both give nullopt.
        auto served = assets::serve(assets, path);
        if (!served) return std::nullopt;
        return platform::Asset{std::string{served->content_type}, std::move(served->body)};
      },
      .mock_capture_devices = false,
      .icon_png = assets::app_icon(),
      .log = [](const platform::App& app, std::string_view line) { note(app, line); },
  };
  // Table keys carry a leading slash, so the page "splash.html" is looked up as "/splash.html". A
  // missing page becomes an error here, before the app is built.
  for (const auto& window : config.windows)
    if (!assets.find("/" + window.page))
      return std::unexpected("the embedded web assets have no " + window.page);
  return config;
}

}  // namespace corvela
