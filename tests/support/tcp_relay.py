#!/usr/bin/env python3
"""A recording TCP relay for the tests: what a listener on the network between the program and
its server would see.

Usage: tcp_relay.py TARGET_HOST RECORD_FILE PORT [PORT...]
Listens on the address in the environment variable BRINKMOOR_TEST_HOST (127.0.0.1 without it)
on each PORT, and passes every connection on to the same port of TARGET_HOST, byte for byte in
both directions. Every byte either way is appended to RECORD_FILE as it passes. Listening on
the server's own port numbers lets an FTP client follow the server's passive replies (which name
only a port) through the relay, TLS or not. Prints "PORT <first PORT>" once it listens; when it
cannot it prints "ERROR <errno name> <reason>" and ends with status 1. Then "CONNECT <port>" for
every connection passed on.
"""
import asyncio
import errno
import os
import sys


def emit(line):
    print(line, flush=True)


class Recorder:
    def __init__(self, path):
        self._file = open(path, "ab", buffering=0)

    def write(self, data):
        self._file.write(data)


async def pump(reader, writer, recorder):
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            recorder.write(data)
            writer.write(data)
            await writer.drain()
    except (ConnectionError, OSError):
        pass
    finally:
        try:
            writer.close()
        except OSError:
            pass


def relay(target, port, recorder):
    async def passed_on(client_reader, client_writer):
        emit("CONNECT %d" % port)
        try:
            server_reader, server_writer = await asyncio.open_connection(target, port)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pump(client_reader, server_writer, recorder),
                             pump(server_reader, client_writer, recorder))

    return passed_on


async def main():
    if len(sys.argv) < 4:
        sys.exit("usage: tcp_relay.py TARGET_HOST RECORD_FILE PORT [PORT...]")
    target, record = sys.argv[1], sys.argv[2]
    ports = [int(p) for p in sys.argv[3:]]
    host = os.environ.get("BRINKMOOR_TEST_HOST", "127.0.0.1")
    recorder = Recorder(record)
    servers = []
    for port in ports:
        try:
            servers.append(await asyncio.start_server(relay(target, port, recorder), host, port,
                                                      reuse_address=True))
        except OSError as e:
            emit("ERROR %s cannot listen on %s:%d: %s"
                 % (errno.errorcode.get(e.errno, "OSERROR"), host, port, e.strerror or e))
            sys.exit(1)
    emit("PORT %d" % ports[0])
    await asyncio.Event().wait()


if __name__ == "__main__":
    asyncio.run(main())
