// The private Python environment of the service: built from the wheel in the
// resources on the first start (and whenever the wheel changes), then reused.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "process/process.hpp"
#include "stack/paths.hpp"

namespace corvela::stack::runtime {

// Receives each progress line ("creating a Python environment", ...).
using Progress = std::function<void(const std::string&)>;

// The environment's interpreter, data_dir + "runtime/bin/python3". Returns at
// once, silently, when the environment was built from the current wheel. The
// commands that build it are recorded in `started` when given.
std::expected<std::filesystem::path, std::string> ensure(const paths::Layout& layout,
                                                         std::string_view path_text,
                                                         const Progress& progress,
                                                         process::ChildGroups* started = nullptr);

// Whether an interpreter's "{major} {minor}" answer names Python 3.12 or newer.
bool qualifies(std::string_view version);

// "{name} {size}\n" of the wheel, as recorded in runtime + ".installed-from".
std::string stamp(const std::filesystem::path& wheel);

// Runs a provisioning command to its end with PATH set to path_text.
std::expected<void, std::string> run(process::Command command, std::string_view path_text);

// The last six non-blank lines of a command's output.
std::string tail(std::string_view output);

// Runs `python -c source` with env on top of this process's environment and
// returns what it printed, trimmed.
std::expected<std::string, std::string> probe(const std::filesystem::path& python,
                                              const process::EnvPairs& env, std::string_view source);

}  // namespace corvela::stack::runtime
