/*
 * Tries each candidate path in order, loads the first one that exists and builds a toolkit from
 * its entry point; a failure to load or to find the symbol ends the search there rather than
 * trying the next path.
 */
#include "load_toolkit.hpp"

#include <dlfcn.h>

#include <system_error>

#include "text/text.hpp"

namespace corvela::platform::gtk {

std::expected<Toolkit*, std::string> load_toolkit(const std::vector<std::filesystem::path>& candidates, Host& host) {
  if (candidates.empty()) return std::unexpected(std::string{"nowhere to look for the web views module"});
  std::error_code ignored;
  for (const auto& path : candidates) {
    if (!std::filesystem::exists(path, ignored)) continue;
    // Kept for the process: the windows' code lives in it.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return std::unexpected("cannot load the web views from " + text::path_text(path) + ": " + dlerror());
    auto* make = reinterpret_cast<MakeToolkit>(dlsym(module, make_toolkit_symbol));
    if (!make) {
      dlclose(module);
      return std::unexpected(text::path_text(path) + " is not corvela's web views module");
    }
    return make(&host);
  }
  // Reached only when no candidate exists; the first candidate is named as the place the module
  // belongs.
  return std::unexpected("the web views module is missing: it belongs in " + text::path_text(candidates.front()));
}

}  // namespace corvela::platform::gtk
