"""Reads the project's version from the project() line of the top-level CMakeLists.txt."""

from __future__ import annotations

import pathlib
import re

_PROJECT = re.compile(r"^\s*project\s*\(\s*ovruntime\b[^)]*?\bVERSION\s+([0-9]+(?:\.[0-9]+)*)",
                      re.IGNORECASE | re.MULTILINE)


def project_version(cmake_lists: pathlib.Path) -> str:
    """The VERSION of project(ovruntime ...); a missing file or line is an error, never a guess."""
    match = _PROJECT.search(cmake_lists.read_text(encoding="utf-8"))
    if not match:
        raise RuntimeError(f"{cmake_lists}: no project(ovruntime VERSION ...) line")
    return match.group(1)
