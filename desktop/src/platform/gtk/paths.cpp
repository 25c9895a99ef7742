/*
 * Resolves the home directory, the resource directory beside the executable, and the product's XDG
 * data and log directories. user_places combines them: each place is an expected path, and data
 * and logs carry home's error unless their XDG variable is an absolute path.
 */
#include "paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

namespace corvela::platform::gtk {

std::expected<std::filesystem::path, std::string> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  // 16384 bytes of string storage for getpwuid_r; an entry that does not fit makes the call fail,
  // which gives the error below.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return std::filesystem::path(found->pw_dir);
  return std::unexpected(std::string{"unknown path"});
}

std::expected<std::filesystem::path, std::string> resource_dir() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(error.message() + " (os error " + std::to_string(error.value()) + ")");
  // For example, /usr/bin/corvela gives /usr/lib/corvela once the ".." is normalised away.
  return (exe.parent_path() / ".." / "lib" / "corvela").lexically_normal();
}

Lookup base_dir(const Lookup& home, const char* value, std::string_view fallback) {
  if (value && *value && std::filesystem::path(value).is_absolute()) return std::filesystem::path(value);
  if (!home) return std::unexpected(home.error());
  return *home / fallback;
}

Places user_places(const Lookup& home, const XdgVariables& variables, std::string_view product) {
  const auto in = [product](Lookup base, std::string_view below = {}) -> Lookup {
    if (!base) return base;
    auto dir = *base / product;
    return below.empty() ? dir : dir / below;
  };
  std::optional<UserDirs> earlier;
  // The ~/Library locations are filled in only when the home directory is known.
  if (home) earlier = UserDirs{*home / "Library/Application Support" / product, *home / "Library/Logs" / product};
  return {.home = home,
          .resources = std::unexpected(std::string{"not looked up"}),
          .data = in(base_dir(home, variables.data_home, ".local/share")),
          .logs = in(base_dir(home, variables.state_home, ".local/state"), "logs"),
          .earlier = std::move(earlier)};
}

}  // namespace corvela::platform::gtk
