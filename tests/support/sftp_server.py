#!/usr/bin/env python3
"""Loopback SFTP server for the tests (asyncssh's SSH server and its SFTP server).

Usage: sftp_server.py HOME USER PASSWORD HOST_KEY [MODE]
Listens on the address in the environment variable BRINKMOOR_TEST_HOST (127.0.0.1 without it),
on a free port unless BRINKMOOR_TEST_PORT names one. HOST_KEY is an OpenSSH private key file,
the server's host key, or several joined by commas: a server holds one key of each type (Ed25519,
ECDSA, RSA) and shows the one whose type the client asks for first.
One account, USER with PASSWORD (password login only, no keys), whose files are HOME: the SFTP
root and the folder it starts in. Prints "PORT <n>" once it listens; when it cannot (or
asyncssh is missing) it prints "ERROR <errno name> <reason>" and ends with status 1. Once
listening, one line for each of these events, as ftp_server.py prints them:
  CONNECT            a connection was accepted
  LOGIN <user>       a login was accepted
  LOGIN-FAILED <user>
  CMD <OP> <path> [path]  an SFTP request that touches a file: OPEN (with W when for writing),
                     RENAME, POSIX-RENAME, REMOVE
  LOGOUT <user>      a logged-in connection ended
  DISCONNECT         a connection ended

Renaming over an existing file is refused, as the standard SFTP rename (version 3, which
OpenSSH's server speaks) does.

MODE changes one behaviour:
  normal           (default) a plain server
  refuse-write     every open for writing is refused ("permission denied")
  no-rename        every rename is refused
  silent-greeting  connections are accepted but never spoken to
"""
import asyncio
import errno
import os
import socket
import sys
import warnings

# asyncssh imports ciphers that the cryptography package calls deprecated; none is used here.
warnings.filterwarnings("ignore", message=".*deprecated")

import debian_module

try:
    import asyncssh
except ImportError as error:
    debian_module.missing("asyncssh", error)


def emit(line):
    print(line, flush=True)


def shown(path):
    return os.fsdecode(path)


def make_server(user, password):
    class Server(asyncssh.SSHServer):
        _user = None

        def connection_made(self, conn):
            emit("CONNECT")

        def connection_lost(self, exc):
            if self._user is not None:
                emit("LOGOUT " + self._user)
                self._user = None
            emit("DISCONNECT")

        def begin_auth(self, username):
            return True

        def password_auth_supported(self):
            return True

        def validate_password(self, username, given):
            if username == user and given == password:
                self._user = username
                emit("LOGIN " + username)
                return True
            emit("LOGIN-FAILED " + username)
            return False

    return Server


def make_sftp(home, mode):
    class Sftp(asyncssh.SFTPServer):
        def __init__(self, chan):
            super().__init__(chan, chroot=home)

        def open(self, path, pflags, attrs):
            writing = pflags & (asyncssh.FXF_WRITE | asyncssh.FXF_CREAT | asyncssh.FXF_TRUNC)
            emit("CMD OPEN%s %s" % (" W" if writing else "", shown(path)))
            if writing and mode == "refuse-write":
                raise asyncssh.SFTPPermissionDenied("writing is not allowed here")
            return super().open(path, pflags, attrs)

        def rename(self, oldpath, newpath):
            emit("CMD RENAME %s %s" % (shown(oldpath), shown(newpath)))
            if mode == "no-rename":
                raise asyncssh.SFTPPermissionDenied("renaming is not allowed here")
            # asyncssh refuses to replace an existing file here, as the standard rename does.
            return super().rename(oldpath, newpath)

        def posix_rename(self, oldpath, newpath):
            emit("CMD POSIX-RENAME %s %s" % (shown(oldpath), shown(newpath)))
            if mode == "no-rename":
                raise asyncssh.SFTPPermissionDenied("renaming is not allowed here")
            return super().posix_rename(oldpath, newpath)

        def remove(self, path):
            emit("CMD REMOVE %s" % shown(path))
            return super().remove(path)

    return Sftp


def fail(e, host, port):
    emit("ERROR %s cannot listen on %s:%d: %s"
         % (errno.errorcode.get(e.errno, "OSERROR"), host, port, e.strerror or e))
    sys.exit(1)


async def silent(host, port):
    """Accepts connections and says nothing, until the test ends the server."""
    held = []

    def accepted(reader, writer):
        emit("CONNECT")
        held.append(writer)

    try:
        server = await asyncio.start_server(accepted, host, port, reuse_address=True)
    except OSError as e:
        fail(e, host, port)
    emit("PORT %d" % server.sockets[0].getsockname()[1])
    await asyncio.Event().wait()


async def serve(home, user, password, host_key, mode):
    host = os.environ.get("BRINKMOOR_TEST_HOST", "127.0.0.1")
    port = int(os.environ.get("BRINKMOOR_TEST_PORT", "0"))
    if mode == "silent-greeting":
        await silent(host, port)
        return
    try:
        server = await asyncssh.listen(
            host, port, server_host_keys=host_key.split(","), server_factory=make_server(user, password),
            sftp_factory=make_sftp(home, mode), allow_scp=False, reuse_address=True,
            family=socket.AF_INET)
    except OSError as e:
        fail(e, host, port)
    emit("PORT %d" % server.sockets[0].getsockname()[1])
    await asyncio.Event().wait()


def main():
    if len(sys.argv) < 5:
        sys.exit("usage: sftp_server.py HOME USER PASSWORD HOST_KEY [MODE]")
    home, user, password, host_key = sys.argv[1:5]
    mode = sys.argv[5] if len(sys.argv) > 5 else "normal"
    asyncio.run(serve(os.path.abspath(home), user, password, host_key, mode))


if __name__ == "__main__":
    main()
