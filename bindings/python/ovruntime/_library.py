"""Loads the library on first use and declares the C functions the binding calls."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import threading
from typing import Any, Optional

from . import _types as t

_c = ctypes
_P = _c.POINTER
_vp = _c.c_void_p
_i32, _u16, _u32, _size = _c.c_int32, _c.c_uint16, _c.c_uint32, _c.c_size_t
_ccp = _c.c_char_p

# name: (result, argument types). Each is declared once, when the library is loaded.
_FUNCTIONS: dict[str, tuple[Any, tuple[Any, ...]]] = {
    "ov_version": (_ccp, ()),
    "ov_version_number": (_u32, ()),
    "ov_status_name": (_ccp, (_i32,)),
    "ov_status_text": (_ccp, (_i32,)),
    "ov_status_count": (_u32, ()),
    "ov_status_at": (_i32, (_u32, _P(_i32), _P(_ccp))),
    "ov_log_init": (_i32, (_ccp, _u16, _u32)),
    "ov_log": (_i32, (_i32, _ccp, _ccp)),
    "ov_lzs_compress": (_i32, (_ccp, _size, t.BytesP, _size, _P(_size))),
    "ov_lzs_decompress": (_i32, (_ccp, _size, t.BytesP, _size, _P(_size))),
    "ov_sha256_buffer": (_i32, (_ccp, _size, t.BytesP)),
    "ov_sha256_file": (_i32, (_ccp, _u32, t.BytesP)),
    "ov_sha256_reset": (_i32, ()),
    "ov_device_id": (_i32, (_ccp, _size, _P(_size))),
    "ov_os_version": (_i32, (_vp,)),
    "ov_runtime_register": (_i32, (_u32, _u16)),
    "ov_runtime_find": (_i32, (_u32, _P(_u16))),
    "ov_runtime_stop": (_i32, ()),
    "ov_ipc_server_create": (_i32, (_i32, _u16, _vp, _P(_vp))),
    "ov_ipc_server_port": (_i32, (_vp, _P(_u16))),
    "ov_ipc_server_start": (_i32, (_vp, _P(t.PeerRule), _size, _u32)),
    "ov_ipc_server_send_request": (_i32, (_vp, _P(t.Message), _u16)),
    "ov_ipc_server_send_response": (_i32, (_vp, _P(t.Message), _u16)),
    "ov_ipc_server_send_notification": (_i32, (_vp, _P(t.Message), _P(_c.c_uint8))),
    "ov_ipc_server_connected_peers": (_i32, (_vp, _P(t.Peer), _size, _P(_size))),
    "ov_ipc_server_disconnect_peer": (_i32, (_vp, _u16)),
    "ov_ipc_server_stop": (_i32, (_vp,)),
    "ov_ipc_server_destroy": (None, (_vp,)),
    "ov_ipc_client_create": (_i32, (_i32, _u16, _vp, _P(_vp))),
    "ov_ipc_client_port": (_i32, (_vp, _P(_u16))),
    "ov_ipc_client_connect": (_i32, (_vp, _i32, _i32, _u32, _u16)),
    "ov_ipc_client_is_connected": (_i32, (_vp, _P(_i32))),
    "ov_ipc_client_send_request": (_i32, (_vp, _P(t.Message))),
    "ov_ipc_client_request_and_wait": (_i32, (_vp, _P(t.Message), _u32, t.BytesP, _size,
                                              _P(_size), _P(_i32))),
    "ov_ipc_client_send_response": (_i32, (_vp, _P(t.Message))),
    "ov_ipc_client_stop": (_i32, (_vp,)),
    "ov_ipc_client_destroy": (None, (_vp,)),
    "ov_vpn_reader_create": (_i32, (_P(_vp),)),
    "ov_vpn_reader_read": (_i32, (_vp, t.BytesP, _size, _P(_size))),
    "ov_vpn_reader_observe": (_i32, (_vp, t.CHANGE, _vp)),
    "ov_vpn_reader_destroy": (None, (_vp,)),
    "ov_vpn_writer_create": (_i32, (_P(_vp),)),
    "ov_vpn_writer_publish": (_i32, (_vp, _ccp, _size)),
    "ov_vpn_writer_destroy": (None, (_vp,)),
    "ov_netmon_observe": (_i32, (_vp, _P(_vp))),
    "ov_netmon_unobserve": (None, (_vp,)),
    "ov_netmon_stop": (_i32, ()),
}

_lock = threading.Lock()
_loaded: Optional[_c.CDLL] = None


def _default_name() -> str:
    return "ovruntime.dll" if os.name == "nt" else "libovruntime.so.1"


def lib() -> Any:
    """The loaded library with every function declared; loads it on the first call.

    ImportError, naming OVRUNTIME_LIBRARY, when it cannot be loaded or lacks a function."""
    global _loaded
    if _loaded is not None:
        return _loaded
    with _lock:
        if _loaded is None:
            _loaded = _load()
    return _loaded


def _load() -> _c.CDLL:
    configured = os.environ.get("OVRUNTIME_LIBRARY")
    path = configured or ctypes.util.find_library("ovruntime") or _default_name()
    try:
        library = _c.CDLL(path)
    except OSError as e:
        where = (f"OVRUNTIME_LIBRARY={configured!r}" if configured else
                 f"{path!r} (found by name; set OVRUNTIME_LIBRARY to the library's path)")
        raise ImportError(f"ovruntime: cannot load the library from {where}: {e}") from e
    missing = []
    for name, (result, arguments) in _FUNCTIONS.items():
        try:
            f = getattr(library, name)
        except AttributeError:
            missing.append(name)
            continue
        f.restype = result
        f.argtypes = list(arguments)
    if missing:
        raise ImportError(f"ovruntime: the library at {path!r} (OVRUNTIME_LIBRARY to choose "
                          f"another) is older than this binding and lacks {', '.join(missing)}")
    return library
