"""The git repositories directly under the working directory."""

import os


def list_repos(working_dir: str) -> list[str]:
    try:
        entries = sorted(os.scandir(working_dir), key=lambda e: e.name)
    except OSError:
        return []
    found = []
    for entry in entries:
        try:
            if entry.is_dir() and os.path.exists(os.path.join(entry.path, ".git")):
                found.append(entry.path)
        except OSError:
            continue
    return found
