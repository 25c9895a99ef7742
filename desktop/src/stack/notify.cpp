// The notification shown when quitting interrupts runs; the platform posts it.
#include "stack/stack.hpp"

namespace corvela::stack {

std::string notification_body(std::uint64_t count) {
  if (count == 1)
    return "A run was interrupted by quitting. Its work is kept; the ticket is waiting for you to requeue it.";
  return "Runs were interrupted by quitting. Their work is kept; the tickets are waiting for you to requeue them.";
}

}  // namespace corvela::stack
