#!/usr/bin/env python3
"""End-to-end scenarios of the DOS viewer in DOSBox under a virtual X server.

Runs the shared scenario list (tests/scenarios/scenarios.txt) and the DOS list
(dos_scenarios.txt beside this file) on the container that tessera_fixture writes
around the DOS viewer. Each scenario gets a fresh DOSBox (dosbox-debug, in a
private tmux server, since its debugger wants a terminal) whose drive C: is a
directory of its own holding RUN.BAT, the container and three small helper
programs assembled here:
  PAINT.COM   fills the screen with a known pattern and places the cursor,
  MODE13.COM  leaves the display in the 320x200 graphics mode 13h,
  HOLD.COM    runs after the viewer, notes whether any key reached the system's
              keyboard buffer, writes HOLDING.TXT and keeps the screen until a key.
Keys and clicks are real X events (XTest, through xdotool or libXtst). The
80x25 screen is read exactly, characters and attributes, through the debugger:
Alt+Pause stops the emulation, MEMDUMPBIN writes video memory to a file, F5 goes
on. The exit status of each run comes from an errorlevel ladder in RUN.BAT. Only
DOSBox's start and the debugger's hotkey are ever sent again, never a step of a
scenario; held keys are checked against ranges, never exact counts.

On a busy machine DOSBox and the X server may each wait tens or hundreds of
milliseconds for a core, so nothing here depends on when an event lands: a tap
leaves for the X server as one write (press and release together), the hotkey
waits until DOSBox has run since the last input, a hold is timed from when DOSBox
has taken the press, pages are polled for with generous deadlines, and after a
hold the screen must come to rest before it is read.

Usage: dosbox_driver.py VIEWER FIXTURE MAP SCENARIOS... [--only NAME]
"""
import argparse
import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BANNER = ["Tessera 2.05+ - a text-art viewer by the Tessera developers",
          "Thanks for looking. Keep drawing text-mode art!"]
COLUMNS, ROWS = 80, 25
HEADER_OFFSET, ROW_AREA_OFFSET, ROW_BYTES = 12000, 12228, 160
START_CELL = (41, 12)  # where the cursor stands at start unless a scenario says otherwise
TEXT_WINDOW = (640, 400)  # DOSBox's window over the 80x25 text screen: 8x16 pixel cells
LABEL_CELLS = (0, 0, 8, 1)  # column, row, width, height: the top row's label "S<section> R<row>"
# Deadlines for states the driver polls for. Generous: they bound only a failing run,
# and a busy machine may keep DOSBox from a core for seconds.
PAGE_SECONDS = 20   # a page to show after a key or click
REST_SECONDS = 15   # the screen to come to rest after a hold's release
END_SECONDS = 30    # a run to end, HOLD to start, DOSBox to end
INPUT_CPU_SECONDS = 0.002  # DOSBox's processor time after an input before the debugger's hotkey
HOTKEY_SECONDS = 8  # for the debugger to stop the emulation after Alt+Pause (rarely lost: then again)
HOTKEY_ATTEMPTS = 3
KEYS = {"Down": "Down", "Up": "Up", "PageDown": "Next", "PageUp": "Prior", "Home": "Home",
        "End": "End", "Esc": "Escape", "R": "r"}
BUTTONS = {"left": "1", "right": "3"}
DOSBOX_CONFIG = """[sdl]
fullscreen=false
output=surface
autolock=false
[cpu]
cycles=auto
[render]
frameskip=0
scaler=none
aspect=false
[mixer]
nosound=true
[speaker]
pcspeaker=false
[midi]
mpu401=none
[dos]
keyboardlayout=none
"""


class Failure(Exception):
    pass


class MachineFailure(Exception):
    """DOSBox or its debugger did not do what was asked; the step is named by Run."""


def run(*command, **options):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **options)


def wait_for(test, seconds, step=0.03):
    """Polls test() until it gives something true or the time is up; returns its last value."""
    deadline = time.monotonic() + seconds
    while True:
        value = test()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(step)


def read_file(path):
    try:
        with open(path, "rb") as file:
            return file.read()
    except OSError:
        return None


# ---- Scenarios -----------------------------------------------------------------------

def parse_scenarios(path):
    """Blocks of "scenario NAME" and one step per line; '#' starts a comment line."""
    scenarios = []
    with open(path) as file:
        for number, line in enumerate(file, 1):
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            if words[0] == "scenario":
                scenarios.append({"name": words[1], "steps": []})
            elif scenarios:
                scenarios[-1]["steps"].append((f"{os.path.basename(path)}:{number}", words))
            else:
                raise SystemExit(f"{path}:{number}: a step before the first scenario")
    return scenarios


# ---- Screens: 4000 bytes, 25 rows of 80 (character, attribute) cells ----------------

def pattern_screen():
    """What PAINT.COM draws (see paint.asm)."""
    cells = bytearray()
    for row in range(ROWS):
        for column in range(COLUMNS):
            cells += bytes([0x30 + (7 * row + column) % 75, (16 * row + 3 * column) % 256])
    return cells


def blank_screen():
    return bytearray(b"\x20\x07" * (COLUMNS * ROWS))


def write_console(screen, column, row, lines, attribute):
    """The console output of the viewer: each line at the cursor, wrapping after column
    80, then a line end; a line feed on the bottom row scrolls the screen up and blanks
    the new row in the attribute. attribute None keeps each cell's own (DOS's output of
    the runtime error report). Returns the screen and the cursor afterwards."""
    screen = bytearray(screen)

    def line_feed(row):
        nonlocal screen
        if row < ROWS:
            return row + 1
        screen = screen[ROW_BYTES:] + bytes([0x20, attribute if attribute is not None else 0x07]) * COLUMNS
        return row

    for line in lines:
        for character in line:
            at = ((row - 1) * COLUMNS + column - 1) * 2
            screen[at] = ord(character)
            if attribute is not None:
                screen[at + 1] = attribute
            column += 1
            if column > COLUMNS:
                column, row = 1, line_feed(row)
        column, row = 1, line_feed(row)
    return screen, (column, row)


def screen_text(screen):
    rows = []
    for row in range(ROWS):
        line = screen[row * ROW_BYTES:(row + 1) * ROW_BYTES:2]
        rows.append("".join(chr(c) if 32 <= c < 127 else "." for c in line))
    return rows


def pointer_cell(expected, actual):
    """The mouse driver draws its text pointer into the screen memory: the character
    stays, the attribute becomes (a AND 77h) XOR 77h."""
    return actual[0] == expected[0] and actual[1] == (expected[1] & 0x77) ^ 0x77


def compare_screens(expected, actual, pointer_allowed):
    """None when they match (one pointer cell allowed while the viewer runs), else the
    first differing cell, told as column, row, character and attribute."""
    differing = [i for i in range(0, len(expected), 2) if expected[i:i + 2] != actual[i:i + 2]]
    if pointer_allowed and len(differing) == 1 and pointer_cell(expected[differing[0]:differing[0] + 2],
                                                                actual[differing[0]:differing[0] + 2]):
        return None
    if not differing:
        return None
    i = differing[0]
    return (f"{len(differing)} cell(s) differ; the first at column {i // 2 % COLUMNS + 1}, row {i // ROW_BYTES + 1}: "
            f"{actual[i]:02X}h/{actual[i + 1]:02X}h, wanted {expected[i]:02X}h/{expected[i + 1]:02X}h")


# ---- The container written by tessera_fixture ------------------------------------------

class Container:
    def __init__(self, path):
        self.path = path
        with open(path, "rb") as file:
            self.bytes = file.read()
        self.header = self.bytes[HEADER_OFFSET:HEADER_OFFSET + 228]

    def start_row(self, entry):
        at = 3 + 5 * (entry - 1)
        return self.header[at] | self.header[at + 1] << 8

    def page(self, section, top):
        """The screen of section from its row top (counted from 1): rows past the
        section's end are zero bytes (the cleared pool)."""
        first, end = self.start_row(section), self.start_row(section + 1)
        screen = bytearray()
        for row in range(first + top - 1, first + top - 1 + ROWS):
            if row < end:
                at = ROW_AREA_OFFSET + ROW_BYTES * row
                screen += self.bytes[at:at + ROW_BYTES]
            else:
                screen += bytes(ROW_BYTES)
        return screen


def code_range(map_path, function):
    """The addresses of a function's code in the link map: its section's start and end."""
    with open(map_path) as file:
        text = file.read()
    match = re.search(r"^ \.text\.(_Z\d+" + function + r"\w*)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)", text, re.M)
    if not match:
        raise SystemExit(f"{map_path}: no code of {function}")
    start = int(match.group(2), 16)
    return start, start + int(match.group(3), 16)


# ---- The machine: Xvfb, tmux, DOSBox --------------------------------------------------

class XImage(ctypes.Structure):
    """The leading fields of Xlib's XImage, as far as the pixels."""
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class XConnection:
    """A connection of the driver's own to the X server, through libX11 and libXtst
    (xdotool's own libraries), for the two things one xdotool command per event cannot
    give: a tap whose press and release reach the server in one write, so that no
    scheduling delay can come between them, and a window's pixels, read without
    sending a key."""
    KEY_NAMES = {"ctrl": "Control_L", "alt": "Alt_L", "shift": "Shift_L"}  # as xdotool names them
    ZPIXMAP = 2

    def __init__(self, display):
        self.xlib = ctypes.CDLL("libX11.so.6")
        self.xtest = ctypes.CDLL("libXtst.so.6")
        self.xlib.XOpenDisplay.restype = ctypes.c_void_p
        self.xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xlib.XFlush.argtypes = [ctypes.c_void_p]
        self.xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xlib.XStringToKeysym.restype = ctypes.c_ulong
        self.xlib.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.xlib.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.xlib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.xlib.XGetImage.restype = ctypes.POINTER(XImage)
        self.xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                        ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.xlib.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        self.xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        # Xlib's default handler ends the process on an X error (a window that has just
        # gone away, say); this one lets the call return its failure instead.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self.error_handler = handler_type(lambda display, event: 0)
        self.xlib.XSetErrorHandler.argtypes = [handler_type]
        self.xlib.XSetErrorHandler.restype = ctypes.c_void_p
        self.xlib.XSetErrorHandler(self.error_handler)
        self.display = self.xlib.XOpenDisplay(display.encode())
        if not self.display:
            raise SystemExit(f"cannot open the X display {display}")

    def close(self):
        if self.display:
            self.xlib.XCloseDisplay(self.display)
            self.display = None

    def keycodes(self, keys):
        """keys as xdotool takes them ("Down", "ctrl+c")."""
        codes = []
        for name in keys.split("+"):
            code = self.xlib.XKeysymToKeycode(self.display, self.xlib.XStringToKeysym(self.KEY_NAMES.get(name, name).encode()))
            if not code:
                raise SystemExit(f"the X server has no key for {name!r}")
            codes.append(code)
        return codes

    def tap(self, keys):
        """Every key pressed in order, then released in reverse, all sent with one flush."""
        codes = self.keycodes(keys)
        for code in codes:
            self.xtest.XTestFakeKeyEvent(self.display, code, 1, 0)
        for code in reversed(codes):
            self.xtest.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.xlib.XFlush(self.display)

    def press(self, keys, down):
        """Presses the keys in order (down) or releases them in reverse; returns once
        the X server has handled the events."""
        codes = self.keycodes(keys)
        for code in codes if down else reversed(codes):
            self.xtest.XTestFakeKeyEvent(self.display, code, 1 if down else 0, 0)
        self.sync()

    def sync(self):
        """Returns once the X server has handled every request sent so far."""
        self.xlib.XSync(self.display, 0)

    def pixels(self, window, x, y, width, height):
        """The pixels of a rectangle of the window, or None when it cannot be read."""
        image = self.xlib.XGetImage(self.display, int(window), x, y, width, height, ctypes.c_ulong(-1).value, self.ZPIXMAP)
        if not image:
            return None
        try:
            return ctypes.string_at(image.contents.data, image.contents.bytes_per_line * image.contents.height)
        finally:
            self.xlib.XDestroyImage(image)


class Machine:
    def __init__(self):
        """An X server of its own on the first free display from :170. Another test may
        take the same number at the same moment; the lock file then names the other
        server, which may well answer (so an answer alone proves nothing), ours ends,
        and the next number is tried."""
        self.socket = f"tessera-dos-{os.getpid()}"
        self.dosbox_pid = None
        self.window = None
        self.xvfb = None
        self.connection = None
        self.input_mark = None  # DOSBox's processor time when the last input went out
        self.last_tap = 0.0
        number = 170
        for attempt in range(20):
            while os.path.exists(f"/tmp/.X11-unix/X{number}") or os.path.exists(f"/tmp/.X{number}-lock"):
                number += 1
            self.env = dict(os.environ, DISPLAY=f":{number}")
            self.xvfb = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1024x768x24", "-noreset", "-nolisten", "tcp"],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if wait_for(lambda: self.xvfb.poll() is not None or self.owns_display(number), 20, 0.05) \
                    and self.xvfb.poll() is None and self.owns_display(number):
                self.connection = XConnection(f":{number}")
                return
            self.close()
            number += 1
        raise SystemExit("Xvfb did not start")

    def owns_display(self, number):
        """Our Xvfb holds the display's lock (its process id is in the lock file) and answers."""
        lock = (read_file(f"/tmp/.X{number}-lock") or b"").strip()
        return lock == str(self.xvfb.pid).encode() and self.x("getmouselocation").returncode == 0

    def x(self, *arguments):
        return run("xdotool", *arguments, env=self.env)

    def tmux(self, *arguments):
        return run("tmux", "-L", self.socket, *arguments)

    def close(self):
        self.stop_dosbox()
        if self.connection:
            self.connection.close()
            self.connection = None
        self.tmux("kill-server")
        tmux_directory = os.environ.get("TMUX_TMPDIR", "/tmp")
        socket = os.path.join(tmux_directory, f"tmux-{os.getuid()}", self.socket)
        if os.path.exists(socket):  # tmux leaves its socket behind
            os.remove(socket)
        if self.xvfb and self.xvfb.poll() is None:
            self.xvfb.terminate()
            self.xvfb.wait()

    # -- DOSBox

    def start_dosbox(self, directory):
        """Starts DOSBox on directory as drive C: running RUN.BAT, and waits for its window
        and for RUN.BAT to reach the program (STARTED.TXT). Retries the start only."""
        for attempt in range(3):
            for name in ("STARTED.TXT", "DOSBOX.PID"):
                if os.path.exists(os.path.join(directory, name)):
                    os.remove(os.path.join(directory, name))
            self.x("mousemove", "1000", "700")  # off the window, so that its appearance moves no pointer
            # Its standard error goes to a file: the sound library's complaints, written
            # straight to the terminal, shift lines of the debugger's screen under curses,
            # and read_memory reads that screen for "(Running)".
            command = (f"cd '{directory}' && echo $$ > DOSBOX.PID && DISPLAY={self.env['DISPLAY']} exec dosbox-debug -conf T.CONF "
                       f"-c 'mount c .' -c 'c:' -c 'call RUN.BAT' -c 'exit' 2> DOSBOX.ERR")
            self.input_mark = None
            self.tmux("new-session", "-d", "-s", "dos", "-x", "120", "-y", "45", command)
            pid = wait_for(lambda: (read_file(os.path.join(directory, "DOSBOX.PID")) or b"").strip(), 10)
            self.dosbox_pid = int(pid) if pid else None
            window = wait_for(lambda: self.x("search", "--onlyvisible", "--class", "dosbox").stdout.split(), 20, 0.1)
            started = window and wait_for(lambda: os.path.exists(os.path.join(directory, "STARTED.TXT")), 20)
            if window and started:
                self.window = window[-1]
                self.x("windowfocus", "--sync", self.window)
                self.directory = directory
                return
            print(f"    DOSBox did not start (attempt {attempt + 1}); starting it again")
            self.stop_dosbox()
        raise MachineFailure("DOSBox did not start in three attempts")

    def window_size(self):
        shell = dict(line.split("=", 1) for line in self.x("getwindowgeometry", "--shell", self.window).stdout.split())
        return int(shell.get("WIDTH", 0)), int(shell.get("HEIGHT", 0))

    def dosbox_running(self):
        if self.dosbox_pid is None:
            return False
        try:
            os.kill(self.dosbox_pid, 0)
        except OSError:
            return False
        # A process that has ended but not been reaped by tmux yet counts as gone.
        status = read_file(f"/proc/{self.dosbox_pid}/stat") or b""
        return b") Z " not in status

    def stop_dosbox(self):
        if self.dosbox_running():
            os.kill(self.dosbox_pid, signal.SIGTERM)
            if not wait_for(lambda: not self.dosbox_running(), 5):
                os.kill(self.dosbox_pid, signal.SIGKILL)
                wait_for(lambda: not self.dosbox_running(), 5)
        self.dosbox_pid = None
        self.tmux("kill-session", "-t", "dos")
        wait_for(lambda: not self.x("search", "--onlyvisible", "--class", "dosbox").stdout.split(), 5)

    def wait_for_end(self, seconds):
        return wait_for(lambda: not self.dosbox_running(), seconds)

    # -- Input
    # The debugger's hotkey empties DOSBox's keyboard buffer: key bytes that DOSBox has
    # taken from the X server but not yet passed to the program are lost. On a busy
    # machine DOSBox may take a tap and the next Alt+Pause in one go, so the program
    # would never see the tap. After each input the driver therefore notes DOSBox's
    # processor time, and read_memory sends the hotkey only once DOSBox has run a
    # while since (INPUT_CPU_SECONDS: tens of emulated milliseconds even when the
    # program is idle; the keyboard passes a byte every 0.3 ms).

    def dosbox_cpu_seconds(self):
        """The time DOSBox's (one) thread has run, from the scheduler's account (in
        nanoseconds; in clock ticks from /proc/PID/stat where the kernel keeps no
        schedstat)."""
        schedstat = read_file(f"/proc/{self.dosbox_pid}/schedstat")
        if schedstat:
            return int(schedstat.split()[0]) / 1e9
        stat = (read_file(f"/proc/{self.dosbox_pid}/stat") or b") " + b"0 " * 20).rsplit(b")", 1)[1].split()
        return (int(stat[11]) + int(stat[12])) / os.sysconf("SC_CLK_TCK")

    def input_sent(self):
        self.connection.sync()  # the X server has handed the events on to DOSBox
        self.input_mark = self.dosbox_cpu_seconds()

    def wait_for_input_taken(self):
        mark, self.input_mark = self.input_mark, None
        if mark is not None and not wait_for(lambda: self.dosbox_cpu_seconds() - mark >= INPUT_CPU_SECONDS, END_SECONDS):
            raise MachineFailure(f"DOSBox has not run {INPUT_CPU_SECONDS * 1000:.0f} ms in {END_SECONDS} s since the last input")

    def send_tap(self, keys):
        """A press and release sent together. Taps follow each other at least 50 ms
        apart: SDL takes a release followed within 2 ms by a press of the same key for
        the X server's auto-repeat, and drops both."""
        wait = self.last_tap + 0.05 - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        self.connection.tap(keys)
        self.last_tap = time.monotonic()

    def tap(self, keys):
        self.send_tap(keys)
        self.input_sent()

    def key_down_up(self, key, seconds):
        """Holds the key for the given time from when DOSBox has taken the press (the
        X server or DOSBox may be kept from a core just then): the hold is counted
        from the press DOSBox sees, not from the one the driver sent."""
        self.connection.press(key, True)
        self.input_sent()
        self.wait_for_input_taken()
        time.sleep(seconds)
        self.connection.press(key, False)
        self.last_tap = time.monotonic()
        self.input_sent()

    def click(self, column, row, button):
        # DOSBox maps the text-mode pointer as if the screen were 720 pixels wide.
        x = (8 * column + 4) * 639 // 720
        y = (8 * row + 4) * 399 // 200
        self.x("mousemove", "--window", self.window, str(x + 1), str(y))  # a move to the same pixel is no event
        self.x("mousemove", "--window", self.window, str(x), str(y))
        time.sleep(0.1)
        self.x("mousedown", button)
        time.sleep(0.15)
        self.x("mouseup", button)
        self.input_sent()

    # -- Memory reads through the debugger

    def pane(self):
        return self.tmux("capture-pane", "-p", "-t", "dos").stdout

    def read_memory(self, *ranges):
        """Stops the emulation, dumps each (address, size) with MEMDUMPBIN and goes on."""
        dump = os.path.join(self.directory, "MEMDUMP.BIN")
        self.wait_for_input_taken()
        for attempt in range(1, HOTKEY_ATTEMPTS + 1):
            self.x("windowfocus", "--sync", self.window)
            # Alt and Pause in one write, as close together as they can be: a Pause
            # that SDL takes without Alt goes to the program instead.
            self.send_tap("alt+Pause")
            self.connection.sync()
            sent = self.dosbox_cpu_seconds()
            if wait_for(lambda: "(Running)" not in self.pane(), HOTKEY_SECONDS):
                break
            if attempt == HOTKEY_ATTEMPTS:
                raise MachineFailure(f"the debugger did not stop the emulation ({attempt} times Alt+Pause); its screen:\n"
                                     + self.pane())
        if attempt > 1:
            # The hotkey is this driver's instrument, never an input of the program, so
            # sending it again hides no fault of the program; but an earlier one that
            # was only late must reach DOSBox while it is stopped, not after F5.
            wait_for(lambda: self.dosbox_cpu_seconds() - sent >= INPUT_CPU_SECONDS, END_SECONDS)
        results = []
        for address, size in ranges:
            if os.path.exists(dump):
                os.remove(dump)
            self.tmux("send-keys", "-t", "dos", f"MEMDUMPBIN {address} {size:X}", "Enter")
            data = wait_for(lambda: (lambda d: d if d is not None and len(d) == size else None)(read_file(dump)), 20)
            if data is None:
                raise MachineFailure(f"the debugger wrote no dump of {address}")
            results.append(bytearray(data))
        self.tmux("send-keys", "-t", "dos", "F5")
        if not wait_for(lambda: "(Running)" in self.pane(), 20):
            raise MachineFailure("the debugger did not let the emulation go on")
        return results

    def read_screen(self):
        return self.read_memory(("B800:0000", 4000))[0]

    def wait_for_rest(self, cells, seconds, interval=0.25, quiet=3):
        """Waits until the pixels of the text cells (column, row, width, height; 8x16
        pixels each) have stayed the same over quiet intervals in a row, watching the
        window only: no key is sent meanwhile. False if they were still changing (or
        could not be read) when the time was up."""
        column, row, width, height = cells
        deadline = time.monotonic() + seconds
        last, unchanged = None, 0
        while unchanged < quiet:
            if time.monotonic() > deadline:
                return False
            time.sleep(interval)
            pixels = self.connection.pixels(self.window, 8 * column, 16 * row, 8 * width, 16 * height)
            unchanged = unchanged + 1 if pixels is not None and pixels == last else 0
            last = pixels
        return True


# ---- One scenario ------------------------------------------------------------------

class Run:
    """A scenario on a fresh DOSBox: its setup lines, then its steps."""

    def __init__(self, machine, container, tools, map_path, viewer, scenario, work):
        self.machine = machine
        self.container = container
        self.map_path = map_path
        self.name = scenario["name"]
        self.cursor = START_CELL
        self.graphics = False
        self.commands = []
        self.steps = []
        for where, words in scenario["steps"]:
            if words[0] == "cursor":
                self.cursor = (int(words[1]), int(words[2]))
            elif words[0] == "graphics":
                self.graphics = True
            elif words[0] in ("run", "do"):
                self.commands.append((words[0], " ".join(words[1:])))
            else:
                self.steps.append((where, words))
        if not any(kind == "run" for kind, _ in self.commands):
            self.commands.append(("run", "C.EXE"))
        self.runs = [command for kind, command in self.commands if kind == "run"]
        self.directory = os.path.join(work, self.name)
        os.makedirs(os.path.join(self.directory, "ART"))
        shutil.copy(container.path, os.path.join(self.directory, "C.EXE"))
        shutil.copy(container.path, os.path.join(self.directory, "ART", "SHOW.EXE"))
        shutil.copy(viewer, os.path.join(self.directory, "VIEWER.EXE"))
        for tool in tools:
            shutil.copy(tool, self.directory)
        with open(os.path.join(self.directory, "T.CONF"), "w") as file:
            file.write(DOSBOX_CONFIG)
        with open(os.path.join(self.directory, "RUN.BAT"), "w", newline="\r\n") as file:
            file.write(self.batch())

    def batch(self):
        """PAINT (or MODE13); the marker before the first run; each run with an
        errorlevel ladder that writes its status to EXIT<n>.TXT, each "do" with its
        output sent nowhere; then HOLD."""
        lines = ["@echo off", "MODE13" if self.graphics else f"PAINT {self.cursor[0]} {self.cursor[1]}"]
        n = 0
        for kind, command in self.commands:
            if kind == "do":
                lines.append(command + " > NUL")
                continue
            n += 1
            if n == 1:
                lines.append("echo.> STARTED.TXT")
            lines.append(command)
            lines += [f"if errorlevel {status} goto r{n}e{status}" for status in range(255, -1, -1)]
            for status in range(255, -1, -1):
                lines += [f":r{n}e{status}", f"echo {status}> EXIT{n}.TXT", f"goto r{n}end"]
            lines.append(f":r{n}end")
        lines.append("HOLD")
        return "\n".join(lines) + "\n"

    def before(self):
        """The screen and the cursor that the first command finds."""
        if self.graphics:
            return blank_screen(), (1, 1)  # the switch to mode 3 clears the screen
        return pattern_screen(), self.cursor

    # -- Steps

    def execute(self):
        self.where = "start"
        try:
            self.machine.start_dosbox(self.directory)
            # Every run shows the 80x25 text screen (640x400 pixels) at last; from a
            # graphics mode (MODE13 leaves the window at 320x200), only once the
            # viewer has switched and DOSBox has resized its window, 50 ms later. That
            # resize resets SDL's keyboard (it releases every key SDL holds), so no
            # key goes to DOSBox before it.
            if not wait_for(lambda: self.machine.window_size() == TEXT_WINDOW, PAGE_SECONDS, 0.05):
                self.fail(f"the window never took the text screen's size (it is {self.machine.window_size()})")
            if self.steps and self.steps[0][1][0] not in ("report", "short-of-memory"):
                self.expect_page(1, 1, "the first page")
            for where, words in self.steps:
                self.where = where
                getattr(self, "step_" + words[0].replace("-", "_"))(*words[1:])
        except MachineFailure as failure:
            raise Failure(f"{self.where}: {failure}")

    def fail(self, message, screen=None):
        if screen is not None:
            message += "\n" + "\n".join("      | " + line for line in screen_text(screen))
        raise Failure(f"{self.where}: {message}")

    def expect_page(self, section, top, what=None):
        expected = self.container.page(section, top)
        screen = None
        deadline = time.monotonic() + PAGE_SECONDS
        while True:
            screen = self.machine.read_screen()
            difference = compare_screens(expected, screen, pointer_allowed=True)
            if difference is None:
                return screen
            if time.monotonic() > deadline:
                self.fail(f"{what or f'section {section} from row {top}'} never showed: {difference}", screen)
            time.sleep(0.15)

    def step_tap(self, key):
        """A press and an immediate release. The latch is a level and each pass of a held
        arrow key pauses 30 ms (PageUp and PageDown 15 ms), so a key held about 100 ms
        moves three to seven rows, as it would on a PC: one row is a tap shorter than
        one pause. So the release must never lag the press: "xdotool key" sends them as
        two requests with a sleep between, which a busy machine stretches into a hold."""
        self.machine.tap(KEYS.get(key, key))

    def step_hold(self, key, milliseconds):
        self.machine.key_down_up(KEYS.get(key, key), int(milliseconds) / 1000)

    def step_click(self, column, row, button):
        self.machine.click(int(column), int(row), BUTTONS[button])

    def step_screen(self, section, top):
        self.expect_page(int(section), int(top))

    def top_row(self, section):
        screen = self.machine.read_screen()
        match = re.match(r"S(\d+) R(\d+)", screen_text(screen)[0])
        if not match or int(match.group(1)) != section:
            self.fail(f"the top line shows no row of section {section}", screen)
        top = int(match.group(2))
        difference = compare_screens(self.container.page(section, top), screen, pointer_allowed=True)
        if difference:
            self.fail(f"section {section} from row {top} is not drawn exactly: {difference}", screen)
        return top

    def step_moved(self, section, low, high):
        """The release reaches the viewer some time after it is sent (on a busy machine,
        up to seconds), so first the screen must come to rest, watched through the
        window's pixels of the row label: a debugger read before that would send the
        Alt of Alt+Pause, which replaces the held key in the latch and would stop a
        viewer that kept scrolling. Then the two exact reads, about 300 ms apart. A
        viewer that ignored the release would scroll on to the section's end (past
        HIGH) or still be moving when the time is up."""
        section, low, high = int(section), int(low), int(high)
        if not self.machine.wait_for_rest(LABEL_CELLS, REST_SECONDS):
            self.fail(f"the screen was still changing {REST_SECONDS} s after the release")
        first = self.top_row(section)
        if not low <= first <= high:
            self.fail(f"the held key scrolled to row {first}, wanted {low} to {high}")
        time.sleep(0.3)
        second = self.top_row(section)
        if second != first:
            self.fail(f"the viewer went on scrolling after the release: row {first}, then {second}")

    def exit_status(self, n):
        status = wait_for(lambda: read_file(os.path.join(self.directory, f"EXIT{n}.TXT")), END_SECONDS)
        if status is None:
            self.fail(f"run {n} ({self.runs[n - 1]}) has not ended")
        return int(status.decode().strip())

    def after_end(self):
        """Waits for HOLD, then reads the screen, the video mode and the cursor; also
        fails when a key reached the system's keyboard buffer while the viewer ran."""
        holding = wait_for(lambda: read_file(os.path.join(self.directory, "HOLDING.TXT")), END_SECONDS)
        if holding is None:
            self.fail("HOLD never ran after the viewer")
        screen, bios = self.machine.read_memory(("B800:0000", 4000), ("0040:0049", 9))
        if holding != b"0":
            self.fail("keys pressed while the viewer ran reached the system's keyboard buffer", screen)
        mode, cursor = bios[0], (bios[7] + 1, bios[8] + 1)
        return screen, mode, cursor

    def finish(self):
        """Lets HOLD end, and DOSBox with it."""
        self.machine.tap("space")
        if not self.machine.wait_for_end(END_SECONDS):
            self.fail("DOSBox did not end after the last run")

    def expect_end(self, screen, mode, cursor, expected, expected_cursor, what):
        if mode != 3:
            self.fail(f"video mode {mode:02X}h after the end, wanted 03h (80x25 colour text)", screen)
        difference = compare_screens(expected, screen, pointer_allowed=False)
        if difference:
            self.fail(f"the screen after the end is not {what}: {difference}", screen)
        if cursor != expected_cursor:
            self.fail(f"the cursor stands at column {cursor[0]}, row {cursor[1]} after the end, "
                      f"wanted column {expected_cursor[0]}, row {expected_cursor[1]}", screen)

    def step_exit(self, status):
        got = self.exit_status(1)
        screen, mode, cursor = self.after_end()
        if got != int(status):
            self.fail(f"exit status {got}, wanted {status}", screen)
        before, start = self.before()
        expected, expected_cursor = write_console(before, start[0], start[1], BANNER, 0x07)
        self.expect_end(screen, mode, cursor, expected, expected_cursor, "the one from before with the banner at the cursor")
        self.finish()

    def step_report(self, number, function):
        """The bare viewer: "Runtime error NNN at SSSS:OOOO." at the cursor, in the
        attributes that were there, and the number as exit status. The location is the
        place of the check in function, from the link map; the segment is 0000, the
        load segment itself (code, data and stack share one segment)."""
        got = self.exit_status(1)
        screen, mode, cursor = self.after_end()
        before, start = self.before()
        row = screen_text(screen)[start[1] - 1]
        match = re.match(r"Runtime error (\d{3}) at ([0-9A-F]{4}):([0-9A-F]{4})\.", row[start[0] - 1:])
        if not match:
            self.fail("no runtime error report at the cursor", screen)
        if got != int(number) or int(match.group(1)) != int(number):
            self.fail(f"report {match.group(1)} with exit status {got}, wanted {number} twice", screen)
        low, high = code_range(self.map_path, function)
        segment, offset = int(match.group(2), 16), int(match.group(3), 16)
        if segment != 0 or not low < offset <= high:
            self.fail(f"the location {match.group(2)}:{match.group(3)} is not in {function} "
                      f"(0000:{low:04X} to 0000:{high:04X})", screen)
        expected, expected_cursor = write_console(before, start[0], start[1], [match.group(0)], None)
        self.expect_end(screen, mode, cursor, expected, expected_cursor, "the one from before with the report")
        self.finish()

    def step_short_of_memory(self, difference):
        """Every run wrote "You'll need about N more memory to run this." at the cursor
        in the attribute found there, then ended with 154; N grows from one run to the
        next by the memory taken in between (LOADFIX), plus up to 2 KB that DOS keeps
        for that call itself (its environment and block headers)."""
        for n in range(1, len(self.runs) + 1):
            got = self.exit_status(n)
            if got != 154:
                self.fail(f"run {n} ({self.runs[n - 1]}) ended with {got}, wanted 154")
        screen, mode, cursor = self.after_end()
        expected, (column, row) = self.before()
        shortfalls = []
        for n in range(len(self.runs)):
            text = "".join(screen_text(screen))[(row - 1) * COLUMNS + column - 1:]
            match = re.match(r"You'll need about (\d+) more memory to run this\.", text)
            if not match:
                self.fail(f"run {n + 1} wrote no low-memory message at the cursor (row {row})", screen)
            shortfalls.append(int(match.group(1)))
            attribute = expected[((row - 1) * COLUMNS + column - 1) * 2 + 1] & 0x7F
            expected, (column, row) = write_console(expected, column, row, [match.group(0)], attribute)
        if not all(0 < n < 160000 for n in shortfalls):
            self.fail(f"shortfalls {shortfalls}: each must lie between 1 and 159999")
        steps = [b - a for a, b in zip(shortfalls, shortfalls[1:])]
        if any(not int(difference) <= step < int(difference) + 2048 for step in steps):
            self.fail(f"shortfalls {shortfalls} do not grow by {difference} (up to 2 KB more) from run to run")
        self.expect_end(screen, mode, cursor, expected, (column, row), "the one from before with the messages")
        self.finish()


def assemble_tools(work):
    tools = []
    for name in ("paint", "hold", "mode13"):
        output = os.path.join(work, name.upper() + ".COM")
        result = run("nasm", "-f", "bin", "-o", output, os.path.join(HERE, name + ".asm"))
        if result.returncode != 0:
            raise SystemExit(result.stdout)
        tools.append(output)
    return tools


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("viewer")
    parser.add_argument("fixture")
    parser.add_argument("map")
    parser.add_argument("scenarios", nargs="+")
    parser.add_argument("--only", help="run only the scenario of this name")
    arguments = parser.parse_args()
    for tool in ("Xvfb", "xdotool", "tmux", "dosbox-debug", "nasm"):
        if shutil.which(tool) is None:
            print(f"SKIP: {tool} is not installed (tools/install-deps.sh installs it)")
            return 77

    work = tempfile.mkdtemp(prefix="tessera-dos.")
    machine = None
    failures = []
    began = time.monotonic()
    try:
        container_path = os.path.join(work, "fixture.exe")
        result = run(arguments.fixture, arguments.viewer, container_path)
        if result.returncode != 0:
            raise SystemExit(result.stdout)
        container = Container(container_path)
        tools = assemble_tools(work)
        machine = Machine()
        for path in arguments.scenarios:
            for scenario in parse_scenarios(path):
                if arguments.only and scenario["name"] != arguments.only:
                    continue
                started = time.monotonic()
                attempt = Run(machine, container, tools, arguments.map, arguments.viewer, scenario, work)
                try:
                    attempt.execute()
                    print(f"ok    {scenario['name']} ({time.monotonic() - started:.1f} s)")
                except Failure as failure:
                    print(f"FAIL  {scenario['name']}: {failure}")
                    failures.append(scenario["name"])
                finally:
                    machine.stop_dosbox()
                sys.stdout.flush()
    finally:
        if machine:
            machine.close()
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(failures)} failure(s) in {time.monotonic() - began:.0f} s" + (": " + ", ".join(failures) if failures else ""))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
