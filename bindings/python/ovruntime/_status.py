"""Status codes as the library names and numbers them, and the exceptions that carry them."""

from __future__ import annotations

import ctypes
import threading
from typing import Optional

from . import _args
from ._library import lib

UNKNOWN_STATUS = "OV_UNKNOWN_STATUS"


class OvError(Exception):
    """A call that failed: `status` is the library's code, `name` and `text` its name and
    sentence, `call` the C function that gave it."""

    status: int
    name: str
    text: str
    call: str

    def __init__(self, status: int, call: str) -> None:
        self.status = status
        self.name = status_name(status)
        self.text = status_text(status)
        self.call = call
        super().__init__(f"{call}: {self.name} ({status}): {self.text}")


class OvTimeoutError(OvError):
    """OV_E_TIMEOUT."""


class OvNotFoundError(OvError):
    """OV_E_NOT_FOUND."""


class OvBufferTooSmallError(OvError):
    """OV_E_BUFFER_TOO_SMALL."""


class OvInvalidStateError(OvError):
    """OV_E_INVALID_STATE."""


_BY_NAME = {"OV_E_TIMEOUT": OvTimeoutError, "OV_E_NOT_FOUND": OvNotFoundError,
            "OV_E_BUFFER_TOO_SMALL": OvBufferTooSmallError,
            "OV_E_INVALID_STATE": OvInvalidStateError}

_lock = threading.Lock()
_codes: Optional[dict[str, int]] = None


def status_name(code: int) -> str:
    """The code's name ("OV_E_TIMEOUT"); "OV_UNKNOWN_STATUS" for a number that is no code."""
    name = lib().ov_status_name(_args.i32(code, "code"))
    return str(name.decode()) if name is not None else UNKNOWN_STATUS


def status_text(code: int) -> str:
    """The code's sentence, as the library words it."""
    text = lib().ov_status_text(_args.i32(code, "code"))
    return str(text.decode()) if text is not None else status_name(code)


def status_codes() -> dict[str, int]:
    """Every status code the library has, name to number."""
    global _codes
    if _codes is None:
        with _lock:
            if _codes is None:
                _codes = _read_codes()
    return dict(_codes)


def _read_codes() -> dict[str, int]:
    library = lib()
    codes: dict[str, int] = {}
    code = ctypes.c_int32()
    name = ctypes.c_char_p()
    for index in range(library.ov_status_count()):
        if library.ov_status_at(index, ctypes.byref(code), ctypes.byref(name)) != 0:
            break
        if name.value is not None:
            codes[name.value.decode()] = code.value
    return codes


def error(status: int, call: str) -> OvError:
    return _BY_NAME.get(status_name(status), OvError)(status, call)


def check(status: int, call: str) -> None:
    if status != 0:
        raise error(status, call)


def code(name: str) -> int:
    """The number of the code of that name, from the library."""
    return status_codes()[name]
