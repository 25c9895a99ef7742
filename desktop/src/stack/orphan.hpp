// A service that an earlier start left running in the data directory: its
// desktop was killed outright and the service did not stop with it (an older
// version, or a watch that failed). It would keep the directory from the
// launcher this start runs, and its API would answer in that one's place.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "process/lineage.hpp"
#include "process/timing.hpp"

namespace corvela::stack {

// Before a launcher is started: when one that no running corvela desktop
// started holds the data directory, says so through `tell`, stops its process
// group as a quit stops ours (SIGTERM, SIGKILL after the grace period) and
// waits until the directory is free. A service of a running desktop is left
// alone, and the start fails with why.
std::expected<void, std::string> stop_orphan(const std::filesystem::path& data_dir,
                                             const std::function<void(const std::string&)>& tell,
                                             const process::Lineage& lineage = process::Lineage::system(),
                                             const process::Timing& timing = process::Timing::system());

}  // namespace corvela::stack
