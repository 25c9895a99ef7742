"""Finds one thing that the running corvela app shows, through its
accessibility tree, and tells where it is or gives it the keyboard:
  page_node.py extents ROLE NAME   prints [x, y, width, height] on the screen
  page_node.py focus ROLE NAME     moves the keyboard focus to it
  page_node.py uri                 prints the address of each page, one a line
ROLE is the role's name as AT-SPI gives it ("link", "push button") and NAME
the beginning of the node's name. Exits with 1 when nothing of the kind is
showing. Needs what page_text.py needs."""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

from page_text import MAX_DEPTH, apps  # noqa: E402


def nodes(node, depth=0):
    if node is None or depth > MAX_DEPTH:
        return
    yield node
    try:
        children = node.get_child_count()
    except GLib.Error:
        return
    for i in range(children):
        yield from nodes(node.get_child_at_index(i), depth + 1)


def showing(node, role, name):
    try:
        return (node.get_role_name() == role and (node.get_name() or "").startswith(name)
                and node.get_state_set().contains(Atspi.StateType.SHOWING))
    except GLib.Error:
        return False


def find(role, name):
    return next((n for app in apps() for n in nodes(app) if showing(n, role, name)), None)


def main(argv) -> int:
    if argv[1:] == ["uri"]:
        for app in apps():
            for node in nodes(app):
                if node.get_role() == Atspi.Role.DOCUMENT_WEB:
                    print(node.get_document_attributes().get("URI", ""))
        return 0
    if len(argv) != 4 or argv[1] not in ("extents", "focus"):
        print(__doc__, file=sys.stderr)
        return 2
    node = find(argv[2], argv[3])
    if node is None:
        return 1
    if argv[1] == "focus":
        return 0 if node.grab_focus() else 1
    box = node.get_extents(Atspi.CoordType.SCREEN)
    print(json.dumps([box.x, box.y, box.width, box.height]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
