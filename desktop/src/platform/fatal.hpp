#pragma once
#include <string_view>

namespace corvela::platform {

// Ends the process for a broken internal invariant: the message on standard
// error and exit status 101, without running anything else.
[[noreturn]] void fatal(std::string_view message);

}  // namespace corvela::platform
