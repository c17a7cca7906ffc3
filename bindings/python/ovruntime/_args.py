"""Arguments checked as Python checks its own before they reach a C type: a value of the wrong
kind raises TypeError, an integer outside its C type OverflowError, text or a path with an
embedded NUL ValueError. ctypes alone would cut the value to its low bits or the text at its
first NUL."""

from __future__ import annotations

import operator
import os
from typing import Union

PathArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
BytesArg = Union[bytes, bytearray, memoryview]


def _integer(value: int, what: str, low: int, high: int) -> int:
    if isinstance(value, bool):
        raise TypeError(f"{what} must be an integer, not bool")
    number = operator.index(value)
    if not low <= number <= high:
        raise OverflowError(f"{what} must be in {low}..{high}, not {number}")
    return number


def u16(value: int, what: str) -> int:
    return _integer(value, what, 0, 0xFFFF)


def u32(value: int, what: str) -> int:
    return _integer(value, what, 0, 0xFFFFFFFF)


def i32(value: int, what: str) -> int:
    return _integer(value, what, -0x80000000, 0x7FFFFFFF)


def mask32(value: int, what: str) -> int:
    """A 32-bit mask given signed or unsigned; its bits, as the C type int32_t holds them."""
    number = _integer(value, what, -0x80000000, 0xFFFFFFFF)
    return number - 0x100000000 if number > 0x7FFFFFFF else number


def size(value: int, what: str, high: int) -> int:
    return _integer(value, what, 0, high)


def text(value: str, what: str) -> bytes:
    if not isinstance(value, str):
        raise TypeError(f"{what} must be str, not {type(value).__name__}")
    encoded = value.encode("utf-8")
    if b"\0" in encoded:
        raise ValueError(f"{what}: embedded null character")
    return encoded


def path(value: PathArg, what: str) -> bytes:
    encoded = os.fsencode(value)
    if b"\0" in encoded:
        raise ValueError(f"{what}: embedded null byte")
    return encoded


def data(value: BytesArg, what: str) -> bytes:
    """The bytes of a buffer; an integer (which bytes() would take as a length) or text is
    refused."""
    if isinstance(value, (int, str)):
        raise TypeError(f"{what} must be a bytes-like object, not {type(value).__name__}")
    try:
        return memoryview(value).tobytes()
    except TypeError:
        raise TypeError(f"{what} must be a bytes-like object, not {type(value).__name__}") \
            from None
