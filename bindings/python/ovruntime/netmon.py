"""The process-wide network monitor: interface changes and reachability."""

from __future__ import annotations

import ctypes
from typing import Any, Callable, Optional

from . import _types as t
from ._library import lib
from ._owned import Owned, OwnedObject, deliver
from ._status import check

NETIF_REMOVED, NETIF_ADDED = 1, 2
NETWORK_UNREACHABLE, NETWORK_REACHABLE, NETWORK_NONE = 0, 1, 2

_c = ctypes


def _interface_changed(context: Optional[int], change: int) -> None:
    deliver(context, "on_interface_change", lambda: (change,))


def _network_state(context: Optional[int], state: int) -> None:
    deliver(context, "on_network_state", lambda: (state,))


# The entry points the library calls, made once for the life of the module (see _owned).
_on_interface_change = t.INT_EVENT(_interface_changed)
_on_network_state = t.INT_EVENT(_network_state)


class NetworkObserver(OwnedObject):
    """on_interface_change(change) on the monitor's notification thread and
    on_network_state(state) on its check thread; starts the monitor when it is not running."""

    def __init__(self, on_interface_change: Optional[Callable[[int], Any]] = None,
                 on_network_state: Optional[Callable[[int], Any]] = None) -> None:
        self._owned = Owned("NetworkObserver", "ov_netmon_unobserve", {
            "on_interface_change": on_interface_change, "on_network_state": on_network_state})
        wanted = self._owned.callbacks
        callbacks = t.sized(
            t.NetmonCallbacks,
            _on_interface_change if "on_interface_change" in wanted else t.INT_EVENT(0),
            _on_network_state if "on_network_state" in wanted else t.INT_EVENT(0),
            self._owned.context)
        self._make("ov_netmon_observe", _c.byref(callbacks))


def netmon_stop() -> None:
    """Stops the monitor (OvInvalidStateError when it was not running)."""
    check(lib().ov_netmon_stop(), "ov_netmon_stop")
