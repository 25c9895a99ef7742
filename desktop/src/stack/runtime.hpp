// The private Python environment of the service: built from the wheel in the
// resources on the first start (and whenever the wheel changes), then reused.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "process/process.hpp"
#include "stack/paths.hpp"

namespace corvela::stack::runtime {

// Receives each progress line ("creating a Python environment", ...).
using Progress = std::function<void(const std::string&)>;

// Where to look for an interpreter once the PATH has none, and what to advise
// when nothing qualifies.
struct Search {
  // Folders holding one folder per installed interpreter, as version managers
  // keep them: <folder>/<version>/bin/python3.
  std::vector<std::filesystem::path> folders;
  std::string advice = "Install one (`brew install python@3.12`) or install uv (`brew install uv`), then reopen corvela.";
};

// The folders pyenv and uv keep their interpreters in: $PYENV_ROOT/versions
// (~/.pyenv/versions) and $UV_PYTHON_INSTALL_DIR ($XDG_DATA_HOME/uv/python,
// ~/.local/share/uv/python). `variable` reads the environment.
std::vector<std::filesystem::path> version_manager_folders(
    const std::filesystem::path& home, const std::function<const char*(const char*)>& variable);

// The interpreters in the search's folders, newest version first (by the
// version in each folder's name; names without one last, by name).
std::vector<std::filesystem::path> kept_interpreters(const std::vector<std::filesystem::path>& folders);

// The environment's interpreter, data_dir + "runtime/bin/python3". Returns at
// once, silently, when the environment was built from the current wheel. The
// commands that build it are recorded in `started` when given. An interpreter
// is taken from the PATH first, then from the search's folders.
std::expected<std::filesystem::path, std::string> ensure(const paths::Layout& layout,
                                                         std::string_view path_text,
                                                         const Progress& progress,
                                                         process::ChildGroups* started = nullptr,
                                                         const Search& search = {});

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
