/*
 * Writes the message to standard error, flushes all output streams, then exits with status 101
 * without cleanup.
 */
#include "fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace corvela::platform {

void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(nullptr);
  std::_Exit(101);
}

}  // namespace corvela::platform
