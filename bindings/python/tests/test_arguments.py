"""Arguments are checked as Python checks its own, before the library sees them: ctypes alone
cuts an integer to its C type's low bits and a text at its first NUL."""

import pytest

import ovruntime as ov


@pytest.fixture
def client():
    with ov.IpcClient(62) as c:
        yield c


@pytest.fixture
def existing(tmp_path):
    path = tmp_path / "a"
    path.write_bytes(b"abc")
    return str(path)


@pytest.mark.parametrize("call, error", [
    # A NUL would end the text where the library reads it: the path names the file before it.
    (lambda f, c: ov.sha256_file(f + "\0.other"), ValueError),
    (lambda f, c: ov.sha256_file(f.encode() + b"\0"), ValueError),
    (lambda f, c: ov.log(ov.LOG_INFO, "before\0after"), ValueError),
    (lambda f, c: ov.log(ov.LOG_INFO, "message", function="f\0"), ValueError),
    (lambda f, c: ov.log_init("source\0"), ValueError),
    # Integers outside their C type, which ctypes would take modulo its width.
    (lambda f, c: ov.runtime_register(9, 70000), OverflowError),       # port 4464
    (lambda f, c: ov.runtime_register(2**32 + 9, 40000), OverflowError),  # type 9
    (lambda f, c: ov.runtime_find(-1), OverflowError),
    (lambda f, c: ov.status_name(2**40), OverflowError),               # OV_S_OK
    (lambda f, c: ov.status_text(-2**31 - 1), OverflowError),
    (lambda f, c: ov.sha256_file(f, pid=2**32), OverflowError),
    (lambda f, c: ov.log_init("source", category=65536), OverflowError),
    (lambda f, c: ov.IpcServer(61, port=70000), OverflowError),
    (lambda f, c: ov.IpcServer(2**31, port=0), OverflowError),
    (lambda f, c: c.connect(61, server_port=-1), OverflowError),
    (lambda f, c: c.connect(61, notify_mask=2**32), OverflowError),
    (lambda f, c: c.send_request(2**32, b""), OverflowError),
    (lambda f, c: c.request(1, b"", timeout_seconds=-1), OverflowError),
    # Values of the wrong kind: bytes(5) would be five zero bytes, a float would be cut.
    (lambda f, c: ov.lzs_compress(5), TypeError),
    (lambda f, c: ov.sha256_buffer("abc"), TypeError),
    (lambda f, c: ov.runtime_register(9, 40000.5), TypeError),
    (lambda f, c: c.send_request(1, 7), TypeError),
])
def test_bad_arguments_are_refused_before_the_call(call, error, existing, client):
    with pytest.raises(error):
        call(existing, client)


def test_refused_arguments_leave_the_object_usable(client, existing):
    with pytest.raises(OverflowError):
        client.connect(61, server_port=70000)
    assert client.port > 0 and not client.connected
    assert ov.sha256_file(existing) == ov.sha256_buffer(b"abc")

