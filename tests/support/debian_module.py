"""The one answer of every test server to a Python module it cannot import.

The servers need modules from Debian's packages (pyftpdlib, asyncssh, cryptography). The first
python3 on the PATH may be a private one without them, while the system interpreter has them: a
server started by another interpreter starts itself again under /usr/bin/python3. Where that is
the interpreter already, it says why on standard output, where the test harness looks for the
reason to skip, and ends.
"""
import os
import sys


def missing(name, error):
    """Handles a failed import of module name; returns only through a new interpreter."""
    system = "/usr/bin/python3"
    if os.path.exists(system) and os.path.realpath(sys.executable) != os.path.realpath(system):
        os.execv(system, [system, "-u"] + sys.argv)
    print("ERROR NOMODULE %s cannot be imported by %s: %s" % (name, sys.executable, error),
          flush=True)
    sys.exit(1)
