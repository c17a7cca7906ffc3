"""The shared VPN state: a fixed record in a named shared region, with change events."""

from __future__ import annotations

import ctypes
from typing import Any, Callable, Optional

from . import _args
from . import _types as t
from ._library import lib
from ._owned import Owned, OwnedObject, deliver
from ._status import check

VPN_STATE_SIZE = 159008

_c = ctypes


def _changed(context: Optional[int]) -> None:
    deliver(context, "on_change", tuple)


# The entry point the library calls, made once for the life of the module (see _owned).
_on_change = t.CHANGE(_changed)


class _Handle(OwnedObject):
    _kind = ""
    _create = ""
    _destroy = ""

    def __init__(self) -> None:
        self._owned = Owned(self._kind, self._destroy)
        self._make(self._create)


class VpnReader(_Handle):
    """Follows the shared VPN state; on_change() runs on the reader's thread."""

    _kind, _create, _destroy = "VpnReader", "ov_vpn_reader_create", "ov_vpn_reader_destroy"

    def read(self) -> bytes:
        """A consistent copy of the record last read."""
        buf = (_c.c_uint8 * VPN_STATE_SIZE)()
        length = _c.c_size_t(0)
        self._call("ov_vpn_reader_read", buf, VPN_STATE_SIZE, _c.byref(length))
        return bytes(buf[:length.value])

    def observe(self, on_change: Callable[[], Any]) -> None:
        """on_change() after each change the writer announces; one observer per reader."""
        if not callable(on_change):
            raise TypeError("on_change must be callable")
        with self._owned.use() as h:
            previous = self._owned.callbacks.get("on_change")
            # In place before the library may call it; the old one back if it refuses.
            self._owned.set_callback("on_change", on_change)
            try:
                check(lib().ov_vpn_reader_observe(h, _on_change, self._owned.context),
                      "ov_vpn_reader_observe")
            except BaseException:
                self._owned.set_callback("on_change", previous)
                raise


class VpnWriter(_Handle):
    """The region's writer; creating one resets the record to its initial value."""

    _kind, _create, _destroy = "VpnWriter", "ov_vpn_writer_create", "ov_vpn_writer_destroy"

    def publish(self, state: _args.BytesArg) -> None:
        """Replaces the whole record (VPN_STATE_SIZE bytes), then announces the change."""
        data = _args.data(state, "state")
        self._call("ov_vpn_writer_publish", data, len(data))
