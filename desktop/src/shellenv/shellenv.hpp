// The PATH of the user's login shell, and executable lookup on a PATH text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "process/timing.hpp"

namespace corvela::shellenv {

// The PATH that the user's login shell ($SHELL, else /bin/zsh) sets up, or
// nothing when it cannot be read. Blocks for at most about 8 seconds.
std::optional<std::string> login_path();
std::optional<std::string> login_path(const std::string& shell, const process::Timing& timing);

// The PATH in what the login shell printed: the trimmed text between the first
// begin marker and the end marker after it; nothing when the output is not
// UTF-8, lacks a marker or holds only white space there.
std::optional<std::string> path_from_output(std::string_view output);

// The first regular file named `name` with an execute bit in the entries of
// path_text; empty entries are skipped.
std::optional<std::filesystem::path> which(std::string_view name, std::string_view path_text);

}  // namespace corvela::shellenv
