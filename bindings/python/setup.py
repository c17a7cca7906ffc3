"""The package's version is the project's: the VERSION of project() in the top-level
CMakeLists.txt, the one place it is written. The build writes it into ovruntime/_version.py
of what it installs; the source tree's _version.py reads the same line when run in place."""

import pathlib
import sys

from setuptools import setup
from setuptools.command.build_py import build_py

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "ovruntime"))
from _version_source import project_version  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent


def _version() -> str:
    tree = HERE.parents[1] / "CMakeLists.txt"
    if tree.is_file():
        return project_version(tree)
    # A source distribution made from the tree carries the version in its metadata.
    info = HERE / "PKG-INFO"
    if info.is_file():
        for line in info.read_text(encoding="utf-8").splitlines():
            if line.startswith("Version: "):
                return line.split(" ", 1)[1].strip()
    raise RuntimeError(f"{tree}: the project's version is not there (build from the source tree)")


VERSION = _version()


class BuildPy(build_py):
    """Installs _version.py as a constant, since the installed package has no CMakeLists.txt."""

    def run(self):
        super().run()
        target = pathlib.Path(self.build_lib) / "ovruntime" / "_version.py"
        target.write_text(f'"""Written by the package build."""\n\n__version__ = "{VERSION}"\n')


setup(version=VERSION, packages=["ovruntime"], package_data={"ovruntime": ["py.typed"]},
      cmdclass={"build_py": BuildPy})
