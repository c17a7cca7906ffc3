"""Ownership of the library's objects and the way their callbacks reach Python.

Every C object the binding makes is held by one Owned, which a finalizer of the Python object
closes (weakref.finalize: when the object is collected, or at the interpreter's exit), so an
object dropped without close() releases its C object. The C side is never handed a function
that can be freed: the callback entry points are made once, for the life of the module, and
each C object gets as its context a key into the table of live objects, which close() empties
first. A callback whose object is closed or gone does nothing.

A close() on one of the library's callback threads (from a callback, or a finalizer that the
collector happens to run there) is carried out by a thread of its own, since the C object's
receiver thread cannot stop itself; the object takes no further callbacks from the moment
close() returns, and its C object goes once the callback has returned.
"""

from __future__ import annotations

import ctypes
import itertools
import threading
import weakref
from collections.abc import Iterator
from contextlib import contextmanager
from typing import Any, Callable, Optional, TypeVar

from ._library import lib
from ._status import check

_keys = itertools.count(1)
_live: dict[int, Owned] = {}
_local = threading.local()


def _active() -> list[int]:
    """The keys of the objects whose callbacks run on this thread, innermost last."""
    active: Optional[list[int]] = getattr(_local, "active", None)
    if active is None:
        active = _local.active = []
    return active


def in_callback(key: Optional[int] = None) -> bool:
    """Whether this thread runs a callback (of the object of that key, when one is given)."""
    active = _active()
    return key in active if key is not None else bool(active)


def deliver(context: Optional[int], name: str, arguments: Callable[[], tuple[Any, ...]]) -> None:
    """Runs the callback `name` of the object whose key is `context`, if it is still live and
    has one; `arguments` makes its arguments (only then). An exception it raises goes to
    sys.unraisablehook through ctypes."""
    owner = _live.get(context or 0)
    callback = owner.callbacks.get(name) if owner is not None else None
    if callback is None:
        return
    active = _active()
    active.append(owner.key)  # type: ignore[union-attr]
    try:
        callback(*arguments())
    finally:
        active.pop()


class Owned:
    """One C object: its handle, the C function that frees it, and the Python callbacks the
    library reaches through the key."""

    def __init__(self, kind: str, destroy: str, callbacks: Optional[dict[str, Any]] = None):
        self.kind = kind
        self.key = next(_keys)
        self.handle = ctypes.c_void_p()
        self.callbacks = {k: v for k, v in (callbacks or {}).items() if v is not None}
        self._destroy = destroy
        self._cond = threading.Condition()
        self._busy = 0
        self._closed = False

    @property
    def context(self) -> ctypes.c_void_p:
        return ctypes.c_void_p(self.key)

    def adopt(self, owner: object) -> None:
        """Called once the C object exists: its callbacks may run from now on, and `owner`'s
        collection closes it."""
        _live[self.key] = self
        weakref.finalize(owner, self.close)

    @contextmanager
    def use(self) -> Iterator[ctypes.c_void_p]:
        """The handle for one call; close() waits until no call holds it."""
        with self._cond:
            if self._closed or not self.handle:
                raise ValueError(f"{self.kind} is closed")
            self._busy += 1
        try:
            yield self.handle
        finally:
            with self._cond:
                self._busy -= 1
                if not self._busy:
                    self._cond.notify_all()

    def set_callback(self, name: str, callback: Any) -> None:
        if callback is None:
            self.callbacks.pop(name, None)
        else:
            self.callbacks[name] = callback

    @property
    def closed(self) -> bool:
        return self._closed

    def close(self) -> None:
        with self._cond:
            if self._closed:
                return
            self._closed = True
            _live.pop(self.key, None)
        if in_callback():
            threading.Thread(target=self._release, name=f"ovruntime-close-{self.kind}").start()
        else:
            self._release()

    def _release(self) -> None:
        with self._cond:
            while self._busy:
                self._cond.wait()
            handle, self.handle = self.handle, ctypes.c_void_p()
        if handle:
            getattr(lib(), self._destroy)(handle)


_Self = TypeVar("_Self", bound="OwnedObject")


class OwnedObject:
    """What every class that owns a C object shares: making it, calls through its handle,
    close() and the with statement. A subclass sets self._owned before _make."""

    _owned: Owned

    def _make(self, create: str, *arguments: Any) -> None:
        """Makes the C object by create(arguments..., &handle); its callbacks may run from
        then on."""
        check(getattr(lib(), create)(*arguments, ctypes.byref(self._owned.handle)), create)
        self._owned.adopt(self)

    def _call(self, call: str, *arguments: Any) -> None:
        """call(handle, arguments...), raising on a failed status."""
        with self._owned.use() as h:
            check(getattr(lib(), call)(h, *arguments), call)

    @property
    def closed(self) -> bool:
        return self._owned.closed

    def close(self) -> None:
        """Frees the C object (an observer: deregisters it); from one of its own callbacks,
        once that callback returns."""
        self._owned.close()

    def __enter__(self: _Self) -> _Self:
        return self

    def __exit__(self, *_: object) -> None:
        self.close()
