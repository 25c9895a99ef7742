#pragma once
#include <string_view>

#include "app.hpp"

namespace corvela {

// Reports a status line: first the "corvela://status" event to the pages, then
// "desktop: {message}" appended to ~/Library/Logs/corvela/desktop.log. Never
// fails; any thread.
void say(const platform::App& app, std::string_view message);

}  // namespace corvela
