"""The library's plain functions: version, logger, LZS, SHA-256, device, system, runtime."""

from __future__ import annotations

import atexit
import ctypes
import threading
from typing import Any, Callable, Optional

from . import _args
from . import _types as t
from ._library import lib
from ._status import check, code, error

LOG_INFO, LOG_WARNING, LOG_ERROR = 0, 1, 2

_c = ctypes


def version() -> str:
    """The library's version ("1.2.3"), as loaded."""
    return str(lib().ov_version().decode())


def version_number() -> int:
    """The library's version as major * 10000 + minor * 100 + patch."""
    return int(lib().ov_version_number())


def log_init(source_name: str, category: int = 0, event_id: int = 0) -> None:
    """Installs the process-wide logger under `source_name`."""
    check(lib().ov_log_init(_args.text(source_name, "source_name"),
                            _args.u16(category, "category"), _args.u32(event_id, "event_id")),
          "ov_log_init")


def log(level: int, message: str, function: Optional[str] = None) -> None:
    """Writes one record (level LOG_INFO, LOG_WARNING or LOG_ERROR)."""
    check(lib().ov_log(_args.i32(level, "level"),
                       _args.text(function, "function") if function is not None else None,
                       _args.text(message, "message")), "ov_log")


def _into_buffer(call: Callable[[Any, int, Any], int], name: str, text: bool = False,
                 first: int = 4096) -> bytes:
    """Calls `call(buf, cap, len_ptr)`, growing the buffer once to the size it reports."""
    size = first
    for _ in range(2):
        buf = _c.create_string_buffer(size)
        length = _c.c_size_t(0)
        status = call(buf, size, _c.byref(length))
        if status == code("OV_E_BUFFER_TOO_SMALL"):
            size = length.value + (1 if text else 0)
            continue
        check(status, name)
        return buf.raw[:length.value]
    raise error(code("OV_E_BUFFER_TOO_SMALL"), name)


def _lzs(name: str, data: _args.BytesArg) -> bytes:
    raw = _args.data(data, "data")
    fn = getattr(lib(), name)
    return _into_buffer(lambda buf, cap, n: int(fn(raw, len(raw), _c.cast(buf, t.BytesP), cap, n)),
                        name)


def lzs_compress(data: _args.BytesArg) -> bytes:
    """One LZS stream of `data` (at most 4096 bytes)."""
    return _lzs("ov_lzs_compress", data)


def lzs_decompress(stream: _args.BytesArg) -> bytes:
    """The bytes of exactly one complete LZS stream."""
    return _lzs("ov_lzs_decompress", stream)


def sha256_buffer(data: _args.BytesArg) -> bytes:
    raw = _args.data(data, "data")
    digest = (_c.c_uint8 * 32)()
    check(lib().ov_sha256_buffer(raw, len(raw), digest), "ov_sha256_buffer")
    return bytes(digest)


def sha256_file(path: _args.PathArg, pid: int = 0) -> bytes:
    """The digest of a file, through the process-wide cache (keyed by the path as spelled and
    `pid`): a file changed since it was first hashed may keep its digest until sha256_reset()."""
    digest = (_c.c_uint8 * 32)()
    check(lib().ov_sha256_file(_args.path(path, "path"), _args.u32(pid, "pid"), digest),
          "ov_sha256_file")
    return bytes(digest)


def sha256_reset() -> None:
    """Empties the file digest cache."""
    check(lib().ov_sha256_reset(), "ov_sha256_reset")


def device_id() -> str:
    """40 lowercase hex digits."""
    return _into_buffer(lambda buf, cap, n: int(lib().ov_device_id(buf, cap, n)), "ov_device_id",
                        text=True, first=41).decode()


def os_version() -> dict[str, Any]:
    """The Windows release the process runs on; zeros and "Unknown" where there is none."""
    info: Any = t.sized(t.OsVersion)
    check(lib().ov_os_version(_c.byref(info)), "ov_os_version")
    return {"platform": info.platform, "major": info.major_version,
            "minor": info.minor_version, "build": info.build_number,
            "platform_name": info.platform_name.decode(),
            "version_text": info.version_text.decode(),
            "edition_text": info.edition_text.decode()}


# The runtime client's threads are not to run into the process's end: a program that
# registered or looked up a provider stops the client at exit, unless it did so itself.
_runtime_lock = threading.Lock()
_runtime_started = False
_runtime_exit_hook = False


def _runtime_used() -> None:
    global _runtime_started, _runtime_exit_hook
    with _runtime_lock:
        _runtime_started = True
        if not _runtime_exit_hook:
            _runtime_exit_hook = True
            atexit.register(_runtime_at_exit)


def _runtime_at_exit() -> None:
    if _runtime_started:
        lib().ov_runtime_stop()


def runtime_register(provider_type: int, port: int) -> None:
    """Registers the context provider of kind `provider_type` at 127.0.0.1:port."""
    provider_type = _args.u32(provider_type, "provider_type")
    port = _args.u16(port, "port")
    _runtime_used()
    check(lib().ov_runtime_register(provider_type, port), "ov_runtime_register")


def runtime_find(provider_type: int) -> Optional[int]:
    """The provider's port, or None when the service knows no provider of that kind."""
    provider_type = _args.u32(provider_type, "provider_type")
    port = _c.c_uint16(0)
    _runtime_used()
    status = lib().ov_runtime_find(provider_type, _c.byref(port))
    if status == code("OV_E_NOT_FOUND"):
        return None
    check(status, "ov_runtime_find")
    return port.value


def runtime_stop() -> None:
    """Ends the runtime client's link (OvInvalidStateError when it is not started)."""
    global _runtime_started
    with _runtime_lock:
        # atexit keeps its registration; the flag tells it there is nothing left to stop.
        _runtime_started = False
    check(lib().ov_runtime_stop(), "ov_runtime_stop")
