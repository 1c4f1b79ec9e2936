#!/usr/bin/env python3
"""Loopback FTP server for the tests (pyftpdlib).

Usage: ftp_server.py HOME USER PASSWORD [MODE]
Listens on the address in the environment variable BRINKMOOR_TEST_HOST (127.0.0.1 without it),
on a free port unless BRINKMOOR_TEST_PORT names one.
One account, USER with PASSWORD, whose login folder is HOME. Prints "PORT <n>" once it
listens; when it cannot (or pyftpdlib is missing) it prints "ERROR <errno name> <reason>" and
ends with status 1. Once listening, one line for each of these events:
  CONNECT            a control connection was accepted
  LOGIN <user>       a login was accepted
  LOGIN-FAILED <user>
  CMD <VERB> [arg]   a command arrived (the PASS argument is never printed)
  LOGOUT <user>      a logged-in control connection ended (QUIT or closed)
  DISCONNECT         a control connection ended
So the sessions logged in at a moment are the LOGIN lines minus the LOGOUT lines, and the open
control connections the CONNECT lines minus the DISCONNECT lines.

Further environment variables:
  BRINKMOOR_TEST_TLS=CA_DIR     explicit TLS, required on the control connection before the
                                login and on every data connection. The server's certificate is
                                made at start for its address (and BRINKMOOR_TEST_CERT_HOSTS, a
                                comma-separated list of further addresses), signed by the test
                                authority in CA_DIR (test_certificates.py).
  BRINKMOOR_TEST_PASSIVE_PORTS=N  passive data connections use N ports picked at start, printed
                                before PORT as "PASSIVE <p1> <p2> ..." (a relay in front of the
                                server listens on the same numbers).

MODE changes one behaviour:
  normal           (default) a plain server
  refuse-stor      every STOR is answered "553" and nothing is stored
  drop-data        the data connection of a STOR is closed after its first chunk
  no-rename        the account may not rename (RNFR/RNTO are refused)
  silent-stor      STOR is never answered
  silent-greeting  connections are accepted but never greeted
  slow-data        the data connection of a STOR is read at 64 KiB a second: slow, but never so
                   slow that a stall limit would end it
"""
import errno
import os
import socket
import sys

import debian_module

try:
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
    from pyftpdlib.servers import FTPServer
    if os.environ.get("BRINKMOOR_TEST_TLS"):
        # Needs pyOpenSSL.
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler
        import test_certificates
except ImportError as error:
    debian_module.missing("pyftpdlib", error)

import logging


def emit(line):
    print(line, flush=True)


class DroppingDTPHandler(DTPHandler):
    """Takes the first chunk of an upload, then closes the data connection."""

    def handle_read(self):
        DTPHandler.handle_read(self)
        if self.tot_bytes_received > 0 and not self._closed:
            self.transfer_finished = False
            self._resp = ("426 Connection closed; transfer aborted.", logging.info)
            self.close()

    # DTPHandler binds handle_read_event to its own handle_read.
    handle_read_event = handle_read


class SlowDTPHandler(ThrottledDTPHandler):
    """Reads an upload at 64 KiB a second."""

    read_limit = 64 * 1024


if os.environ.get("BRINKMOOR_TEST_TLS"):
    class EagerTlsDTPHandler(TLS_DTPHandler):
        """A protected data connection whose client starts TLS at once.

        curl begins the TLS handshake of a data connection as soon as it has connected, before
        it sends STOR; pyftpdlib 1.5.7 takes a data connection that has something to read before
        its transfer has begun for one the client closed, and drops it.
        """

        def readable(self):
            return self._ssl_accepting or TLS_DTPHandler.readable(self)


def make_handler(mode, tls):
    base = TLS_FTPHandler if tls else FTPHandler

    class Handler(base):
        _was_logged_in = False

        def on_connect(self):
            emit("CONNECT")

        def on_login(self, username):
            self._was_logged_in = True
            emit("LOGIN " + username)

        def on_login_failed(self, username, password):
            emit("LOGIN-FAILED " + str(username))

        def on_disconnect(self):
            if self._was_logged_in:
                self._was_logged_in = False
                emit("LOGOUT " + str(self.username))
            emit("DISCONNECT")

        def pre_process_command(self, line, cmd, arg):
            if cmd == "PASS" or not arg:
                emit("CMD " + cmd)
            else:
                emit("CMD %s %s" % (cmd, arg))
            base.pre_process_command(self, line, cmd, arg)

        def handle(self):
            if mode == "silent-greeting":
                self.on_connect()
                return
            base.handle(self)

        def ftp_STOR(self, file, mode_arg="w"):
            if mode == "refuse-stor":
                self.respond("553 Storing files is not allowed here.")
                return None
            if mode == "silent-stor":
                return None
            return base.ftp_STOR(self, file, mode_arg)

    if mode == "drop-data" and not tls:
        Handler.dtp_handler = DroppingDTPHandler
    if mode == "slow-data" and not tls:
        Handler.dtp_handler = SlowDTPHandler
    if tls:
        Handler.tls_control_required = True
        Handler.tls_data_required = True
        Handler.dtp_handler = EagerTlsDTPHandler
    return Handler


def free_ports(host, count):
    """Ports that are free on host now: bound and let go again at once."""
    socks = []
    try:
        for _ in range(count):
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            socks.append(sock)
            sock.bind((host, 0))
        return [sock.getsockname()[1] for sock in socks]
    finally:
        for sock in socks:
            sock.close()


def listening_socket():
    """The socket the server accepts on, or the reason on standard output and exit status 1."""
    host = os.environ.get("BRINKMOOR_TEST_HOST", "127.0.0.1")
    port = int(os.environ.get("BRINKMOOR_TEST_PORT", "0"))
    # Bound here rather than by FTPServer, which re-raises a failed bind without its errno; the
    # test harness needs that to tell "in use" (try another address) from "not permitted".
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        # As pyftpdlib does: a fixed port is free again at once after an earlier test's server.
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind((host, port))
        sock.listen(100)
    except OSError as e:
        sock.close()
        emit("ERROR %s cannot listen on %s:%d: %s"
             % (errno.errorcode.get(e.errno, "OSERROR"), host, port, e.strerror or e))
        sys.exit(1)
    return sock


def main():
    if len(sys.argv) < 4:
        sys.exit("usage: ftp_server.py HOME USER PASSWORD [MODE]")
    home, user, password = sys.argv[1], sys.argv[2], sys.argv[3]
    mode = sys.argv[4] if len(sys.argv) > 4 else "normal"
    logging.basicConfig(level=logging.CRITICAL)

    authorizer = DummyAuthorizer()
    # e l r a d f m w: cd, list, read, append, delete, rename, mkdir, write.
    perm = "elradmw" if mode == "no-rename" else "elradfmw"
    authorizer.add_user(user, password, os.path.abspath(home), perm=perm)
    ca_dir = os.environ.get("BRINKMOOR_TEST_TLS", "")
    handler = make_handler(mode, bool(ca_dir))
    handler.authorizer = authorizer
    handler.passive_ports = None
    sock = listening_socket()
    host = sock.getsockname()[0]
    if ca_dir:
        hosts = [host] + [h for h in os.environ.get("BRINKMOOR_TEST_CERT_HOSTS", "").split(",")
                          if h]
        certificate = os.path.join(ca_dir, "server-%s-%d.pem" % (host, os.getpid()))
        test_certificates.server_certificate(ca_dir, hosts, certificate)
        handler.certfile = certificate
    passive_count = int(os.environ.get("BRINKMOOR_TEST_PASSIVE_PORTS", "0"))
    if passive_count > 0:
        handler.passive_ports = free_ports(host, passive_count)
        emit("PASSIVE " + " ".join(str(p) for p in handler.passive_ports))
    # Answer a wrong login at once instead of after the usual anti-guessing pause.
    handler.auth_failed_timeout = 0
    server = FTPServer(sock, handler)
    emit("PORT %d" % server.socket.getsockname()[1])
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
