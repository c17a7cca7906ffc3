"""Shared helpers: a child interpreter for what would take the test process down with it."""

import os
import subprocess
import sys
import textwrap

import pytest

BOUND = 60  # seconds; a bound only, for loaded machines


def run_child(body, env=None, prefix=(), timeout=BOUND):
    """Runs `body` in a new interpreter with this one's environment (the library, the service's
    port, the object namespace) and returns its result; a crash shows as its exit status."""
    return subprocess.run([*prefix, sys.executable, "-c", textwrap.dedent(body)],
                          env={**os.environ, **(env or {})}, capture_output=True, text=True,
                          timeout=timeout)


def assert_child_ok(result):
    assert result.returncode == 0, (
        f"child exited with {result.returncode}\nstdout:\n{result.stdout}\n"
        f"stderr:\n{result.stderr}")
    assert "Exception ignored" not in result.stderr, result.stderr


@pytest.fixture
def child():
    def run(body, **kwargs):
        result = run_child(body, **kwargs)
        assert_child_ok(result)
        return result
    return run
