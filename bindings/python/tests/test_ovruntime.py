"""The Python binding against the built library (OVRUNTIME_LIBRARY), with a runtime service
whose port OVRUNTIME_SERVICE_PORT gives and an object namespace of its own."""

import hashlib
import os
import struct
import threading

import pytest

import ovruntime as ov

BOUND = 60  # seconds; a bound only, for loaded machines


def test_version_and_status_names():
    assert ov.version()[0].isdigit()
    assert ov.status_name(ov.OV_E_TIMEOUT) == "OV_E_TIMEOUT"
    assert ov.status_name(1) == "OV_UNKNOWN_STATUS"


@pytest.mark.parametrize("plain, stream", [
    (b"", bytes([0xC0, 0x00])),
    (b"A", bytes([0x20, 0xE0, 0x00])),
    (b"abcabcabc", bytes([0x30, 0x98, 0x8C, 0x78, 0x3D, 0xC0, 0x00])),
    (b"a" * 40, bytes([0x30, 0xE0, 0x7F, 0xFC, 0x70, 0x00])),
])
def test_lzs_reference_streams(plain, stream):
    assert ov.lzs_compress(plain) == stream
    assert ov.lzs_decompress(stream) == plain


def test_lzs_errors_name_the_status():
    with pytest.raises(ov.OvError) as failed:
        ov.lzs_decompress(bytes([0x20, 0xE0, 0x00, 0x00]))  # a byte after the end marker
    assert failed.value.status == ov.OV_E_FAIL and failed.value.name == "OV_E_FAIL"
    # A stream over the codec's 4096 bytes is refused, however large the buffer.
    with pytest.raises(ov.OvError) as failed:
        ov.lzs_compress(os.urandom(8192))
    assert failed.value.status == ov.OV_E_FAIL


def test_sha256_of_buffers_and_files(tmp_path):
    for data in (b"", b"abc", os.urandom(100000)):
        assert ov.sha256_buffer(data) == hashlib.sha256(data).digest()
    path = tmp_path / "d\u00e9j\u00e0 vu.bin"  # a name outside ASCII reaches the file
    path.write_bytes(b"abc")
    assert ov.sha256_file(str(path)) == hashlib.sha256(b"abc").digest()
    with pytest.raises(ov.OvError) as failed:
        ov.sha256_file(str(tmp_path / "missing"))
    assert failed.value.name == "OV_E_FILE_NOT_FOUND"


def test_device_and_system():
    udid = ov.device_id()
    assert len(udid) == 40 and set(udid) <= set("0123456789abcdef")
    info = ov.os_version()
    assert info["platform"] == 0 and info["version_text"] == "Unknown"


def test_logger_takes_messages_as_data():
    ov.log_init("capi-python")
    ov.log(ov.LOG_INFO, "100% %s %n", function="test")
    with pytest.raises(ov.OvError):
        ov.log(7, "no such level")


def test_ipc_round_trip_with_callbacks():
    connected = threading.Event()
    notified = []
    got_note = threading.Event()
    server = None

    def on_message(kind, message_id, payload, mask, identity, peer_id):
        if kind == ov.MSG_REQUEST:
            server.send_response(message_id, payload.upper(), peer_id)

    def on_client_message(kind, message_id, payload, mask, identity, peer_id):
        if kind == ov.MSG_NOTIFICATION:
            notified.append((payload, mask))
            got_note.set()

    def on_state(identity, peer_id, state):
        if state == ov.CONNECTED:
            connected.set()

    with ov.IpcServer(61, port=0, on_message=on_message) as server, \
            ov.IpcClient(62, on_peer_state=on_state, on_message=on_client_message) as client:
        server.start([(62, True)])
        # A mask with its top bit set, as a mask is written (unsigned).
        client.connect(61, notify_mask=0x80000004, server_port=server.port)
        assert connected.wait(BOUND) and client.connected
        assert client.request(9001, b"ping") == b"PING"
        assert [identity for identity, _ in server.connected_peers()] == [62]
        assert server.send_notification(9002, b"note", 0x80000000) == 1
        assert got_note.wait(BOUND) and notified == [(b"note", 0x80000000)]
        with pytest.raises(ov.OvError) as failed:
            client.request(9003, b"too long an answer", capacity=4)
        assert failed.value.status == ov.OV_E_BUFFER_TOO_SMALL
        client.stop()
        server.stop()


def test_runtime_register_and_find():
    ov.runtime_register(55, 40055)
    assert ov.runtime_find(55) == 40055
    assert ov.runtime_find(56) is None
    ov.runtime_stop()


def test_vpn_state_publish_and_read():
    changed = threading.Event()
    with ov.VpnWriter() as writer, ov.VpnReader() as reader:
        assert struct.unpack_from("<I", reader.read())[0] == 1  # the initial record
        reader.observe(changed.set)
        record = bytearray(ov.VPN_STATE_SIZE)
        struct.pack_into("<I", record, 0, 0xCAFE)
        # The change event is a pulse: publish until the reader's thread has seen one.
        for _ in range(int(BOUND / 0.1)):
            writer.publish(record)
            if changed.wait(0.1):
                break
        assert changed.is_set()
        assert struct.unpack_from("<I", reader.read())[0] == 0xCAFE
        with pytest.raises(ov.OvError) as failed:
            writer.publish(b"short")
        assert failed.value.status == ov.OV_E_INVALID_PARAMETER
