"""The board's build, served to browsers and paired phones: files from the dist
directory, index.html for every path that names no file (the board routes on the
client), and nothing outside that directory, however the path is written."""

import mimetypes
import os
import urllib.parse

from corvela.services.api.http import Answer

TYPES = {".js": "text/javascript", ".mjs": "text/javascript", ".css": "text/css", ".html": "text/html",
         ".json": "application/json", ".webmanifest": "application/manifest+json", ".svg": "image/svg+xml",
         ".wasm": "application/wasm", ".png": "image/png", ".ico": "image/x-icon", ".onnx": "application/octet-stream",
         ".txt": "text/plain", ".map": "application/json", ".woff2": "font/woff2"}
TEXT = ("text/", "application/json", "application/manifest+json", "image/svg+xml")


def _content_type(path: str) -> str:
    ext = os.path.splitext(path)[1].lower()
    kind = TYPES.get(ext) or mimetypes.guess_type(path)[0] or "application/octet-stream"
    return kind + "; charset=utf-8" if kind.startswith(TEXT) else kind


def resolve(root: str, url_path: str) -> str | None:
    """The file a URL path names inside root, or None when it names none there."""
    raw = urllib.parse.unquote(url_path)
    if "\x00" in raw:
        return None
    base = os.path.realpath(root)
    candidate = os.path.realpath(os.path.join(base, raw.lstrip("/")))
    if os.path.commonpath([base, candidate]) != base or not os.path.isfile(candidate):
        return None
    return candidate


def serve(root: str, url_path: str) -> Answer:
    if not root or not os.path.isdir(root):
        return _missing_board(root)
    path = resolve(root, url_path)
    fallback = path is None
    if fallback:
        path = resolve(root, "/index.html")
        if path is None:
            return _missing_board(root)
    try:
        with open(path, "rb") as f:
            body = f.read()
    except OSError:
        return _missing_board(root)
    immutable = not fallback and "/assets/" in url_path
    cache = "public, max-age=31536000, immutable" if immutable else "no-cache"
    return Answer(200, body, _content_type(path), {"Cache-Control": cache})


def _missing_board(root: str) -> Answer:
    where = f"CORVELA_DIST_DIR ({root}) has no index.html" if root else "CORVELA_DIST_DIR is not set"
    text = f"The board is not available here: {where}. The API under /api/ works without it.\n"
    return Answer(404, text.encode(), "text/plain; charset=utf-8")
