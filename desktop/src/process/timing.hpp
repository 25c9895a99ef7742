// The clock and the sleeper behind every poll with a deadline, so that tests
// can let minutes pass in milliseconds.
#pragma once

#include <chrono>
#include <functional>

namespace corvela::process {

struct Timing {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;

  static Timing system();
};

}  // namespace corvela::process
