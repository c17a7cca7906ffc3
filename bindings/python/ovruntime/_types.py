"""The C interface's structures and callback types, as ovruntime.h declares them."""

from __future__ import annotations

import ctypes

_c = ctypes
_i32, _u8, _u16, _u32 = _c.c_int32, _c.c_uint8, _c.c_uint16, _c.c_uint32
BytesP = _c.POINTER(_u8)

# Callbacks are declared with the platform's C convention (__cdecl on 32-bit Windows too).
PEER_STATE = _c.CFUNCTYPE(None, _c.c_void_p, _i32, _u16, _i32)


class Message(_c.Structure):
    _fields_ = [("type", _i32), ("message_id", _u32), ("notify_mask", _u32),
                ("payload", BytesP), ("payload_len", _u32)]


MESSAGE = _c.CFUNCTYPE(None, _c.c_void_p, _c.POINTER(Message), _i32, _u16)
ACK = _c.CFUNCTYPE(None, _c.c_void_p, _u32)
CHANGE = _c.CFUNCTYPE(None, _c.c_void_p)
INT_EVENT = _c.CFUNCTYPE(None, _c.c_void_p, _i32)


class IpcCallbacks(_c.Structure):
    _fields_ = [("struct_size", _u32), ("on_peer_state", PEER_STATE), ("on_message", MESSAGE),
                ("on_ack", ACK), ("context", _c.c_void_p)]


class PeerRule(_c.Structure):
    _fields_ = [("identity", _i32), ("allow_many", _i32)]


class Peer(_c.Structure):
    _fields_ = [("identity", _i32), ("peer_id", _u16)]


class NetmonCallbacks(_c.Structure):
    _fields_ = [("struct_size", _u32), ("on_interface_change", INT_EVENT),
                ("on_network_state", INT_EVENT), ("context", _c.c_void_p)]


class OsVersion(_c.Structure):
    _fields_ = [("struct_size", _u32), ("platform", _u32), ("major_version", _u32),
                ("minor_version", _u32), ("build_number", _u32),
                ("platform_name", _c.c_char * 256), ("version_text", _c.c_char * 1024),
                ("edition_text", _c.c_char * 512)]


def sized(struct_type: type[_c.Structure], *values: object) -> _c.Structure:
    """A structure that may grow, its first field (struct_size) set to the size this binding
    knows, so the library reads and writes only that much of it."""
    return struct_type(_c.sizeof(struct_type), *values)
