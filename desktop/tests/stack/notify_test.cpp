/*
 * Checks that notification_body uses the singular sentence only for a count of exactly one, and
 * the plural sentence for zero, two, three and a thousand.
 */
#include <gtest/gtest.h>

#include "stack/stack.hpp"

namespace corvela::stack {
namespace {

TEST(Notification, BodyIsSingularForExactlyOneRun) {
  EXPECT_EQ(notification_body(1),
            "A run was interrupted by quitting. Its work is kept; the ticket is waiting for you to requeue it.");
  for (std::uint64_t count : {0, 2, 3, 1000})
    EXPECT_EQ(notification_body(count),
              "Runs were interrupted by quitting. Their work is kept; the tickets are waiting for you to requeue "
              "them.")
        << count;
}

}  // namespace
}  // namespace corvela::stack
