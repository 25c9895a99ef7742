#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "backend.hpp"

namespace corvela::platform::gtk {

// HOME when set, otherwise the account's home from the password database.
std::expected<std::filesystem::path, std::string> home_dir();
// Resources are installed beside the executable, in ../lib/corvela (not in
// share/, which holds the user's data when the prefix is ~/.local).
std::expected<std::filesystem::path, std::string> resource_dir();

// The XDG base directories' values as found in the environment (null when unset).
struct XdgVariables {
  const char* data_home;
  const char* state_home;
};

// An XDG base directory: its variable's value when that is an absolute path
// (others are ignored, as the base directory rules say), else home + fallback.
Lookup base_dir(const Lookup& home, const char* value, std::string_view fallback);

// The app's data in $XDG_DATA_HOME/<product> (default ~/.local/share), its
// logs in $XDG_STATE_HOME/<product>/logs (default ~/.local/state).
// Earlier versions kept both where a Mac does, under ~/Library. The
// resources are left for the caller to look up.
Places user_places(const Lookup& home, const XdgVariables& variables, std::string_view product);

}  // namespace corvela::platform::gtk
