// Where the service stack lives: the read-only resources shipped with the
// application, and the user's data and log directories.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "process/process.hpp"

namespace corvela::stack::paths {

struct Layout {
  std::filesystem::path data_dir;   // the user's data folder of the app
  std::filesystem::path log_dir;    // the user's log folder of the app
  std::filesystem::path resources;  // the directory holding the "wheel" folder

  // The service wheel: the bytewise last "*.whl" entry of resources + "wheel".
  std::expected<std::filesystem::path, std::string> wheel() const;
};

using Lookup = std::expected<std::filesystem::path, std::string>;

// Creates `dir` with every missing parent, private to the user (0700), and
// makes `dir` itself private when it already exists (as far as it is ours to
// change). 0 or the errno of the mkdir that failed.
int create_private_dir(const std::filesystem::path& dir);

// Opens log_dir + "desktop.log" for appending, private to the user (0600),
// creating it when missing. The descriptor, or the errno.
std::expected<process::UniqueFd, int> open_log(const std::filesystem::path& log_dir);

// Moves the folder an earlier version kept at `from` to `to`, once: true when
// it moved, false when there was nothing to move or `to` is already there (the
// earlier folder is then left as it is). Across file systems it is copied and
// then removed. An error, naming both, leaves `from` complete.
std::expected<bool, std::string> move_earlier(const std::filesystem::path& from, const std::filesystem::path& to);

// data_dir and log_dir are the user's folders that the platform names,
// resource_dir what it reports for the resources (its error text when it
// cannot tell). When resource_dir holds no "wheel" folder, the resources folder
// beside the shell's sources (recorded at build time) is tried. Creates both
// user directories, private to the user.
std::expected<Layout, std::string> resolve(const std::filesystem::path& data_dir,
                                           const std::filesystem::path& log_dir, const Lookup& resource_dir);
std::expected<Layout, std::string> resolve(const std::filesystem::path& data_dir,
                                           const std::filesystem::path& log_dir, const Lookup& resource_dir,
                                           const std::filesystem::path& source_dir);

}  // namespace corvela::stack::paths
