#!/usr/bin/env python3
"""Tessera side by side with `less -R` on the same 333-row 16-colour art, in one
80x25 pseudo-terminal, the two programs run alternately so that the machine's
drift cancels out. Two pictures: the bench art (runs of 1-12 cells of one glyph
and colour) and a busier one (runs of 1-8, 15% of the cells blinking); Tessera in
256-colour mode (TERM=xterm-256color) and in 24-bit mode (COLORTERM=truecolor),
less with the same picture as 16-colour SGR text in both. Prints a table and
writes it as CSV under build/bench/.

Usage: bench.py BUILD_DIR [--quick]
"""

import csv
import fcntl
import os
import random
import re
import select
import signal
import statistics
import struct
import subprocess
import sys
import termios
import time

ROWS = 333
COLUMNS = 80
LABEL = re.compile(rb"#(\d{3})#")
PC_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]
DOWN = b"\x1b[B"
UP = b"\x1b[A"


# ---- The document ---------------------------------------------------------------

def make_art(seed=1985, longest_run=12, blink=0.0):
    """333 rows of cells (character byte, attribute byte): a label "#NNN#" in
    bright white on black, then runs of shade and block glyphs and letters in
    16 foreground and 8 background colours, as real art has them; each run one
    glyph in one colour pair, 1 to longest_run cells long, and each cell
    blinking with the chance given."""
    rng = random.Random(seed)
    glyphs = [0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF, 0xDD, 0xDE, 0x20, 0xFE, 0xF9] + list(range(0x41, 0x5B))
    rows = []
    for r in range(ROWS):
        cells = [(ord(c), 0x0F) for c in "#%03d#" % (r + 1)]
        while len(cells) < COLUMNS:
            attribute = rng.randrange(16) | rng.randrange(8) << 4
            glyph = rng.choice(glyphs)
            for _ in range(min(rng.randint(1, longest_run), COLUMNS - len(cells))):
                cells.append((glyph, attribute | (0x80 if blink and rng.random() < blink else 0)))
        rows.append(cells)
    return rows


PICTURES = {
    "bench art": dict(seed=1985, longest_run=12, blink=0.0),
    "busy art": dict(seed=1986, longest_run=8, blink=0.15),
}


def art_as_bin(rows):
    return b"".join(bytes([c, a]) for row in rows for c, a in row)


def art_as_sgr(rows):
    """The same art as UTF-8 text with 16-colour SGR sequences, for less."""
    out = []
    for row in rows:
        line, current = [], None
        for c, a in row:
            if a != current:
                fg, bg = a & 15, a >> 4 & 7
                fg_code = (90 if fg & 8 else 30) + PC_TO_ANSI[fg & 7]
                line.append("\x1b[0;%d;%d%sm" % (fg_code, 40 + PC_TO_ANSI[bg], ";5" if a & 0x80 else ""))
                current = a
            line.append(bytes([c]).decode("cp437"))
        line.append("\x1b[0m\n")
        out.append("".join(line))
    return "".join(out).encode("utf-8")


# ---- A program in a pseudo-terminal -------------------------------------------------

class Session:
    """One program on an 80x25 pty. Answers the cursor-position and device-attribute
    queries as a terminal would, and records every byte the program writes."""

    def __init__(self, argv, colour_term=None):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        env = {"PATH": "/usr/bin:/bin", "TERM": "xterm-256color", "LANG": "C.UTF-8", "LESSHISTFILE": "-"}
        if colour_term:
            env["COLORTERM"] = colour_term

        def controlling_tty():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.started = time.perf_counter()
        self.process = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=env,
                                        start_new_session=True, preexec_fn=controlling_tty)
        os.close(slave)
        self.master = master
        self.total = 0
        self.last_byte = self.started
        self.captured = bytearray()
        self.application_cursor = False  # DECCKM: arrows as SS3 A/B, as a terminal sends them

    def pump(self, seconds):
        """Reads for that long; returns the bytes read."""
        end = time.perf_counter() + seconds
        got = bytearray()
        while True:
            left = end - time.perf_counter()
            if left <= 0:
                break
            ready, _, _ = select.select([self.master], [], [], left)
            if not ready:
                continue
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                break
            if not chunk:
                break
            self.last_byte = time.perf_counter()
            got += chunk
            self._answer(chunk)
        self.total += len(got)
        self.captured += got
        return bytes(got)

    def until_quiet(self, quiet=0.25, limit=5.0):
        """Reads until nothing has come for `quiet` seconds."""
        got = bytearray()
        end = time.perf_counter() + limit
        while time.perf_counter() < end:
            chunk = self.pump(quiet)
            if not chunk:
                break
            got += chunk
        return bytes(got)

    def _answer(self, chunk):
        if b"\x1b[?1h" in chunk:
            self.application_cursor = True
        if b"\x1b[?1l" in chunk:
            self.application_cursor = False
        if b"\x1b[6n" in chunk:
            os.write(self.master, b"\x1b[1;1R")
        if b"\x1b[c" in chunk or b"\x1b[0c" in chunk:
            os.write(self.master, b"\x1b[?62;22c")

    def send(self, data):
        if self.application_cursor and data in (UP, DOWN):
            data = b"\x1bO" + data[2:]
        os.write(self.master, data)

    def cpu_ns(self):
        total = 0
        try:
            for task in os.listdir("/proc/%d/task" % self.process.pid):
                with open("/proc/%d/task/%s/schedstat" % (self.process.pid, task)) as f:
                    total += int(f.read().split()[0])
        except OSError:
            pass
        return total

    def switches(self):
        total = 0
        try:
            for task in os.listdir("/proc/%d/task" % self.process.pid):
                with open("/proc/%d/task/%s/status" % (self.process.pid, task)) as f:
                    for line in f:
                        if "ctxt_switches" in line:  # voluntary and nonvoluntary
                            total += int(line.split()[1])
        except OSError:
            pass
        return total

    def peak_rss_kb(self):
        with open("/proc/%d/status" % self.process.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return 0

    def finish(self, quit_keys):
        self.send(quit_keys)
        self.until_quiet(0.2, 3.0)
        try:
            self.process.wait(timeout=3)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.master)


class Program:
    def __init__(self, name, argv, quit_keys, colour_term=None):
        self.name, self.argv, self.quit_keys, self.colour_term = name, argv, quit_keys, colour_term

    def start(self):
        session = Session(self.argv, self.colour_term)
        session.until_quiet()
        return session


# ---- Measures -------------------------------------------------------------------

def first_screen(program):
    """Milliseconds from the start to the last byte of the first screen, and its bytes."""
    session = Session(program.argv, program.colour_term)
    session.until_quiet(0.3)
    ms = (session.last_byte - session.started) * 1000
    written = session.total
    session.finish(program.quit_keys)
    return ms, written


def scroll_step_bytes(program, steps):
    session = program.start()

    def step(key):
        session.send(key)
        return len(session.until_quiet(0.15))

    down = [step(DOWN) for _ in range(steps)]
    up = [step(UP) for _ in range(steps)]
    session.finish(program.quit_keys)
    return statistics.median(down), statistics.median(up)


def idle(program, seconds):
    session = program.start()
    cpu, switches = session.cpu_ns(), session.switches()
    session.pump(seconds)
    cpu_ms = (session.cpu_ns() - cpu) / 1e6
    switched = session.switches() - switches
    rss = session.peak_rss_kb()
    session.finish(program.quit_keys)
    return cpu_ms, switched, rss


def held_down(program, seconds):
    """Down sent at the X11 auto-repeat rate (every 40 ms): CPU per scrolled row."""
    session = program.start()
    session.captured = bytearray()
    cpu = session.cpu_ns()
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        session.send(DOWN)
        session.pump(0.04)
    session.until_quiet(0.3)
    cpu_ms = (session.cpu_ns() - cpu) / 1e6
    labels = [int(m) for m in LABEL.findall(bytes(session.captured))]
    rows = max(labels) - 25 if labels else 0
    session.finish(program.quit_keys)
    return cpu_ms / rows if rows > 0 else float("nan"), rows


# ---- Main --------------------------------------------------------------------------

SIZE_GOAL = 9500
SIZE_LIMIT = 12000


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    quick = "--quick" in sys.argv
    out = os.path.join(build, "bench")
    os.makedirs(out, exist_ok=True)
    viewer = os.path.join(build, "tessera")
    packer = os.path.join(build, "tessera-pack")
    runs = 3 if quick else 15
    rounds = 1 if quick else 3
    idle_seconds = 2 if quick else 10

    # Per picture: Tessera in 256 and 24-bit colours, less with the 16-colour text.
    cases = []
    for picture, shape in PICTURES.items():
        stem = os.path.join(out, picture.replace(" ", "-"))
        rows = make_art(**shape)
        with open(stem + ".bin", "wb") as f:
            f.write(art_as_bin(rows))
        with open(stem + ".txt", "wb") as f:
            f.write(art_as_sgr(rows))
        subprocess.run([packer, "--viewer", viewer, "-o", stem, stem + ".bin"], check=True)
        cases.append((picture, [Program("Tessera, 256 colours", [stem], b"\x1b"),
                                Program("Tessera, 24-bit colours", [stem], b"\x1b", "truecolor"),
                                Program("less -R", ["less", "-R", stem + ".txt"], b"q")]))

    results = {}

    def note(picture, program, key, value):
        results.setdefault((picture, program.name, key), []).append(value)

    for _ in range(runs):
        for picture, programs in cases[:1]:
            for p in (programs[0], programs[2]):
                ms, written = first_screen(p)
                note(picture, p, "first", ms)
    for _ in range(rounds):
        for picture, programs in cases:
            for p in programs:
                ms, written = first_screen(p)
                note(picture, p, "first bytes", written)
                down, up = scroll_step_bytes(p, 10)
                note(picture, p, "down", down)
                note(picture, p, "up", up)
            for p in (programs[0], programs[2]):
                per_row, scrolled = held_down(p, 3.0)
                note(picture, p, "held", per_row)
                note(picture, p, "held rows", scrolled)
    for p in (cases[0][1][0], cases[0][1][2]):
        cpu, switched, rss = idle(p, idle_seconds)
        note(cases[0][0], p, "idle cpu", cpu)
        note(cases[0][0], p, "idle switches", switched)
        note(cases[0][0], p, "rss", rss)

    def med(picture, name, key):
        values = results.get((picture, name, key))
        return statistics.median(values) if values else float("nan")

    table = []
    for picture, programs in cases:
        for p in programs[:2]:
            for key, what in (("down", "bytes per one-row scroll, down"), ("up", "bytes per one-row scroll, up"),
                              ("first bytes", "bytes of the first screen")):
                table.append(("%s: %s, %s" % (picture, what, p.name[9:]), med(picture, p.name, key),
                              med(picture, "less -R", key), "bytes"))
        table.append(("%s: CPU per scrolled row, Down held" % picture, med(picture, programs[0].name, "held"),
                      med(picture, "less -R", "held"), "ms"))
        table.append(("%s: rows scrolled in 3 s of Down held" % picture, med(picture, programs[0].name, "held rows"),
                      med(picture, "less -R", "held rows"), "rows"))
    first = cases[0][0]
    tessera, less = cases[0][1][0].name, "less -R"
    table += [
        ("start to the last byte of the first screen", med(first, tessera, "first"), med(first, less, "first"), "ms"),
        ("CPU over %d idle seconds" % idle_seconds, med(first, tessera, "idle cpu"), med(first, less, "idle cpu"), "ms"),
        ("context switches over %d idle seconds" % idle_seconds, med(first, tessera, "idle switches"),
         med(first, less, "idle switches"), ""),
        ("peak RSS", med(first, tessera, "rss"), med(first, less, "rss"), "KiB"),
    ]
    size = os.path.getsize(viewer)
    print("%-64s %10s %10s %7s" % ("figure (median)", "Tessera", "less -R", "ratio"))
    with open(os.path.join(out, "results.csv"), "w", newline="") as f:
        writer = csv.writer(f)
        writer.writerow(["figure", "unit", "tessera", "less", "ratio"])
        for name, a, b, unit in table:
            ratio = a / b if b else float("nan")
            print("%-64s %10.3f %10.3f %7.2f  %s" % (name, a, b, ratio, unit))
            writer.writerow([name, unit, "%.3f" % a, "%.3f" % b, "%.3f" % ratio])
        print("%-64s %10d %10s %7.2f  of the %d-byte goal (limit %d: %.2f)"
              % ("size of build/tessera", size, "-", size / SIZE_GOAL, SIZE_GOAL, SIZE_LIMIT, size / SIZE_LIMIT))
        writer.writerow(["size of build/tessera", "bytes", size, SIZE_GOAL, "%.3f" % (size / SIZE_GOAL)])
    print("CSV: %s" % os.path.join(out, "results.csv"))


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    main()
