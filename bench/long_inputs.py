#!/usr/bin/env python3
"""Whole-process benchmark of inputs that grow: each case is one `brinkmoor -auto` run without a
display (settings loaded, signature generated and saved, settings saved), timed from start to end.

Usage: long_inputs.py BRINKMOOR_BINARY [RUNS] [CASE...]

Cases (all by default):
  lines        100,000 script lines of text and tags                         target < 1 s
  short_50mb   a 50 MB ust.txt of short lines                                target < 5 s,
                                                                             peak memory < 4 x file
  sizes        100,000 [size-N] tags over 500 distinct sizes
  faces        1,000 distinct face names x 100 sizes                         target < 1 s
  huge         10,000 glyphs at the largest size (65535 pixels), each over the whole picture
  names        100,000 distinct face names

Every run reads a ust.txt with LF line ends, so the run has to write the whole file anew (CR LF),
as after a hand edit: the dearer of the two ways a run ends (the other leaves a file that already
holds the same lines alone; it is timed as well for the first two cases). The font match file
starts empty for each case and is kept between that case's runs, as a scheduler's runs keep it;
the first (cold) run is reported apart. Prints the median of RUNS runs (default 5); a run that
takes longer than BENCH_TIMEOUT seconds (default 600) is stopped and the case reported as such.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "example")
HEADER = ["en", "", "", "", "noc.png", "0", "9", "0", "2"]
FILE_BYTES_50MB = 50 * 1000 * 1000
# A run that takes longer is stopped and reported as such (BENCH_TIMEOUT=seconds).
TIMEOUT_S = float(os.environ.get("BENCH_TIMEOUT", "600"))


class GaveUp(Exception):
    pass

# What a long script holds: text, colours, styles, sizes and positions, cycled.
LINE_KINDS = [
    "[posx-8][fcolor-$FFFFFF]Line {i} [b]bold[/b] text",
    "[fcolor-$7FD7FF]Punkty: {i}  Ranking: 137",
    "[i]italic {i}[/i] and plain",
    "[size-9][bcolor-0]boxed {i}[bcolor-$FF00FF] free",
    "plain text only, line {i}",
]


def script_lines():
    return [LINE_KINDS[i % len(LINE_KINDS)].format(i=i) for i in range(100000)]


def short_lines():
    # Lines of 8 to 12 characters ("Line 12345"), until the file holds 50 MB.
    lines, size, i = [], 0, 0
    while size < FILE_BYTES_50MB:
        line = "Line %d" % i
        lines.append(line)
        size += len(line) + 1
        i += 1
    return lines


def size_tags():
    # 1,000 lines of 100 tags, each followed by a letter drawn at that size; 500 sizes cycled.
    return ["".join("[size-%d]x" % (1 + (row * 100 + k) % 500) for k in range(100))
            for row in range(1000)]


def face_names():
    # 1,000 distinct names: every tenth names an installed family in its own spelling (fontconfig
    # ignores case and blanks in family names), the rest name no face at all.
    families = subprocess.run(["fc-list", "--format", "%{family[0]}\n"], capture_output=True,
                              text=True).stdout.split("\n")
    families = sorted(set(f for f in families if f))
    names = []
    for i in range(1000):
        if i % 10 == 0 and families:
            family = families[(i // 10) % len(families)]
            names.append(family.upper() if (i // 10) % 2 else family.replace(" ", "  ") + " ")
        else:
            names.append("Face %04d" % i)
    return names


def faces_by_sizes():
    return ["[font-%s]" % name + "".join("[size-%d]x" % s for s in range(1, 101))
            for name in face_names()]


def huge_glyphs():
    # 10,000 W's at the largest sizes (65535 pixels to the em), each drawn over the whole picture:
    # 14336 pixels up, so that the W's upper part covers it.
    return ["".join("[posy-$FFFFC800][posx-%d][size-%d]W" % (-k * 100, 49151 - k % 2)
                    for k in range(100)) for row in range(100)]


def distinct_names():
    return ["".join("[font-Name %05d]x" % (row * 100 + k) for k in range(100))
            for row in range(1000)]


CASES = {
    "lines": ("100,000 script lines", script_lines),
    "short_50mb": ("50 MB ust.txt of short lines", short_lines),
    "sizes": ("100,000 [size-N] tags over 500 sizes", size_tags),
    "faces": ("1,000 distinct faces x 100 sizes", faces_by_sizes),
    "huge": ("10,000 W's of 65535 pixels over the picture", huge_glyphs),
    "names": ("100,000 distinct face names", distinct_names),
}


def settings_bytes(script, line_end):
    return "".join(line + line_end for line in HEADER + script).encode("latin-1")


def run_once(cmd, cwd, env, memory=False):
    if memory:
        cmd = ["/usr/bin/time", "-f", "%M"] + cmd
    start = time.perf_counter()
    try:
        out = subprocess.run(cmd, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, check=False, timeout=TIMEOUT_S)
    except subprocess.TimeoutExpired:
        raise GaveUp()
    elapsed = time.perf_counter() - start
    if out.returncode != 0:
        sys.exit("run failed: " + out.stderr.decode(errors="replace")[-500:])
    rss_kib = int(out.stderr.decode().strip().splitlines()[-1]) if memory else 0
    return elapsed, rss_kib


def measure(binary, name, runs, env):
    title, make = CASES[name]
    script = make()
    written = settings_bytes(script, "\n")
    saved = settings_bytes(script, "\r\n")
    with tempfile.TemporaryDirectory() as workdir:
        shutil.copytree(EXAMPLE, workdir, dirs_exist_ok=True)
        env = dict(env, XDG_CACHE_HOME=os.path.join(workdir, "cache"))
        settings = os.path.join(workdir, "ust.txt")
        cmd = [binary, "-auto"]

        def put(data):
            with open(settings, "wb") as f:
                f.write(data)

        put(written)
        cold, _ = run_once(cmd, workdir, env)
        with open(settings, "rb") as f:
            if f.read() != saved:
                sys.exit("%s: the saved settings differ from the loaded ones" % name)
        times, peaks = [], []
        for _ in range(runs):
            put(written)
            elapsed, rss = run_once(cmd, workdir, env, memory=True)
            times.append(elapsed)
            peaks.append(rss)
        line = "%-40s %9.3f s median (cold first run %.3f s)" % (title, statistics.median(times),
                                                                  cold)
        if name in ("lines", "short_50mb"):
            same = [run_once(cmd, workdir, env)[0] for _ in range(runs)]
            line += ", %.3f s when ust.txt is left alone" % statistics.median(same)
        peak = statistics.median(peaks) * 1024
        line += "; peak memory %.1f MB" % (peak / 1e6)
        if name == "short_50mb":
            line += " = %.2f x the %.1f MB file" % (peak / len(written), len(written) / 1e6)
        print(line, flush=True)


def main():
    binary = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    names = sys.argv[3:] or list(CASES)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    for name in names:
        try:
            measure(binary, name, runs, env)
        except GaveUp:
            print("%-40s stopped after %.0f s" % (CASES[name][0], TIMEOUT_S), flush=True)


if __name__ == "__main__":
    main()
