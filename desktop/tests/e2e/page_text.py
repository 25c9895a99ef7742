"""Prints, as one JSON list, the names and texts of everything the running
corvela app shows, as its accessibility tree reports them (the pages of its
web views included). Needs /usr/bin/python3 with python3-gi and the AT-SPI
typelib, and the app's session bus and display in the environment."""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

MAX_DEPTH = 80
# The app's name in the accessibility tree: GTK reports its program name, which
# the shell sets to its identifier so the desktop entry matches its windows.
APP_NAME = "com.corvela.desktop"


def collect(node, depth, out):
    if node is None or depth > MAX_DEPTH:
        return
    try:
        name = node.get_name()
        if name:
            out.append(name)
        if node.get_role() in (Atspi.Role.SECTION, Atspi.Role.PARAGRAPH, Atspi.Role.STATIC, Atspi.Role.LABEL):
            text = Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))
            if text and text.strip():
                out.append(text)
        children = node.get_child_count()
    except GLib.Error:
        return
    for i in range(children):
        collect(node.get_child_at_index(i), depth + 1, out)


def apps():
    """The running corvela apps in the accessibility tree."""
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == APP_NAME:
            yield app


def main() -> int:
    out = []
    for app in apps():
        collect(app, 0, out)
    print(json.dumps(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
