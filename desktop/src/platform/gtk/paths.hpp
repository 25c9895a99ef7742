#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace corvela::platform::gtk {

// HOME when set, otherwise the account's home from the password database.
std::expected<std::filesystem::path, std::string> home_dir();
// Resources are installed beside the executable, in ../share/corvela.
std::expected<std::filesystem::path, std::string> resource_dir();

}  // namespace corvela::platform::gtk
