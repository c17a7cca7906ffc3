"""The package run from the source tree takes the project's version where it is written; the
package build replaces this file with the constant (setup.py)."""

import pathlib

from ._version_source import project_version

__version__ = project_version(pathlib.Path(__file__).resolve().parents[3] / "CMakeLists.txt")
