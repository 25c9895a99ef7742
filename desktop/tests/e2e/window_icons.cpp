// Tells what a window manager and a task bar read from the top-level windows
// of a process: one line per mapped window, its WM_CLASS instance and class and
// the sizes of the icons in its _NET_WM_ICON ("-" when it has none).
//   window-icons PID      e.g. "com.corvela.desktop Com.corvela.desktop 512x512"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "x_windows.hpp"

namespace {

// _NET_WM_ICON is a list of width, height and width × height pixels.
std::string icon_sizes(Display* display, Window window, Atom icon_atom) {
  Atom type;
  int format;
  unsigned long count = 0, rest = 0;
  unsigned char* data = nullptr;
  std::string sizes;
  if (XGetWindowProperty(display, window, icon_atom, 0, 1 << 24, False, XA_CARDINAL, &type, &format, &count, &rest,
                         &data) == Success &&
      data && format == 32) {
    const auto* values = reinterpret_cast<unsigned long*>(data);
    for (unsigned long i = 0; i + 2 <= count;) {
      const unsigned long width = values[i], height = values[i + 1];
      if (width == 0 || height == 0 || width * height > count - i - 2) break;
      sizes += (sizes.empty() ? "" : ",") + std::to_string(width) + "x" + std::to_string(height);
      i += 2 + width * height;
    }
  }
  if (data) XFree(data);
  return sizes.empty() ? "-" : sizes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window-icons PID\n");
    return 2;
  }
  const unsigned long pid = std::strtoul(argv[1], nullptr, 10);
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "window-icons: cannot open the display\n");
    return 2;
  }
  const Atom icon_atom = XInternAtom(display, "_NET_WM_ICON", False);
  for (const Window window : e2e::windows_of(display, pid)) {
    XClassHint hint{};
    const bool named = XGetClassHint(display, window, &hint);
    std::printf("%s %s %s\n", named && hint.res_name ? hint.res_name : "-",
                named && hint.res_class ? hint.res_class : "-", icon_sizes(display, window, icon_atom).c_str());
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  XCloseDisplay(display);
  return 0;
}
