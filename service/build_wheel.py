"""Builds corvela-<version>-py3-none-any.whl from src/ with the standard library
only: nothing is downloaded. The archive is reproducible: files in sorted order,
fixed timestamps and permissions, so the same tree always gives the same bytes.
The version is the package's own __version__. `pack` writes any set of files as
a wheel; the desktop's tests build a stand-in service with it."""

import argparse
import ast
import base64
import hashlib
import io
import os
import sys
import tomllib
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "src")
EPOCH = (1980, 1, 1, 0, 0, 0)


def _project() -> dict:
    with open(os.path.join(HERE, "pyproject.toml"), "rb") as f:
        return tomllib.load(f)["project"]


def _version() -> str:
    """__version__ of src/corvela/__init__.py, read without importing the package."""
    with open(os.path.join(SOURCE, "corvela", "__init__.py"), encoding="utf-8") as f:
        tree = ast.parse(f.read())
    for node in tree.body:
        if isinstance(node, ast.Assign) and any(getattr(t, "id", "") == "__version__" for t in node.targets):
            return ast.literal_eval(node.value)
    raise ValueError("src/corvela/__init__.py sets no __version__")


def _package_files() -> list[str]:
    found = []
    for root, dirs, names in os.walk(os.path.join(SOURCE, "corvela")):
        dirs[:] = sorted(d for d in dirs if d != "__pycache__")
        found += [os.path.join(root, n) for n in names if n.endswith(".py")]
    return sorted(os.path.relpath(p, SOURCE).replace(os.sep, "/") for p in found)


def _record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def _about(project: dict) -> list[str]:
    with open(os.path.join(HERE, project.get("readme", "README.md")), encoding="utf-8") as f:
        readme = f.read()
    return [f"Summary: {project['description']}", f"Requires-Python: {project['requires-python']}",
            "Description-Content-Type: text/markdown", "", readme]


def pack(out_dir: str, name: str, version: str, files: list[tuple[str, bytes]], about: list[str] = ()) -> str:
    """Writes <name>-<version>-py3-none-any.whl into out_dir: the files (archive
    name, content) in the order given, then the dist-info whose METADATA ends with
    the `about` lines. Answers the wheel's path."""
    dist_info = f"{name}-{version}.dist-info"
    metadata = "\n".join(["Metadata-Version: 2.1", f"Name: {name}", f"Version: {version}", *about])
    entries = list(files)
    entries.append((f"{dist_info}/METADATA", metadata.encode("utf-8")))
    entries.append((f"{dist_info}/WHEEL", b"Wheel-Version: 1.0\nGenerator: corvela build_wheel.py\n"
                                          b"Root-Is-Purelib: true\nTag: py3-none-any\n"))
    entries.append((f"{dist_info}/top_level.txt", f"{name}\n".encode()))
    record = "\n".join([_record_line(n, d) for n, d in entries] + [f"{dist_info}/RECORD,,", ""])
    entries.append((f"{dist_info}/RECORD", record.encode()))

    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as wheel:
        for entry, data in entries:
            info = zipfile.ZipInfo(entry, EPOCH)
            info.external_attr = 0o644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, data)
    os.makedirs(out_dir, exist_ok=True)
    path = os.path.join(out_dir, f"{name}-{version}-py3-none-any.whl")
    temp = path + ".tmp"
    with open(temp, "wb") as f:
        f.write(buffer.getvalue())
    os.replace(temp, path)
    return path


def build(out_dir: str) -> str:
    project = _project()
    files = []
    for rel in _package_files():
        with open(os.path.join(SOURCE, rel), "rb") as f:
            files.append((rel, f.read()))
    return pack(out_dir, project["name"], _version(), files, _about(project))


def main() -> int:
    parser = argparse.ArgumentParser(description="Build the corvela wheel.")
    parser.add_argument("--out", default=os.path.join(HERE, "dist"), help="directory for the wheel")
    args = parser.parse_args()
    print(build(args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
