// Input as a person gives it, through the X server's test extension, so the
// page takes it for a user's own (a link with a target opens only on one):
//   fake-input click X Y             a press and release of the first button at
//                                    a point of the screen
//   fake-input keys PID KEYSYM...    key presses into the window of a process,
//                                    e.g. "keys 1234 Tab Return"
// On a bare X server no window manager hands out the keyboard, so `keys`
// gives it to the process's window first.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "x_windows.hpp"

namespace {

// Each event a moment apart, as a hand makes them, so that the app has taken
// one before the next arrives.
void pause(Display* display) {
  XSync(display, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
}

int click(Display* display, int x, int y) {
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  pause(display);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  pause(display);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  pause(display);
  return 0;
}

int keys(Display* display, unsigned long pid, char** names, int count) {
  const auto windows = e2e::windows_of(display, pid);
  if (windows.empty()) {
    std::fprintf(stderr, "fake-input: process %lu has no window on this display\n", pid);
    return 1;
  }
  XSetInputFocus(display, windows.front(), RevertToParent, CurrentTime);
  pause(display);
  for (int i = 0; i < count; ++i) {
    const KeySym symbol = XStringToKeysym(names[i]);
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
    if (code == 0) {
      std::fprintf(stderr, "fake-input: no key for %s\n", names[i]);
      return 2;
    }
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    pause(display);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    pause(display);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (!((command == "click" && argc == 4) || (command == "keys" && argc >= 4))) {
    std::fprintf(stderr, "usage: fake-input click X Y | fake-input keys PID KEYSYM...\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  int ignored;
  if (!display || !XTestQueryExtension(display, &ignored, &ignored, &ignored, &ignored)) {
    std::fprintf(stderr, "fake-input: no display with the test extension\n");
    return 2;
  }
  const int status = command == "click"
                         ? click(display, std::atoi(argv[2]), std::atoi(argv[3]))
                         : keys(display, std::strtoul(argv[2], nullptr, 10), argv + 3, argc - 3);
  XCloseDisplay(display);
  return status;
}
