// The X windows of a process, for the end-to-end tests' small X tools, which
// run on a bare X server without a window manager.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

namespace e2e {

// The mapped top-level windows whose _NET_WM_PID is `pid`, as GTK sets it.
inline std::vector<Window> windows_of(Display* display, unsigned long pid) {
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  std::vector<Window> found;
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    Atom type;
    int format;
    unsigned long values = 0, rest = 0;
    unsigned char* data = nullptr;
    const bool read = XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                                         &values, &rest, &data) == Success &&
                      data && values == 1 && format == 32;
    if (read && *reinterpret_cast<unsigned long*>(data) == pid) found.push_back(children[i]);
    if (data) XFree(data);
  }
  if (children) XFree(children);
  return found;
}

}  // namespace e2e
