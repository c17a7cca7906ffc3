"""The binding owns the library's objects: closed from their own callbacks, collected without
close(), left open at exit, closed while another thread uses them. What used to take the
interpreter down runs in a child interpreter, whose exit status shows it."""

import gc
import os
import shutil
import threading

import pytest

import ovruntime as ov

BOUND = 60

# Shared by the children: a connected server (61) and client (62) on a port the system picks.
CONNECT = """
import gc, os, threading, time
import ovruntime as ov
BOUND = 60
def connected_pair(server_message=None, client_state=None, client_message=None):
    up = threading.Event()
    def state(identity, peer_id, s):
        if s == ov.CONNECTED:
            up.set()
        if client_state:
            client_state(identity, peer_id, s)
    server = ov.IpcServer(61, port=0, on_message=server_message)
    server.start([(62, True)])
    client = ov.IpcClient(62, on_peer_state=state, on_message=client_message)
    client.connect(61, server_port=server.port)
    assert up.wait(BOUND), "no connection"
    return server, client
def until(predicate, what):
    deadline = time.monotonic() + BOUND
    while not predicate():
        assert time.monotonic() < deadline, what
        time.sleep(0.02)
def port_free(port):
    try:
        ov.IpcServer(61, port=port).close()
        return True
    except ov.OvError as e:
        assert e.name == "OV_E_PORT_IN_USE", e
        return False
"""

CLOSE_IN_OWN_CALLBACK = {
    "server in on_message": """
        done = threading.Event()
        holder = {}
        def on_message(*_):
            holder["server"].close()
            done.set()
        server, client = connected_pair(server_message=on_message)
        holder["server"] = server
        port = server.port
        client.send_request(1, b"close yourself")
        assert done.wait(BOUND) and server.closed
        try:
            server.port
        except ValueError:
            pass
        else:
            raise SystemExit("a closed server answered")
        until(lambda: port_free(port), "the closed server kept its port")
        client.close()
    """,
    "client in on_peer_state": """
        done = threading.Event()
        holder = {}
        def state(identity, peer_id, s):
            if s == ov.CONNECTED:
                holder["client"].close()
                done.set()
        up = threading.Event()
        server = ov.IpcServer(61, port=0, on_peer_state=lambda i, p, s: s == ov.CONNECTED
                              and up.set())
        server.start([(62, True)])
        holder["client"] = client = ov.IpcClient(62, on_peer_state=state)
        client.connect(61, server_port=server.port)
        assert done.wait(BOUND) and up.wait(BOUND) and client.closed
        # The client's destroy ends its link: the server sees it go.
        until(lambda: server.connected_peers() == [], "the closed client stayed connected")
        server.close()
    """,
    "client in on_message": """
        done = threading.Event()
        holder = {}
        def on_message(*_):
            holder["client"].close()
            holder["client"].close()  # a second close changes nothing
            done.set()
        server, client = connected_pair(client_message=on_message)
        holder["client"] = client
        server.send_notification(1, b"close yourself", -1)
        assert done.wait(BOUND)
        until(lambda: server.connected_peers() == [], "the closed client stayed connected")
        server.close()
    """,
    "server collected in its own on_message": """
        # The last reference goes on the server's receiver thread: its finalizer runs there.
        done = threading.Event()
        holder = {}
        def on_message(*_):
            holder.clear()
            gc.collect()
            done.set()
        server, client = connected_pair(server_message=on_message)
        port = server.port
        holder["server"] = server
        del server
        client.send_request(1, b"drop yourself")
        assert done.wait(BOUND)
        until(lambda: port_free(port), "the collected server kept its port")
        client.close()
    """,
    "vpn reader in on_change": """
        done = threading.Event()
        writer = ov.VpnWriter()
        reader = ov.VpnReader()
        def on_change():
            reader.close()
            done.set()
        reader.observe(on_change)
        record = bytearray(ov.VPN_STATE_SIZE)
        for n in range(int(BOUND / 0.05)):
            record[0] = n % 250 + 2
            writer.publish(record)
            if done.wait(0.05):
                break
        assert done.is_set() and reader.closed
        writer.close()
    """,
}


@pytest.mark.parametrize("scenario", CLOSE_IN_OWN_CALLBACK)
def test_close_from_the_objects_own_callback(child, scenario):
    from textwrap import dedent
    child(CONNECT + dedent(CLOSE_IN_OWN_CALLBACK[scenario]))


def test_collected_objects_release_their_c_objects(child):
    child(CONNECT + """
peer_messages = []
server, client = connected_pair(client_message=lambda *a: peer_messages.append(a))
del client
gc.collect()
# The collected client's C object is gone: the server sees its link end, and a notification
# sent its way reaches no freed code.
until(lambda: server.connected_peers() == [], "the collected client stayed connected")
server.send_notification(1, b"anyone?", -1)
port = server.port
del server
gc.collect()
assert port_free(port), "the collected server kept its port"

writer = ov.VpnWriter()
reader = ov.VpnReader()
reader.observe(lambda: None)
del reader
gc.collect()
for n in range(20):
    writer.publish(bytes([n + 2]) + bytes(ov.VPN_STATE_SIZE - 1))
    time.sleep(0.01)
# The shared objects go with their last user: the writer, collected too.
def shared_objects():
    return [f for f in os.listdir("/dev/shm") if f.startswith(os.environ["OVRUNTIME_NAMESPACE"])]
assert shared_objects()
del writer
gc.collect()
assert shared_objects() == [], shared_objects()
""", env={"OVRUNTIME_NAMESPACE": os.environ.get("OVRUNTIME_NAMESPACE", "") + "-collected"})


def test_objects_left_open_are_released_at_exit(child):
    child(CONNECT + """
notes = []
server, client = connected_pair(client_message=lambda *a: notes.append(a))
writer = ov.VpnWriter()
reader = ov.VpnReader()
reader.observe(lambda: notes.append("change"))
def traffic():
    # Callbacks keep arriving while the interpreter ends.
    while True:
        try:
            server.send_notification(1, b"x", -1)
            writer.publish(bytes([len(notes) % 250 + 2]) + bytes(ov.VPN_STATE_SIZE - 1))
        except ValueError:
            return  # closed by the exit
        time.sleep(0.005)
threading.Thread(target=traffic, daemon=True).start()
until(lambda: len(notes) > 5, "no traffic")
""")


def test_collected_server_frees_its_port():
    server = ov.IpcServer(61, port=0, on_message=lambda *a: None)
    port = server.port
    del server
    gc.collect()
    with ov.IpcServer(61, port=port) as again:
        assert again.port == port


def test_close_waits_for_a_call_under_way_on_another_thread():
    connected = threading.Event()
    failures = []
    with ov.IpcServer(63, port=0) as server:
        server.start([(64, False)])  # answers no request
        client = ov.IpcClient(64, on_peer_state=lambda i, p, s: s == ov.CONNECTED and
                              connected.set())
        client.connect(63, server_port=server.port)
        assert connected.wait(BOUND)

        def ask():
            try:
                client.request(1, b"", timeout_seconds=1)
            except ov.OvError as e:
                failures.append(e)

        asker = threading.Thread(target=ask)
        asker.start()
        while not client._owned._busy and asker.is_alive():
            pass  # the request holds the handle
        client.close()  # waits for the request, then destroys
        asker.join(BOUND)
        assert [type(e) for e in failures] == [ov.OvTimeoutError]
        assert client.closed


@pytest.mark.parametrize("make, use", [
    (lambda: ov.IpcServer(65, port=0), lambda o: o.port),
    (lambda: ov.IpcClient(66), lambda o: o.connected),
    (lambda: ov.VpnWriter(), lambda o: o.publish(bytes(ov.VPN_STATE_SIZE))),
    (lambda: ov.VpnReader(), lambda o: o.read()),
])
def test_every_object_is_a_context_manager_and_refuses_use_once_closed(make, use):
    with make() as obj:
        use(obj)
    assert obj.closed
    with pytest.raises(ValueError, match="closed"):
        use(obj)
    obj.close()  # again: nothing more


NETMON = """
import ctypes, gc, subprocess, threading, time
import ovruntime as ov
def ip(*args):
    subprocess.run(["ip", *args], check=True)
seen = threading.Event()
closed = threading.Event()
holder = {}
def close_yourself(change):
    holder["observer"].close()
    closed.set()
with ov.NetworkObserver():  # no callbacks: null entries, which the library skips
    pass
# Collected without close(): its C observer goes with it. Entry points of the same type made
# next take the memory of any that was freed, so a call the library still made into one
# would land here.
ov.NetworkObserver(on_interface_change=lambda change: None)
gc.collect()
freed_calls = []
reused = [ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32)(
    lambda context, value: freed_calls.append(value)) for _ in range(100)]
with ov.NetworkObserver(on_interface_change=lambda change: seen.set()) as kept:
    holder["observer"] = ov.NetworkObserver(on_interface_change=close_yourself)
    ip("link", "add", "ovpy0", "type", "veth", "peer", "name", "ovpy1")
    ip("addr", "add", "10.77.0.1/24", "dev", "ovpy0")
    ip("link", "set", "ovpy0", "up")
    ip("link", "set", "ovpy1", "up")
    assert seen.wait(60), "no interface change reported"
    assert closed.wait(60) and holder["observer"].closed
    time.sleep(0.2)  # what the monitor reports about the same change
assert freed_calls == [], f"the library called freed entry points: {freed_calls}"
ov.netmon_stop()
"""


def test_network_observers_collected_or_closed_in_their_callback(child):
    if os.geteuid() != 0 or not shutil.which("unshare"):
        pytest.skip("needs root and unshare for a network namespace of its own")
    child(NETMON, prefix=("unshare", "-n"))
