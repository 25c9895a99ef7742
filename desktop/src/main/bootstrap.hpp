#pragma once
#include <expected>
#include <string>

#include "app.hpp"

namespace corvela {

// Brings the service up and yields the device token for the board, or the
// message of the step that failed.
std::expected<std::string, std::string> start(const platform::App& app);

// The bootstrap thread's body: start, then the board or the failure report.
void bootstrap(platform::App app);

}  // namespace corvela
