#pragma once
#include "app.hpp"

namespace corvela {

// Stops the service stack when the app ends: counts the runs still in progress,
// warns when there are any, stops the launcher; then ends whatever a start
// still under way has running. Main thread; the work happens once however
// often it is called.
void shutdown(const platform::App& app);

}  // namespace corvela
