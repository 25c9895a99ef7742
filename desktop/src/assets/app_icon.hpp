#pragma once
#include <string_view>

namespace corvela::assets {

// The application's icon (desktop/icons/icon.png), PNG bytes compiled into the shell.
std::string_view app_icon();

}  // namespace corvela::assets
