#!/usr/bin/env python3
"""Runs one program of the host system for a test, and ties the program's life to the test's.

Usage: host_runner.py HOST PORT TOKEN

The test listens on HOST:PORT (a loopback address) and starts this runner. The runner connects
back, says who it is, reads what to run, starts it, and passes its standard output on as it
comes; then it says when the output ended and how the program ended. When the test closes the
connection, or only its sending side, the program is killed together with everything it started
(its process group), and the runner ends: a test that ends, however it ends, leaves nothing
running. A test under Wine cannot watch a program of the host system itself (Wine starts it, but
gives no handle, no exit code and no pipes); it gets the program through this runner, and tests
on Linux use the same way (tests/support/host_process.h).

The connection: the runner first sends the line "brinkmoor-host-runner 1 TOKEN". Everything after
it, both ways, is frames: one letter, the length of the payload as 4 bytes (big-endian), the
payload.
  test -> runner  R  what to run: NUL-separated fields: the working folder (empty: the runner's
                     own), "1" to take standard error with standard output or "0" to leave it on
                     the runner's, the number of arguments, the arguments (the program first:
                     a path, or a name looked up on the PATH of the program's environment), the
                     number of environment entries, the entries ("NAME=value" adds or replaces,
                     "NAME=" or "-NAME" removes, as the runner's environment is merged)
  runner -> test  S  started; the payload is the process id
                  F  not started; the payload says why
                  O  output bytes
                  E  the output ended
                  X  the program ended: its exit code, or 128 + the signal that ended it
"""
import ctypes
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading

HELLO = b"brinkmoor-host-runner 1 "
# How long the runner waits for what it needs before it gives up: the connection, the request.
CONNECT_TIMEOUT_S = 10
REQUEST_TIMEOUT_S = 10
# After the kill, how long the runner waits for the program's end and its last output.
DRAIN_TIMEOUT_S = 10
# A request is a command line and an environment: far below this.
MAX_REQUEST_BYTES = 1 << 20


class Link:
    """The sending side of the connection, shared by the threads that report."""

    def __init__(self, sock):
        self._sock = sock
        self._lock = threading.Lock()
        self._broken = False

    def send(self, kind, payload=b""):
        with self._lock:
            if self._broken:
                return
            try:
                self._sock.sendall(kind + struct.pack(">I", len(payload)) + payload)
            except OSError:
                self._broken = True


def receive_exactly(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise EOFError("the test closed the connection")
        data += chunk
    return data


def read_request(sock):
    sock.settimeout(REQUEST_TIMEOUT_S)
    head = receive_exactly(sock, 5)
    kind, length = head[:1], struct.unpack(">I", head[1:])[0]
    if kind != b"R" or length > MAX_REQUEST_BYTES:
        raise ValueError("not a request")
    fields = receive_exactly(sock, length).split(b"\0")
    sock.settimeout(None)
    folder, capture = fields[0], fields[1] == b"1"
    argc = int(fields[2])
    argv = fields[3:3 + argc]
    envc = int(fields[3 + argc])
    env = fields[4 + argc:4 + argc + envc]
    if len(argv) != argc or len(env) != envc or argc == 0:
        raise ValueError("a request cut short")
    return folder, capture, argv, env


def merged_environment(extra):
    env = dict(os.environb)
    for entry in extra:
        if entry.startswith(b"-"):
            env.pop(entry[1:], None)
            continue
        name, eq, value = entry.partition(b"=")
        if not eq or not value:
            env.pop(name, None)
            continue
        env[name] = value
    return env


def die_with_runner():
    """Runs in the child before the program: should the runner itself be killed, the kernel
    kills the program too (Linux's parent-death signal)."""
    if sys.platform.startswith("linux"):
        try:
            ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
        except (OSError, AttributeError):
            pass


def kill_group(pid):
    try:
        os.killpg(pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: host_runner.py HOST PORT TOKEN")
    host, port, token = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    sock = socket.create_connection((host, port), timeout=CONNECT_TIMEOUT_S)
    sock.sendall(HELLO + token.encode() + b"\n")
    link = Link(sock)
    try:
        folder, capture, argv, extra = read_request(sock)
    except (OSError, EOFError, ValueError):
        sock.close()
        return
    env = merged_environment(extra)
    program = argv[0]
    if b"/" not in program:
        found = shutil.which(os.fsdecode(program), path=os.fsdecode(env.get(b"PATH", b"")))
        if found is None:
            link.send(b"F", program + b": not found on the PATH")
            sock.close()
            return
        program = os.fsencode(found)
    try:
        proc = subprocess.Popen(
            argv, executable=program, cwd=folder or None, env=env, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT if capture else None,
            start_new_session=True, preexec_fn=die_with_runner)
    except (OSError, ValueError, subprocess.SubprocessError) as error:
        link.send(b"F", os.fsencode(argv[0]) + b": " + str(error).encode())
        sock.close()
        return
    link.send(b"S", str(proc.pid).encode())

    def pump():
        fd = proc.stdout.fileno()
        while True:
            try:
                data = os.read(fd, 65536)
            except OSError:
                data = b""
            if not data:
                break
            link.send(b"O", data)
        link.send(b"E")

    def ended():
        code = proc.wait()
        link.send(b"X", str(code if code >= 0 else 128 - code).encode())

    def test_gone():
        try:
            while sock.recv(4096):
                pass
        except OSError:
            pass
        closed.set()

    closed = threading.Event()
    threads = [threading.Thread(target=f, daemon=True) for f in (pump, ended)]
    for thread in threads:
        thread.start()
    threading.Thread(target=test_gone, daemon=True).start()
    closed.wait()
    kill_group(proc.pid)
    # The end and the last output go out before the connection closes: a test that killed the
    # program waits for them, and then knows it is gone.
    for thread in reversed(threads):
        thread.join(DRAIN_TIMEOUT_S)
    sock.close()


if __name__ == "__main__":
    main()
