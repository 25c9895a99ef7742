"""The service's modules import one another without a cycle: a cycle works only
while the import order happens to suit it, and invites imports inside functions
to get around it."""

import ast
import os
import unittest

from tests import SRC


def _modules() -> dict[str, str]:
    found = {}
    for root, dirs, names in os.walk(os.path.join(SRC, "corvela")):
        dirs[:] = [d for d in dirs if d != "__pycache__"]
        for name in names:
            if name.endswith(".py"):
                dotted = os.path.relpath(os.path.join(root, name), SRC)[:-3].replace(os.sep, ".")
                found[dotted.removesuffix(".__init__")] = os.path.join(root, name)
    return found


def import_graph() -> dict[str, set[str]]:
    """Each module's imports of other modules of the package, wherever they are made."""
    modules = _modules()
    graph = {}
    for name, path in modules.items():
        with open(path, encoding="utf-8") as f:
            tree = ast.parse(f.read())
        edges = set()
        for node in ast.walk(tree):
            if isinstance(node, ast.ImportFrom) and node.level == 0 and node.module:
                for alias in node.names:
                    full = f"{node.module}.{alias.name}"
                    edges.add(full if full in modules else node.module)
            elif isinstance(node, ast.Import):
                edges.update(alias.name for alias in node.names)
        graph[name] = {e for e in edges if e in modules and e != name}
    return graph


def cycles(graph: dict[str, set[str]]) -> list[list[str]]:
    found, state = [], {}

    def visit(node: str, path: list[str]) -> None:
        state[node] = "open"
        path.append(node)
        for following in sorted(graph[node]):
            if state.get(following) == "open":
                found.append(path[path.index(following):] + [following])
            elif following not in state:
                visit(following, path)
        path.pop()
        state[node] = "done"

    for node in sorted(graph):
        if node not in state:
            visit(node, [])
    return found


class Imports(unittest.TestCase):
    def test_the_cycle_finder(self):
        cases = [({"a": {"b"}, "b": {"c"}, "c": set()}, []),
                 ({"a": {"b"}, "b": {"c"}, "c": {"a"}}, [["a", "b", "c", "a"]]),
                 ({"a": {"b", "c"}, "b": {"c"}, "c": set(), "d": {"d2"}, "d2": {"d"}}, [["d", "d2", "d"]])]
        for graph, wanted in cases:
            with self.subTest(graph):
                self.assertEqual(cycles(graph), wanted)

    def test_the_service_has_no_import_cycle(self):
        graph = import_graph()
        self.assertIn("corvela.lib.prds.chain", graph["corvela.lib.tickets.store"])
        self.assertEqual(cycles(graph), [])


if __name__ == "__main__":
    unittest.main()
