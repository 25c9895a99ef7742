#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "host.hpp"
#include "toolkit.hpp"

namespace corvela::platform::gtk {

// The web views module at the first of `candidates` that exists, loaded for
// the rest of the process, and a toolkit from it that reports to `host`. An
// error names the path that failed, or where the module belongs when none exists.
std::expected<Toolkit*, std::string> load_toolkit(const std::vector<std::filesystem::path>& candidates, Host& host);

}  // namespace corvela::platform::gtk
