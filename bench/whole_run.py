#!/usr/bin/env python3
"""Whole-process benchmark: `brinkmoor -auto` against ImageMagick (and curl) doing the same job.

Usage: whole_run.py BRINKMOOR_BINARY [RUNS]

Both sides draw the same three text runs on the same 350 x 100 PNG background and write a JPEG
of quality 90 (ImageMagick with optimised Huffman tables off, as Brinkmoor writes them). The
Brinkmoor run reads its cached pages (fresh, so nothing is downloaded). Two jobs are timed:

  no upload   `brinkmoor -auto` without an FTP login, against `convert`; and the same run when
              the picture differs from the last run's (the file must be replaced)
  whole job   `brinkmoor -auto` uploading to a loopback FTP server, against `convert` followed
              by `curl -T` of its picture to the same server, user and remote name; and, as a
              floor, `curl -T` alone making brinkmoor's own exchange (the temporary remote name,
              then RNFR and RNTO), which draws nothing: no program that loads the same libcurl and
              keeps the rename can be faster than that side

Every timing is paired: the sides take turns (A B A B ...), started the same way, so a noisy
moment of the shared machine falls on both. Prints, for each side, the median wall time with
its quartiles and range, and the ratio of the medians with the quartiles of the per-pair ratios.

The program always uploads to port 21, so the FTP server (tests/support/ftp_server.py) listens
on port 21 of an address of its own in 127.0.0.0/8. Binding port 21 needs root or
CAP_NET_BIND_SERVICE; without it the whole job is skipped with the reason.

Environment: BENCH_CONVERT and BENCH_CURL name the programs (default: the Debian ones in
/usr/bin, so that a wrapper script earlier on the PATH does not add a shell's start to their
side). BENCH_REALTIME=1 runs the benchmark, both sides and the FTP server under the real-time
policy SCHED_FIFO (needs root or CAP_SYS_NICE): on a machine busy with other work, its CPU time
then stays out of the figures, as on an idle machine where a scheduler starts the program.
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "example")
FTP_SERVER = os.path.join(HERE, "..", "tests", "support", "ftp_server.py")

SCRIPT = [
    "[posx-8][posy-6][font-Arial][size-12][b][fcolor-$FFFFFF]Drakula[/b]",
    "[size-9][i][fcolor-$7FD7FF]Punkty: 48213  Ranking: 137[/i]",
    "[/font][size-9][bcolor-0][fcolor-$FFFFFF]Nocne Lowy",
]
FTP_USER = "sig"
FTP_PASSWORD = "bench-secret"
REMOTE_NAME = "brinkmoortest.jpg"


def program(variable, name):
    chosen = os.environ.get(variable)
    if chosen:
        return chosen
    debian = os.path.join("/usr/bin", name)
    return debian if os.access(debian, os.X_OK) else shutil.which(name)


def prepare(workdir, host=""):
    shutil.copytree(EXAMPLE, workdir, dirs_exist_ok=True)
    user, password = (FTP_USER, FTP_PASSWORD) if host else ("", "")
    settings = ["en", host, user, password, "noc.png", "0", "9", "0", "2"] + SCRIPT
    with open(os.path.join(workdir, "ust.txt"), "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in settings))


def convert_command(convert, workdir):
    def font(pattern):
        return subprocess.run(["fc-match", "-f", "%{file}", pattern], capture_output=True,
                              text=True).stdout
    return [convert, os.path.join(workdir, "grafika", "noc.png"),
            "-density", "96", "-gravity", "NorthWest",
            "-font", font("Arial:bold"), "-pointsize", "12", "-fill", "#FFFFFF",
            "-annotate", "+8+6", "Drakula",
            "-font", font("Arial:italic"), "-pointsize", "9", "-fill", "#FFD77F",
            "-annotate", "+8+25", "Punkty: 48213  Ranking: 137",
            "-font", font("Arial"), "-pointsize", "9", "-undercolor", "#000000",
            "-fill", "#FFFFFF", "-annotate", "+8+40", "Nocne Lowy",
            "-quality", "90", "-define", "jpeg:optimize-coding=false",
            os.path.join(workdir, "im.jpg")]


def curl_command(curl, picture, host, renamed=False):
    """Plain `curl -T`, as a user's script would call it; with renamed, the picture goes to the
    temporary remote name and is renamed into place afterwards, as brinkmoor sends it. The
    password is not in the address so that no character of it needs escaping."""
    if not renamed:
        return [curl, "-sS", "--user", FTP_USER + ":" + FTP_PASSWORD,
                "-T", picture, "ftp://%s/%s" % (host, REMOTE_NAME)]
    part = REMOTE_NAME + ".part"
    return [curl, "-sS", "--user", FTP_USER + ":" + FTP_PASSWORD, "-T", picture,
            "ftp://%s/%s" % (host, part), "-Q", "-RNFR " + part, "-Q", "-RNTO " + REMOTE_NAME]


def run(cmd, cwd, env):
    """Runs one command the same way for every side; its exit status."""
    return subprocess.run(cmd, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, check=False).returncode


def timed(commands, cwd, env):
    """Wall time of the commands run one after the other, and whether all ended with 0."""
    start = time.perf_counter()
    ok = True
    for cmd in commands:
        ok = run(cmd, cwd, env) == 0 and ok
    return time.perf_counter() - start, ok


def change_last_picture(workdir):
    """Makes the previous run's picture differ from the next one's, as when the figures changed:
    the run must then replace it. The old file is on disk (synced), as after hours of waiting."""
    path = os.path.join(workdir, "grafika", "brinkmoortest.jpg")
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        data[len(data) // 2] ^= 0xFF
        f.seek(0)
        f.write(data)
        f.flush()
        os.fsync(f.fileno())


class FtpServer:
    """tests/support/ftp_server.py on port 21 of a random 127.x.y.z; reason says why not."""

    def __init__(self, home):
        self.home = home
        self.host = ""
        self.reason = ""
        self.process = None
        for _ in range(5):
            host = "127.%d.%d.%d" % tuple(random.randint(1, 254) for _ in range(3))
            env = dict(os.environ, BRINKMOOR_TEST_HOST=host, BRINKMOOR_TEST_PORT="21")
            process = subprocess.Popen(
                [sys.executable, "-u", FTP_SERVER, home, FTP_USER, FTP_PASSWORD], env=env,
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
            first = process.stdout.readline().strip()
            if first.startswith("PORT "):
                self.host = host
                self.process = process
                # The server reports every command; read it all so that it never blocks on a
                # full pipe.
                threading.Thread(target=self._drain, daemon=True).start()
                return
            process.wait()
            self.reason = first or "ftp_server.py ended before it listened"
            if "EADDRINUSE" not in first:
                return

    def _drain(self):
        for _ in self.process.stdout:
            pass

    def remove_picture(self):
        try:
            os.remove(os.path.join(self.home, REMOTE_NAME))
        except FileNotFoundError:
            pass

    def picture(self):
        try:
            with open(os.path.join(self.home, REMOTE_NAME), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def has_partial(self):
        return os.path.exists(os.path.join(self.home, REMOTE_NAME + ".part"))

    def stop(self):
        if self.process:
            self.process.terminate()
            self.process.wait()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def paired(sides, runs):
    """Runs each side's step once per round, in turn, RUNS rounds; the times of each side."""
    times = [[] for _ in sides]
    for _ in range(runs):
        for i, step in enumerate(sides):
            times[i].append(step())
    return times


def quartiles(values):
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


def describe(label, values):
    low, high = quartiles(values)
    print("  %-44s median %6.1f ms  (quartiles %.1f-%.1f, range %.1f-%.1f)"
          % (label, statistics.median(values) * 1000, low * 1000, high * 1000,
             min(values) * 1000, max(values) * 1000))


def describe_ratio(label, ours, theirs, target):
    pair_ratios = [a / b for a, b in zip(ours, theirs)]
    low, high = quartiles(pair_ratios)
    ratio = statistics.median(ours) / statistics.median(theirs)
    print("  %-44s %.2f  (per pair: median %.2f, quartiles %.2f-%.2f; target <= %.2f: %s)"
          % (label, ratio, statistics.median(pair_ratios), low, high, target,
             "met" if ratio <= target else "NOT met"))


def checked(step, what):
    def wrapped():
        seconds, ok = step()
        if not ok:
            sys.exit("whole_run.py: %s failed" % what)
        return seconds
    return wrapped


def no_upload(binary, convert, env, runs):
    with tempfile.TemporaryDirectory() as workdir:
        prepare(workdir)
        ours = [binary, "-auto"]
        theirs = convert_command(convert, workdir)
        # one warm-up run each (page cache, font cache)
        run(ours, workdir, env)
        run(theirs, workdir, env)

        def changed():
            change_last_picture(workdir)
            return timed([ours], workdir, env)

        # brinkmoor leaves a picture that is already right alone, ImageMagick rewrites its file
        # every time; the third side is the run whose picture must be replaced.
        t_ours, t_theirs, t_changed = paired(
            [checked(lambda: timed([ours], workdir, env), "brinkmoor -auto"),
             checked(lambda: timed([theirs], workdir, env), "convert"),
             checked(changed, "brinkmoor -auto")], runs)
        rss = peak_rss_kib(ours, workdir, env)
    print("No upload (%d rounds, paired):" % runs)
    describe("brinkmoor -auto", t_ours)
    describe("ImageMagick convert", t_theirs)
    describe("brinkmoor -auto, picture changed", t_changed)
    describe_ratio("ratio brinkmoor / convert", t_ours, t_theirs, 0.33)
    describe_ratio("ratio, picture changed", t_changed, t_theirs, 0.33)
    print("  brinkmoor peak memory: %.1f MB (target < 15 MB)" % (rss / 1024.0))


def whole_job(binary, convert, curl, env, runs):
    if curl is None:
        print("Whole job: skipped: no curl program")
        return
    with tempfile.TemporaryDirectory() as home, tempfile.TemporaryDirectory() as workdir:
        server = FtpServer(home)
        if not server.host:
            print("Whole job with upload: skipped: the FTP server cannot listen on port 21 (%s);"
                  " binding port 21 needs root or CAP_NET_BIND_SERVICE" % server.reason)
            return
        try:
            prepare(workdir, server.host)
            ours = [binary, "-auto"]
            ours_picture = os.path.join(workdir, "grafika", REMOTE_NAME)
            theirs_picture = os.path.join(workdir, "im.jpg")
            theirs = [convert_command(convert, workdir),
                      curl_command(curl, theirs_picture, server.host)]
            floor = [curl_command(curl, ours_picture, server.host, renamed=True)]

            # Each side starts with no remote picture and must leave its own there whole; the
            # program does not report a failed transfer, so the server's copy is the check.
            def side(commands, local, what):
                def step():
                    server.remove_picture()
                    seconds, ok = timed(commands, workdir, env)
                    if not ok or server.picture() != read(local) or server.has_partial():
                        sys.exit("whole_run.py: %s did not upload the picture" % what)
                    return seconds
                return step

            a = side([ours], ours_picture, "brinkmoor -auto")
            b = side(theirs, theirs_picture, "convert + curl -T")
            c = side(floor, ours_picture, "curl -T with rename")
            a()
            b()
            c()
            t_ours, t_theirs, t_floor = paired([a, b, c], runs)
        finally:
            server.stop()
    print("Whole job with upload to %s:21 (%d rounds, paired):" % (server.host, runs))
    describe("brinkmoor -auto", t_ours)
    describe("ImageMagick convert + curl -T", t_theirs)
    describe("curl -T with rename, nothing drawn (floor)", t_floor)
    describe_ratio("ratio brinkmoor / (convert + curl)", t_ours, t_theirs, 0.5)
    describe_ratio("ratio floor / (convert + curl)", t_floor, t_theirs, 0.5)


def peak_rss_kib(cmd, cwd, env):
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, cwd=cwd, env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(out.stderr.strip().splitlines()[-1])


def realtime():
    """SCHED_FIFO for this process and, inherited, everything it starts; the reason when not."""
    try:
        os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(50))
        return "SCHED_FIFO"
    except (AttributeError, OSError) as e:
        return "normal (SCHED_FIFO refused: %s)" % e


def main():
    binary = os.path.abspath(sys.argv[1])
    # Quartiles need two rounds at least.
    runs = max(2, int(sys.argv[2]) if len(sys.argv) > 2 else 21)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    convert = program("BENCH_CONVERT", "convert")
    curl = program("BENCH_CURL", "curl")
    policy = realtime() if os.environ.get("BENCH_REALTIME") == "1" else "normal"
    print("brinkmoor: %s\nconvert: %s\ncurl: %s\nscheduling: %s" % (binary, convert, curl, policy))
    # Other work on the machine shows in the spread; the load says how busy it was.
    print("load average before: %.2f %.2f %.2f" % os.getloadavg())
    no_upload(binary, convert, env, runs)
    whole_job(binary, convert, curl, env, runs)
    print("load average after:  %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
