"""The ovruntime library from Python, through its C interface (ovruntime.h) and ctypes alone.

The library is loaded on first use, from OVRUNTIME_LIBRARY when it is set, else found by its
name; ImportError says so when it cannot be loaded. Every status code is a constant of this
module (OV_S_OK, OV_E_TIMEOUT, ...) with the library's own names and numbers. A call that
fails raises OvError (or one of its subclasses), which carries the code, its name, its text
and the C function that gave it. Arguments are checked before they reach the library: an
integer outside its C type raises OverflowError, text with an embedded NUL ValueError.

IpcServer, IpcClient, VpnReader, VpnWriter and NetworkObserver own their C objects: each is a
context manager, an object collected without close() releases its C object, and close() may
be called from one of its own callbacks. Callbacks run on the library's threads (see
ovruntime.h for which); keep them short.
"""

from __future__ import annotations

from ._status import (OvBufferTooSmallError, OvError, OvInvalidStateError, OvNotFoundError,
                      OvTimeoutError, status_codes, status_name, status_text)
from ._version import __version__
from .functions import (LOG_ERROR, LOG_INFO, LOG_WARNING, device_id, log, log_init,
                        lzs_compress, lzs_decompress, os_version, runtime_find,
                        runtime_register, runtime_stop, sha256_buffer, sha256_file,
                        sha256_reset, version, version_number)
from .ipc import (CONNECTED, DISCONNECTED, MSG_NOTIFICATION, MSG_REQUEST, MSG_RESPONSE,
                  PORT_DEFAULT, IpcClient, IpcServer)
from .netmon import (NETIF_ADDED, NETIF_REMOVED, NETWORK_NONE, NETWORK_REACHABLE,
                     NETWORK_UNREACHABLE, NetworkObserver, netmon_stop)
from .vpnstate import VPN_STATE_SIZE, VpnReader, VpnWriter

__all__ = [
    "__version__", "OvError", "OvTimeoutError", "OvNotFoundError", "OvBufferTooSmallError",
    "OvInvalidStateError", "status_name", "status_text", "status_codes",
    "version", "version_number", "log_init", "log", "LOG_INFO", "LOG_WARNING", "LOG_ERROR",
    "lzs_compress", "lzs_decompress", "sha256_buffer", "sha256_file", "sha256_reset",
    "device_id", "os_version", "runtime_register", "runtime_find", "runtime_stop",
    "IpcServer", "IpcClient", "MSG_REQUEST", "MSG_RESPONSE", "MSG_NOTIFICATION",
    "DISCONNECTED", "CONNECTED", "PORT_DEFAULT",
    "VpnReader", "VpnWriter", "VPN_STATE_SIZE",
    "NetworkObserver", "netmon_stop", "NETIF_REMOVED", "NETIF_ADDED", "NETWORK_UNREACHABLE",
    "NETWORK_REACHABLE", "NETWORK_NONE",
]


def __getattr__(name: str) -> int:
    """The status codes (OV_S_OK, OV_E_...), as the library numbers them; loads it."""
    if name.startswith("OV_"):
        codes = status_codes()
        if name in codes:
            return codes[name]
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def __dir__() -> list[str]:
    names = set(globals())
    try:
        names.update(status_codes())
    except ImportError:
        pass
    return sorted(names)
