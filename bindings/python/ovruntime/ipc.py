"""IPC servers and clients: UDP datagrams between processes on 127.0.0.1."""

from __future__ import annotations

import ctypes
from collections.abc import Iterable
from typing import Any, Callable, Optional

from . import _args
from . import _types as t
from ._library import lib
from ._owned import Owned, OwnedObject, deliver, in_callback
from ._status import check, code, error

MSG_REQUEST, MSG_RESPONSE, MSG_NOTIFICATION = 1, 2, 3
DISCONNECTED, CONNECTED = 0, 2
PORT_DEFAULT = 65535

#: on_peer_state(identity, peer_id, state)
PeerStateCallback = Callable[[int, int, int], Any]
#: on_message(type, message_id, payload, notify_mask, identity, peer_id)
MessageCallback = Callable[[int, int, bytes, int, int, int], Any]
#: on_ack(message_id)
AckCallback = Callable[[int], Any]

_c = ctypes


def _message_arguments(m: Any, identity: int, peer_id: int) -> tuple[Any, ...]:
    msg = m.contents
    data = _c.string_at(msg.payload, msg.payload_len) if msg.payload_len else b""
    return (msg.type, msg.message_id, data, msg.notify_mask, identity, peer_id)


def _peer_state(context: Optional[int], identity: int, peer_id: int, state: int) -> None:
    deliver(context, "on_peer_state", lambda: (identity, peer_id, state))


def _message_arrived(context: Optional[int], m: Any, identity: int, peer_id: int) -> None:
    deliver(context, "on_message", lambda: _message_arguments(m, identity, peer_id))


def _ack(context: Optional[int], message_id: int) -> None:
    deliver(context, "on_ack", lambda: (message_id,))


# The entry points the library calls, made once for the life of the module (see _owned).
_on_peer_state = t.PEER_STATE(_peer_state)
_on_message = t.MESSAGE(_message_arrived)
_on_ack = t.ACK(_ack)


def _message(kind: int, message_id: int, payload: _args.BytesArg,
             notify_mask: int = 0) -> tuple[t.Message, Any]:
    """The C message and the buffer it points into, which the caller keeps for the call."""
    data = _args.data(payload, "payload")
    _args.size(len(data), "the payload's length", 0xFFFFFFFF)
    buf = (_c.c_uint8 * max(len(data), 1)).from_buffer_copy(data.ljust(1, b"\0"))
    m = t.Message(kind, _args.u32(message_id, "message_id"), notify_mask,
                  _c.cast(buf, t.BytesP), len(data))
    return m, buf


class _IpcObject(OwnedObject):
    """What server and client share: the owned handle and its callbacks."""

    _kind = ""
    _create = ""
    _destroy = ""

    def __init__(self, identity: int, port: int = PORT_DEFAULT,
                 on_peer_state: Optional[PeerStateCallback] = None,
                 on_message: Optional[MessageCallback] = None,
                 on_ack: Optional[AckCallback] = None) -> None:
        identity = _args.i32(identity, "identity")
        port = _args.u16(port, "port")
        self._owned = Owned(self._kind, self._destroy, {
            "on_peer_state": on_peer_state, "on_message": on_message, "on_ack": on_ack})
        # A callback the program does not want is a null pointer: the library skips it.
        def entry(name: str, point: Any) -> Any:
            return point if name in self._owned.callbacks else type(point)(0)
        callbacks = t.sized(t.IpcCallbacks,
                           entry("on_peer_state", _on_peer_state),
                           entry("on_message", _on_message), entry("on_ack", _on_ack),
                           self._owned.context)
        self._make(self._create, identity, port, _c.byref(callbacks))

    def _port(self, call: str) -> int:
        port = _c.c_uint16(0)
        self._call(call, _c.byref(port))
        return port.value


class IpcServer(_IpcObject):
    """A server of `identity` on `port` (PORT_DEFAULT: the identity's own; 0: one the system
    picks). on_message and on_peer_state run on the server's receiver thread."""

    _kind, _create, _destroy = "IpcServer", "ov_ipc_server_create", "ov_ipc_server_destroy"

    @property
    def port(self) -> int:
        return self._port("ov_ipc_server_port")

    def start(self, allowed: Iterable[tuple[int, bool]], keepalive_seconds: int = 0) -> None:
        """allowed: (identity, allow_many) pairs, the clients the server accepts."""
        rules = [t.PeerRule(_args.i32(i, "identity"), int(bool(many))) for i, many in allowed]
        table = (t.PeerRule * max(len(rules), 1))(*rules)
        self._call("ov_ipc_server_start", table, len(rules),
                   _args.u32(keepalive_seconds, "keepalive_seconds"))

    def send_request(self, message_id: int, payload: _args.BytesArg, peer_id: int) -> None:
        m, _keep = _message(MSG_REQUEST, message_id, payload)
        self._call("ov_ipc_server_send_request", _c.byref(m), _args.u16(peer_id, "peer_id"))

    def send_response(self, message_id: int, payload: _args.BytesArg, peer_id: int) -> None:
        m, _keep = _message(MSG_RESPONSE, message_id, payload)
        self._call("ov_ipc_server_send_response", _c.byref(m), _args.u16(peer_id, "peer_id"))

    def send_notification(self, message_id: int, payload: _args.BytesArg,
                          notify_mask: int) -> int:
        """The number of datagrams sent, modulo 256."""
        m, _keep = _message(MSG_NOTIFICATION, message_id, payload,
                            _args.mask32(notify_mask, "notify_mask") & 0xFFFFFFFF)
        sent = _c.c_uint8(0)
        self._call("ov_ipc_server_send_notification", _c.byref(m), _c.byref(sent))
        return sent.value

    def connected_peers(self) -> list[tuple[int, int]]:
        """(identity, peer_id) of each connected client."""
        call = "ov_ipc_server_connected_peers"
        count = _c.c_size_t(0)
        with self._owned.use() as h:
            status = lib().ov_ipc_server_connected_peers(h, None, 0, _c.byref(count))
            # Clients may connect between the two calls: a few tries with the size it gives.
            for _ in range(8):
                if status != code("OV_E_BUFFER_TOO_SMALL"):
                    break
                peers = (t.Peer * count.value)()
                status = lib().ov_ipc_server_connected_peers(h, peers, count.value,
                                                            _c.byref(count))
                if status == 0:
                    return [(p.identity, p.peer_id) for p in peers[:count.value]]
        check(status, call)
        return []

    def disconnect_peer(self, peer_id: int) -> None:
        self._call("ov_ipc_server_disconnect_peer", _args.u16(peer_id, "peer_id"))

    def stop(self) -> None:
        """Resets every connected client and forgets them."""
        self._call("ov_ipc_server_stop")


class IpcClient(_IpcObject):
    """A client of `identity` (port PORT_DEFAULT: one the system picks); callbacks as
    IpcServer's, on the client's receiver thread."""

    _kind, _create, _destroy = "IpcClient", "ov_ipc_client_create", "ov_ipc_client_destroy"

    @property
    def port(self) -> int:
        return self._port("ov_ipc_client_port")

    def connect(self, server_identity: int, notify_mask: int = -1, keepalive_seconds: int = 0,
                server_port: int = 0) -> None:
        """Asks the server to accept the client; the outcome arrives through on_peer_state.
        notify_mask -1 (or 0xFFFFFFFF) subscribes to every category."""
        self._call("ov_ipc_client_connect", _args.i32(server_identity, "server_identity"),
                   _args.mask32(notify_mask, "notify_mask"),
                   _args.u32(keepalive_seconds, "keepalive_seconds"),
                   _args.u16(server_port, "server_port"))

    @property
    def connected(self) -> bool:
        up = _c.c_int32(0)
        self._call("ov_ipc_client_is_connected", _c.byref(up))
        return up.value != 0

    def send_request(self, message_id: int, payload: _args.BytesArg) -> None:
        m, _keep = _message(MSG_REQUEST, message_id, payload)
        self._call("ov_ipc_client_send_request", _c.byref(m))

    def request(self, message_id: int, payload: _args.BytesArg, timeout_seconds: int = 10,
                capacity: int = 65536) -> bytes:
        """Sends a request and returns the response's payload (OvTimeoutError when none came,
        OvBufferTooSmallError when it is longer than `capacity`). From one of the client's own
        callbacks it raises OvInvalidStateError at once: the response would be delivered by
        the very thread that waits."""
        call = "ov_ipc_client_request_and_wait"
        if in_callback(self._owned.key):
            raise error(code("OV_E_INVALID_STATE"), call)
        m, _keep = _message(MSG_REQUEST, message_id, payload)
        capacity = _args.size(capacity, "capacity", 1 << 24)
        buf = (_c.c_uint8 * max(capacity, 1))()
        length = _c.c_size_t(0)
        kind = _c.c_int32(0)
        self._call(call, _c.byref(m),
                   _args.u32(timeout_seconds, "timeout_seconds"), buf, capacity,
                   _c.byref(length), _c.byref(kind))
        return bytes(buf[:length.value])

    def send_response(self, message_id: int, payload: _args.BytesArg) -> None:
        m, _keep = _message(MSG_RESPONSE, message_id, payload)
        self._call("ov_ipc_client_send_response", _c.byref(m))

    def stop(self) -> None:
        """Ends the link (a connected client sends a reset)."""
        self._call("ov_ipc_client_stop")
