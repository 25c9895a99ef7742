// launcher.lock in the data directory: the launcher that serves the directory
// holds it (flock) for as long as it or any child of it runs, and writes its
// process id, which is its process group too, into it.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace corvela::stack::lock {

std::filesystem::path file(const std::filesystem::path& data_dir);

// The launcher named in the lock: an error unless the file holds one process
// id above 1, as the launcher writes it.
std::expected<pid_t, std::string> recorded_launcher(const std::filesystem::path& data_dir);

// The launcher that holds the lock; nothing when nobody does. A free lock is
// taken for a moment to find out, so a launcher starting at that very moment
// would find it taken: only ask while none of ours starts.
std::expected<std::optional<pid_t>, std::string> holder(const std::filesystem::path& data_dir);

}  // namespace corvela::stack::lock
