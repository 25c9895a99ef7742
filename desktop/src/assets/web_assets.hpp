#pragma once
#include "table.hpp"

namespace corvela::assets {

// The splash page and the board's build, compiled into the shell.
const Table& web_assets();

}  // namespace corvela::assets
