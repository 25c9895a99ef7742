#pragma once
#include <memory>

#include "backend.hpp"

namespace corvela::platform::gtk {

// The backend for Linux desktops: GTK 3 windows with WebKitGTK web views.
std::unique_ptr<Backend> make_backend();

}  // namespace corvela::platform::gtk
