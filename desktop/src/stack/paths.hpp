// Where the service stack lives: the read-only resources shipped with the
// application, and the user's data and log directories.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace corvela::paths {

struct Layout {
  std::filesystem::path data_dir;   // home + "Library/Application Support/corvela"
  std::filesystem::path log_dir;    // home + "Library/Logs/corvela"
  std::filesystem::path resources;  // the directory holding the "wheel" folder

  // The service wheel: the bytewise last "*.whl" entry of resources + "wheel".
  std::expected<std::filesystem::path, std::string> wheel() const;
};

using Lookup = std::expected<std::filesystem::path, std::string>;

// home and resource_dir are what the desktop framework reports (its error text
// when it cannot tell). When resource_dir holds no "wheel" folder, the
// resources folder beside the shell's sources (recorded at build time) is
// tried. Creates both user directories.
std::expected<Layout, std::string> resolve(const Lookup& home, const Lookup& resource_dir);
std::expected<Layout, std::string> resolve(const Lookup& home, const Lookup& resource_dir,
                                           const std::filesystem::path& source_dir);

}  // namespace corvela::paths
