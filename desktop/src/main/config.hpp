#pragma once
// The application's configuration, fixed at build time: identity, the splash
// window, who may use the event bridge, and the embedded web assets.
#include <expected>
#include <string>

#include "app.hpp"
#include "table.hpp"

namespace corvela {

platform::WindowSpec splash_window();

// Fails when a declared window's page is missing from `assets`.
std::expected<platform::Config, std::string> make_config(const assets::Table& assets);

}  // namespace corvela
