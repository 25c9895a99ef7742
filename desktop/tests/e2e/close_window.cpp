// Closes every top-level window of a process the way a window manager's close
// button does: a WM_DELETE_WINDOW message, which the toolkit answers by
// closing the window through its ordinary path. For the end-to-end tests,
// which run on a bare X server without a window manager.
//   close-window PID      exit status 0 when at least one window was asked
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

#include "x_windows.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: close-window PID\n");
    return 2;
  }
  const unsigned long pid = std::strtoul(argv[1], nullptr, 10);
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "close-window: cannot open the display\n");
    return 2;
  }
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  const auto windows = e2e::windows_of(display, pid);
  for (const Window window : windows) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(delete_window);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
  }
  XCloseDisplay(display);
  return windows.empty() ? 1 : 0;
}
