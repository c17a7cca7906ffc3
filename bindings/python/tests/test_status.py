"""Status codes and errors as the library gives them; the version; loading the library."""

import re
import threading

import pytest

import ovruntime as ov

BOUND = 60


def test_every_status_code_is_a_constant_from_the_library():
    codes = ov.status_codes()
    # The header's codes, the binding's four exception classes among them.
    assert {"OV_S_OK", "OV_E_FAIL", "OV_E_TIMEOUT", "OV_E_NOT_FOUND", "OV_E_BUFFER_TOO_SMALL",
            "OV_E_INVALID_STATE", "OV_E_PORT_IN_USE", "OV_E_PENDING"} <= set(codes)
    assert len(set(codes.values())) == len(codes)
    for name, number in codes.items():
        assert getattr(ov, name) == number
        assert ov.status_name(number) == name
        assert name in dir(ov)
    assert ov.OV_S_OK == 0
    with pytest.raises(AttributeError):
        ov.OV_E_NO_SUCH_CODE  # noqa: B018


def test_status_text_is_a_sentence_and_unknown_numbers_have_a_name():
    for number in ov.status_codes().values():
        text = ov.status_text(number)
        assert " " in text and text != ov.status_name(number), (number, text)
    assert ov.status_name(1) == "OV_UNKNOWN_STATUS"
    assert ov.status_text(1)


@pytest.mark.parametrize("name, cls", [
    ("OV_E_TIMEOUT", ov.OvTimeoutError),
    ("OV_E_NOT_FOUND", ov.OvNotFoundError),
    ("OV_E_BUFFER_TOO_SMALL", ov.OvBufferTooSmallError),
    ("OV_E_INVALID_STATE", ov.OvInvalidStateError),
    ("OV_E_FAIL", ov.OvError),
])
def test_errors_carry_the_call_and_the_status_text(name, cls):
    from ovruntime._status import error
    failure = error(getattr(ov, name), "ov_some_call")
    assert type(failure) is cls and isinstance(failure, ov.OvError)
    assert (failure.status, failure.name, failure.call) == (getattr(ov, name), name,
                                                            "ov_some_call")
    assert failure.text == ov.status_text(failure.status)
    assert str(failure).startswith(f"ov_some_call: {name} ({failure.status}): ")


def test_failed_calls_raise_the_subclass_of_their_status():
    ov.runtime_register(57, 40057)
    ov.runtime_stop()
    with pytest.raises(ov.OvInvalidStateError) as failed:
        ov.runtime_stop()  # stopped already
    assert failed.value.call == "ov_runtime_stop"

    connected = threading.Event()
    with ov.IpcServer(63, port=0) as server, \
            ov.IpcClient(64, on_peer_state=lambda i, p, s: s == ov.CONNECTED and
                         connected.set()) as client:
        server.start([(64, False)])  # a server that never answers a request
        client.connect(63, server_port=server.port)
        assert connected.wait(BOUND)
        with pytest.raises(ov.OvTimeoutError) as failed:
            client.request(1, b"anyone?", timeout_seconds=1)
        assert failed.value.call == "ov_ipc_client_request_and_wait"


def test_request_from_the_clients_own_callback_fails_at_once():
    outcome = []
    done = threading.Event()
    holder = {}

    def on_state(identity, peer_id, state):
        if state == ov.CONNECTED:
            try:
                # Its response would come through this very thread: no wait of 30 seconds.
                holder["client"].request(1, b"", timeout_seconds=30)
            except ov.OvError as e:
                outcome.append(e)
            done.set()

    with ov.IpcServer(67, port=0, on_message=lambda k, mid, p, m, i, peer: server.send_response(
            mid, p, peer)) as server, ov.IpcClient(68, on_peer_state=on_state) as client:
        holder["client"] = client
        server.start([(68, False)])
        client.connect(67, server_port=server.port)
        assert done.wait(BOUND)
        assert [type(e) for e in outcome] == [ov.OvInvalidStateError]
        assert outcome[0].call == "ov_ipc_client_request_and_wait"
        assert client.request(2, b"from outside") == b"from outside"


def test_version_is_the_projects():
    assert re.fullmatch(r"[0-9]+\.[0-9]+\.[0-9]+", ov.__version__)
    # This tree's binding over this tree's library.
    assert ov.version() == ov.__version__
    major, minor, patch = map(int, ov.__version__.split("."))
    assert ov.version_number() == major * 10000 + minor * 100 + patch


def test_library_is_loaded_on_first_use_and_its_absence_named(child):
    result = child("""
        import ovruntime as ov
        print(ov.__version__)  # no library needed for that
        for use in (ov.version, lambda: ov.OV_E_FAIL, lambda: ov.sha256_buffer(b"")):
            try:
                use()
            except ImportError as e:
                print("ImportError:", e)
            else:
                raise SystemExit("no ImportError")
    """, env={"OVRUNTIME_LIBRARY": "/nonexistent/libovruntime.so.1"})
    lines = result.stdout.splitlines()
    assert lines[0] == ov.__version__
    assert len(lines) == 4
    assert all("OVRUNTIME_LIBRARY='/nonexistent/libovruntime.so.1'" in line
               for line in lines[1:])
