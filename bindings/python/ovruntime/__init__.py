"""The ovruntime library from Python, through its C interface (ovruntime.h) and ctypes alone.

The library is loaded from OVRUNTIME_LIBRARY when it is set, else found by its name. A call
that fails raises OvError, which carries the status code and its name. Callbacks run on the
library's threads (see ovruntime.h for which); keep them short, and let no exception out.
"""

import ctypes
import ctypes.util
import os

__all__ = [
    "OvError", "version", "status_name", "log_init", "log",
    "lzs_compress", "lzs_decompress", "sha256_buffer", "sha256_file",
    "device_id", "os_version", "runtime_register", "runtime_find", "runtime_stop",
    "IpcServer", "IpcClient", "VpnReader", "VpnWriter", "NetworkObserver", "netmon_stop",
]

OV_S_OK = 0
OV_E_FAIL = -9999
OV_E_INVALID_PARAMETER = -9994
OV_E_BUFFER_TOO_SMALL = -9992
OV_E_NOT_FOUND = -9989
OV_E_INVALID_STATE = -9987
OV_E_TIMEOUT = -9982

LOG_INFO, LOG_WARNING, LOG_ERROR = 0, 1, 2
MSG_REQUEST, MSG_RESPONSE, MSG_NOTIFICATION = 1, 2, 3
DISCONNECTED, CONNECTED = 0, 2
PORT_DEFAULT = 65535
VPN_STATE_SIZE = 159008


def _load():
    path = os.environ.get("OVRUNTIME_LIBRARY") or ctypes.util.find_library("ovruntime")
    if not path:
        path = "ovruntime.dll" if os.name == "nt" else "libovruntime.so.1"
    return ctypes.CDLL(path)


_lib = _load()
_c = ctypes
_i32, _u8, _u16, _u32, _size = _c.c_int32, _c.c_uint8, _c.c_uint16, _c.c_uint32, _c.c_size_t
_bytes_p = _c.POINTER(_u8)


class _Message(_c.Structure):
    _fields_ = [("type", _i32), ("message_id", _u32), ("notify_mask", _u32),
                ("payload", _bytes_p), ("payload_len", _u32)]


_PEER_STATE = _c.CFUNCTYPE(None, _c.c_void_p, _i32, _u16, _i32)
_MESSAGE = _c.CFUNCTYPE(None, _c.c_void_p, _c.POINTER(_Message), _i32, _u16)
_ACK = _c.CFUNCTYPE(None, _c.c_void_p, _u32)
_CHANGE = _c.CFUNCTYPE(None, _c.c_void_p)
_INT_EVENT = _c.CFUNCTYPE(None, _c.c_void_p, _i32)


class _IpcCallbacks(_c.Structure):
    _fields_ = [("struct_size", _u32), ("on_peer_state", _PEER_STATE), ("on_message", _MESSAGE), ("on_ack", _ACK),
                ("context", _c.c_void_p)]


class _PeerRule(_c.Structure):
    _fields_ = [("identity", _i32), ("allow_many", _i32)]


class _Peer(_c.Structure):
    _fields_ = [("identity", _i32), ("peer_id", _u16)]


class _NetmonCallbacks(_c.Structure):
    _fields_ = [("struct_size", _u32), ("on_interface_change", _INT_EVENT), ("on_network_state", _INT_EVENT),
                ("context", _c.c_void_p)]


class _OsVersion(_c.Structure):
    _fields_ = [("struct_size", _u32), ("platform", _u32), ("major_version", _u32), ("minor_version", _u32),
                ("build_number", _u32), ("platform_name", _c.c_char * 256),
                ("version_text", _c.c_char * 1024), ("edition_text", _c.c_char * 512)]


def _fn(name, restype, *argtypes):
    f = getattr(_lib, name)
    f.restype = restype
    f.argtypes = list(argtypes)
    return f


_P = _c.POINTER
_ov_version = _fn("ov_version", _c.c_char_p)
_ov_status_name = _fn("ov_status_name", _c.c_char_p, _i32)
_ov_log_init = _fn("ov_log_init", _i32, _c.c_char_p, _u16, _u32)
_ov_log = _fn("ov_log", _i32, _i32, _c.c_char_p, _c.c_char_p)
_ov_lzs_compress = _fn("ov_lzs_compress", _i32, _c.c_char_p, _size, _bytes_p, _size, _P(_size))
_ov_lzs_decompress = _fn("ov_lzs_decompress", _i32, _c.c_char_p, _size, _bytes_p, _size,
                         _P(_size))
_ov_sha256_buffer = _fn("ov_sha256_buffer", _i32, _c.c_char_p, _size, _bytes_p)
_ov_sha256_file = _fn("ov_sha256_file", _i32, _c.c_char_p, _u32, _bytes_p)
_ov_device_id = _fn("ov_device_id", _i32, _c.c_char_p, _size, _P(_size))
_ov_os_version = _fn("ov_os_version", _i32, _P(_OsVersion))
_ov_runtime_register = _fn("ov_runtime_register", _i32, _u32, _u16)
_ov_runtime_find = _fn("ov_runtime_find", _i32, _u32, _P(_u16))
_ov_runtime_stop = _fn("ov_runtime_stop", _i32)
_srv = _c.c_void_p
_ov_ipc_server_create = _fn("ov_ipc_server_create", _i32, _i32, _u16, _P(_IpcCallbacks),
                            _P(_c.c_void_p))
_ov_ipc_server_port = _fn("ov_ipc_server_port", _i32, _srv, _P(_u16))
_ov_ipc_server_start = _fn("ov_ipc_server_start", _i32, _srv, _P(_PeerRule), _size, _u32)
_ov_ipc_server_send_request = _fn("ov_ipc_server_send_request", _i32, _srv, _P(_Message), _u16)
_ov_ipc_server_send_response = _fn("ov_ipc_server_send_response", _i32, _srv, _P(_Message),
                                   _u16)
_ov_ipc_server_send_notification = _fn("ov_ipc_server_send_notification", _i32, _srv,
                                       _P(_Message), _P(_u8))
_ov_ipc_server_connected_peers = _fn("ov_ipc_server_connected_peers", _i32, _srv, _P(_Peer),
                                     _size, _P(_size))
_ov_ipc_server_disconnect_peer = _fn("ov_ipc_server_disconnect_peer", _i32, _srv, _u16)
_ov_ipc_server_stop = _fn("ov_ipc_server_stop", _i32, _srv)
_ov_ipc_server_destroy = _fn("ov_ipc_server_destroy", None, _srv)
_ov_ipc_client_create = _fn("ov_ipc_client_create", _i32, _i32, _u16, _P(_IpcCallbacks),
                            _P(_c.c_void_p))
_ov_ipc_client_port = _fn("ov_ipc_client_port", _i32, _srv, _P(_u16))
_ov_ipc_client_connect = _fn("ov_ipc_client_connect", _i32, _srv, _i32, _i32, _u32, _u16)
_ov_ipc_client_is_connected = _fn("ov_ipc_client_is_connected", _i32, _srv, _P(_i32))
_ov_ipc_client_send_request = _fn("ov_ipc_client_send_request", _i32, _srv, _P(_Message))
_ov_ipc_client_request_and_wait = _fn("ov_ipc_client_request_and_wait", _i32, _srv,
                                      _P(_Message), _u32, _bytes_p, _size, _P(_size), _P(_i32))
_ov_ipc_client_send_response = _fn("ov_ipc_client_send_response", _i32, _srv, _P(_Message))
_ov_ipc_client_stop = _fn("ov_ipc_client_stop", _i32, _srv)
_ov_ipc_client_destroy = _fn("ov_ipc_client_destroy", None, _srv)
_ov_vpn_reader_create = _fn("ov_vpn_reader_create", _i32, _P(_c.c_void_p))
_ov_vpn_reader_read = _fn("ov_vpn_reader_read", _i32, _srv, _bytes_p, _size, _P(_size))
_ov_vpn_reader_observe = _fn("ov_vpn_reader_observe", _i32, _srv, _CHANGE, _c.c_void_p)
_ov_vpn_reader_destroy = _fn("ov_vpn_reader_destroy", None, _srv)
_ov_vpn_writer_create = _fn("ov_vpn_writer_create", _i32, _P(_c.c_void_p))
_ov_vpn_writer_publish = _fn("ov_vpn_writer_publish", _i32, _srv, _c.c_char_p, _size)
_ov_vpn_writer_destroy = _fn("ov_vpn_writer_destroy", None, _srv)
_ov_netmon_observe = _fn("ov_netmon_observe", _i32, _P(_NetmonCallbacks), _P(_c.c_void_p))
_ov_netmon_unobserve = _fn("ov_netmon_unobserve", None, _srv)
_ov_netmon_stop = _fn("ov_netmon_stop", _i32)


class OvError(Exception):
    """A failed call: `status` is the library's code, `name` its name."""

    def __init__(self, status, call):
        self.status = status
        self.name = status_name(status) or "unknown status"
        super().__init__(f"{call}: {self.name} ({status})")


def _check(status, call):
    if status != OV_S_OK:
        raise OvError(status, call)


def version():
    return _ov_version().decode()


def status_name(code):
    name = _ov_status_name(code)
    return name.decode() if name not in (None, b"OV_UNKNOWN_STATUS") else None


def log_init(source_name, category=0, event_id=0):
    _check(_ov_log_init(source_name.encode(), category, event_id), "ov_log_init")


def log(level, message, function=None):
    _check(_ov_log(level, function.encode() if function else None, message.encode()), "ov_log")


def _into_buffer(call, name, text=False, first=4096):
    """Calls `call(buf, cap, len_ptr)`, growing the buffer once to the size it reports."""
    size = first
    for _ in range(2):
        buf = _c.create_string_buffer(size)
        length = _size(0)
        status = call(buf, size, _c.byref(length))
        if status == OV_E_BUFFER_TOO_SMALL:
            size = length.value + (1 if text else 0)
            continue
        _check(status, name)
        return buf.raw[:length.value]
    raise OvError(OV_E_BUFFER_TOO_SMALL, name)


def _lzs(fn, name, data):
    data = bytes(data)
    return _into_buffer(
        lambda buf, cap, n: fn(data, len(data), _c.cast(buf, _bytes_p), cap, n), name)


def lzs_compress(data):
    return _lzs(_ov_lzs_compress, "ov_lzs_compress", data)


def lzs_decompress(stream):
    return _lzs(_ov_lzs_decompress, "ov_lzs_decompress", stream)


def sha256_buffer(data):
    data = bytes(data)
    digest = (_u8 * 32)()
    _check(_ov_sha256_buffer(data, len(data), digest), "ov_sha256_buffer")
    return bytes(digest)


def sha256_file(path, pid=0):
    digest = (_u8 * 32)()
    _check(_ov_sha256_file(os.fsencode(path), pid, digest), "ov_sha256_file")
    return bytes(digest)


def device_id():
    return _into_buffer(lambda buf, cap, n: _ov_device_id(buf, cap, n), "ov_device_id",
                        text=True, first=41).decode()


def os_version():
    info = _OsVersion(struct_size=_c.sizeof(_OsVersion))
    _check(_ov_os_version(_c.byref(info)), "ov_os_version")
    return {"platform": info.platform, "major": info.major_version,
            "minor": info.minor_version, "build": info.build_number,
            "platform_name": info.platform_name.decode(),
            "version_text": info.version_text.decode(),
            "edition_text": info.edition_text.decode()}


def runtime_register(provider_type, port):
    _check(_ov_runtime_register(provider_type, port), "ov_runtime_register")


def runtime_find(provider_type):
    """The provider's port, or None when the service knows no provider of that kind."""
    port = _u16(0)
    status = _ov_runtime_find(provider_type, _c.byref(port))
    if status == OV_E_NOT_FOUND:
        return None
    _check(status, "ov_runtime_find")
    return port.value


def runtime_stop():
    _check(_ov_runtime_stop(), "ov_runtime_stop")


def _message(kind, message_id, payload=b"", notify_mask=0):
    payload = bytes(payload)
    buf = (_u8 * max(len(payload), 1)).from_buffer_copy(payload.ljust(1, b"\0"))
    # The buffer is kept on the structure so that it lives as long as the message.
    m = _Message(kind, message_id, notify_mask, _c.cast(buf, _bytes_p), len(payload))
    m._keep = buf
    return m


class _IpcObject:
    """What server and client share: the callbacks, kept alive as long as the handle."""

    def __init__(self, on_peer_state, on_message, on_ack):
        def peer_state(_ctx, identity, peer_id, state):
            if on_peer_state:
                on_peer_state(identity, peer_id, state)

        def message(_ctx, m, identity, peer_id):
            if on_message:
                msg = m.contents
                data = _c.string_at(msg.payload, msg.payload_len) if msg.payload_len else b""
                on_message(msg.type, msg.message_id, data, msg.notify_mask, identity, peer_id)

        def ack(_ctx, message_id):
            if on_ack:
                on_ack(message_id)

        self._callbacks = _IpcCallbacks(_c.sizeof(_IpcCallbacks), _PEER_STATE(peer_state),
                                        _MESSAGE(message), _ACK(ack), None)
        self._handle = _c.c_void_p()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


class IpcServer(_IpcObject):
    """on_message(type, message_id, payload, notify_mask, identity, peer_id) and
    on_peer_state(identity, peer_id, state) run on the server's receiver thread."""

    def __init__(self, identity, port=PORT_DEFAULT, on_peer_state=None, on_message=None,
                 on_ack=None):
        super().__init__(on_peer_state, on_message, on_ack)
        _check(_ov_ipc_server_create(identity, port, _c.byref(self._callbacks),
                                     _c.byref(self._handle)), "ov_ipc_server_create")

    @property
    def port(self):
        port = _u16(0)
        _check(_ov_ipc_server_port(self._handle, _c.byref(port)), "ov_ipc_server_port")
        return port.value

    def start(self, allowed, keepalive_seconds=0):
        """allowed: (identity, allow_many) pairs."""
        rules = (_PeerRule * max(len(allowed), 1))(*[_PeerRule(i, int(m)) for i, m in allowed])
        _check(_ov_ipc_server_start(self._handle, rules, len(allowed), keepalive_seconds),
               "ov_ipc_server_start")

    def send_request(self, message_id, payload, peer_id):
        m = _message(MSG_REQUEST, message_id, payload)
        _check(_ov_ipc_server_send_request(self._handle, _c.byref(m), peer_id),
               "ov_ipc_server_send_request")

    def send_response(self, message_id, payload, peer_id):
        m = _message(MSG_RESPONSE, message_id, payload)
        _check(_ov_ipc_server_send_response(self._handle, _c.byref(m), peer_id),
               "ov_ipc_server_send_response")

    def send_notification(self, message_id, payload, notify_mask):
        m = _message(MSG_NOTIFICATION, message_id, payload, notify_mask)
        sent = _u8(0)
        _check(_ov_ipc_server_send_notification(self._handle, _c.byref(m), _c.byref(sent)),
               "ov_ipc_server_send_notification")
        return sent.value

    def connected_peers(self):
        count = _size(0)
        status = _ov_ipc_server_connected_peers(self._handle, None, 0, _c.byref(count))
        while status == OV_E_BUFFER_TOO_SMALL:
            peers = (_Peer * count.value)()
            status = _ov_ipc_server_connected_peers(self._handle, peers, count.value,
                                                    _c.byref(count))
            if status == OV_S_OK:
                return [(p.identity, p.peer_id) for p in peers[:count.value]]
        _check(status, "ov_ipc_server_connected_peers")
        return []

    def disconnect_peer(self, peer_id):
        _check(_ov_ipc_server_disconnect_peer(self._handle, peer_id),
               "ov_ipc_server_disconnect_peer")

    def stop(self):
        _check(_ov_ipc_server_stop(self._handle), "ov_ipc_server_stop")

    def close(self):
        if self._handle:
            _ov_ipc_server_destroy(self._handle)
            self._handle = _c.c_void_p()


class IpcClient(_IpcObject):
    """Callbacks as IpcServer's, on the client's receiver thread."""

    def __init__(self, identity, port=PORT_DEFAULT, on_peer_state=None, on_message=None,
                 on_ack=None):
        super().__init__(on_peer_state, on_message, on_ack)
        _check(_ov_ipc_client_create(identity, port, _c.byref(self._callbacks),
                                     _c.byref(self._handle)), "ov_ipc_client_create")

    @property
    def port(self):
        port = _u16(0)
        _check(_ov_ipc_client_port(self._handle, _c.byref(port)), "ov_ipc_client_port")
        return port.value

    def connect(self, server_identity, notify_mask=-1, keepalive_seconds=0, server_port=0):
        _check(_ov_ipc_client_connect(self._handle, server_identity, notify_mask,
                                      keepalive_seconds, server_port), "ov_ipc_client_connect")

    @property
    def connected(self):
        up = _i32(0)
        _check(_ov_ipc_client_is_connected(self._handle, _c.byref(up)),
               "ov_ipc_client_is_connected")
        return up.value != 0

    def send_request(self, message_id, payload):
        m = _message(MSG_REQUEST, message_id, payload)
        _check(_ov_ipc_client_send_request(self._handle, _c.byref(m)),
               "ov_ipc_client_send_request")

    def request(self, message_id, payload, timeout_seconds=10, capacity=65536):
        """Sends a request and returns the response's payload."""
        m = _message(MSG_REQUEST, message_id, payload)
        buf = (_u8 * capacity)()
        length = _size(0)
        kind = _i32(0)
        _check(_ov_ipc_client_request_and_wait(self._handle, _c.byref(m), timeout_seconds, buf,
                                               capacity, _c.byref(length), _c.byref(kind)),
               "ov_ipc_client_request_and_wait")
        return bytes(buf[:length.value])

    def send_response(self, message_id, payload):
        m = _message(MSG_RESPONSE, message_id, payload)
        _check(_ov_ipc_client_send_response(self._handle, _c.byref(m)),
               "ov_ipc_client_send_response")

    def stop(self):
        _check(_ov_ipc_client_stop(self._handle), "ov_ipc_client_stop")

    def close(self):
        if self._handle:
            _ov_ipc_client_destroy(self._handle)
            self._handle = _c.c_void_p()


class VpnReader:
    """Follows the shared VPN state; on_change() runs on the reader's thread."""

    def __init__(self):
        self._handle = _c.c_void_p()
        self._observer = None
        _check(_ov_vpn_reader_create(_c.byref(self._handle)), "ov_vpn_reader_create")

    def read(self):
        buf = (_u8 * VPN_STATE_SIZE)()
        length = _size(0)
        _check(_ov_vpn_reader_read(self._handle, buf, VPN_STATE_SIZE, _c.byref(length)),
               "ov_vpn_reader_read")
        return bytes(buf[:length.value])

    def observe(self, on_change):
        observer = _CHANGE(lambda _ctx: on_change())
        _check(_ov_vpn_reader_observe(self._handle, observer, None), "ov_vpn_reader_observe")
        self._observer = observer

    def close(self):
        if self._handle:
            _ov_vpn_reader_destroy(self._handle)
            self._handle = _c.c_void_p()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


class VpnWriter:
    def __init__(self):
        self._handle = _c.c_void_p()
        _check(_ov_vpn_writer_create(_c.byref(self._handle)), "ov_vpn_writer_create")

    def publish(self, state):
        state = bytes(state)
        _check(_ov_vpn_writer_publish(self._handle, state, len(state)), "ov_vpn_writer_publish")

    def close(self):
        if self._handle:
            _ov_vpn_writer_destroy(self._handle)
            self._handle = _c.c_void_p()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


class NetworkObserver:
    """on_interface_change(change) and on_network_state(state) on the monitor's threads."""

    def __init__(self, on_interface_change=None, on_network_state=None):
        def interface(_ctx, change):
            if on_interface_change:
                on_interface_change(change)

        def state(_ctx, value):
            if on_network_state:
                on_network_state(value)

        self._callbacks = _NetmonCallbacks(_c.sizeof(_NetmonCallbacks), _INT_EVENT(interface),
                                           _INT_EVENT(state), None)
        self._handle = _c.c_void_p()
        _check(_ov_netmon_observe(_c.byref(self._callbacks), _c.byref(self._handle)),
               "ov_netmon_observe")

    def close(self):
        if self._handle:
            _ov_netmon_unobserve(self._handle)
            self._handle = _c.c_void_p()


def netmon_stop():
    _check(_ov_netmon_stop(), "ov_netmon_stop")
