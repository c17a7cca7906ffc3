"""The package's version is the project's: the VERSION of project() in the top-level
CMakeLists.txt, the one place it is written. The build writes it into ovruntime/_version.py
of what it installs; the source tree's _version.py reads the same line when run in place."""

import pathlib
import sys

from setuptools import setup
from setuptools.command.build_py import build_py

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "ovruntime"))
from _version_source import project_version  # noqa: E402

VERSION = project_version(pathlib.Path(__file__).resolve().parents[2] / "CMakeLists.txt")


class BuildPy(build_py):
    """Installs _version.py as a constant, since the installed package has no CMakeLists.txt."""

    def run(self):
        super().run()
        target = pathlib.Path(self.build_lib) / "ovruntime" / "_version.py"
        target.write_text(f'"""Written by the package build."""\n\n__version__ = "{VERSION}"\n')


setup(version=VERSION, cmdclass={"build_py": BuildPy})
