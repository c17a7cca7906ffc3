#!/usr/bin/env bash
# package_install.sh SOURCE_DIR PYTHON LIBRARY: installs the binding as a user would
# (pip install --no-build-isolation, into a fresh venv that sees the system's site packages, no
# index), from a copy of the tree's parts the package build reads, then removes that copy and
# imports the installed package: its version is the project's, its type information is there,
# it works against LIBRARY, and a program using it type-checks against its hints.
set -euo pipefail
src=$1 python=$2 library=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/tree/bindings"
cp "$src/CMakeLists.txt" "$work/tree/"
tar -C "$src/bindings" --exclude=build --exclude='*.egg-info' --exclude=__pycache__ -cf - python |
    tar -C "$work/tree/bindings" -xf -
expected=$(sed -nE 's/^project\(ovruntime VERSION ([0-9.]+).*/\1/p' "$src/CMakeLists.txt")

"$python" -m venv --system-site-packages "$work/venv"
PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 "$work/venv/bin/pip" install -q \
    --no-build-isolation "$work/tree/bindings/python"
rm -rf "$work/tree"

cd "$work"
OVRUNTIME_LIBRARY=$library "$work/venv/bin/python" - "$expected" "$work/venv" <<'PY'
import hashlib, importlib.metadata, pathlib, sys
import ovruntime as ov
expected, venv = sys.argv[1], pathlib.Path(sys.argv[2])
where = pathlib.Path(ov.__file__).resolve()
assert venv.resolve() in where.parents, f"imported from {where}, not the venv"
assert ov.__version__ == expected == importlib.metadata.version("ovruntime"), \
    (ov.__version__, expected, importlib.metadata.version("ovruntime"))
assert (where.parent / "py.typed").is_file(), "py.typed is not installed"
assert ov.version() == expected, ov.version()
assert ov.sha256_buffer(b"abc") == hashlib.sha256(b"abc").digest()
print(f"ovruntime {ov.__version__} installed in {where.parent}")
PY

# A program using the installed package type-checks against its hints (py.typed is read).
cat >"$work/consumer.py" <<'PY'
import ovruntime as ov

digest: bytes = ov.sha256_buffer(b"abc")
code: int = ov.OV_E_TIMEOUT
port: "int | None" = ov.runtime_find(5)
with ov.IpcServer(61, port=0, on_message=lambda kind, mid, data, mask, ident, peer: None) as s:
    s.start([(62, True)])
PY
mypy --strict --cache-dir=/dev/null --python-executable "$work/venv/bin/python" "$work/consumer.py"
