#!/usr/bin/env python3
"""Writes the seed corpus of every harness (fuzz/corpus/<harness>/) from the test
fixtures: the cases of the unit tests' tables and the demo's pages. Run from the
top of the tree after `make` (the demo pages are drawn into build/demo-art):

    python3 fuzz/make_seeds.py build

Each harness reads a few leading bytes of its own (see the harness) before the
bytes under test; the seeds lead with them too."""
import os
import struct
import sys

build = sys.argv[1] if len(sys.argv) > 1 else "build"
here = os.path.dirname(os.path.abspath(__file__))


def demo(name):
    path = os.path.join(build, "demo-art", name) if name != "about.txt" else os.path.join(here, "..", "demo", name)
    with open(path, "rb") as f:
        return f.read()


def write(harness, name, data):
    directory = os.path.join(here, "corpus", harness)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def sauce(title=b"", data_type=1, file_type=1, info1=0, flags=0, comments=(), end_of_text=True, size=0):
    record = bytearray(128)
    record[0:7] = b"SAUCE00"
    for at, width, text in ((7, 35, title), (42, 20, b"Author"), (62, 20, b"Group"), (82, 8, b"19960704")):
        record[at:at + width] = text[:width].ljust(width, b" ")
    record[90:94] = struct.pack("<I", size)
    record[94], record[95] = data_type, file_type
    record[96:98] = struct.pack("<H", info1)
    record[104], record[105] = len(comments), flags
    block = b"COMNT" + b"".join(c.ljust(64, b" ") for c in comments) if comments else b""
    return (b"\x1a" if end_of_text else b"") + block + bytes(record)


# ---- ANSI: the reader's table cases and the demo's ANSI pages -------------------
ansi_cases = {
    "colours": b"\x1b[30mA\x1b[31mB\x1b[1;34mB\x1b[5;37;41mK\x1b[7mR\x1b[0;1;7mS\x1b[mB\x1b[;35mD\x1b[4;32mA",
    "cursor": b"AB\x1b[2DC\x1b[5CX\x1b[3BX\r\n\r\nX\x1b[2AY\x1b[3;10HX\x1b[2;4fX\x1b[;5HA\x1b[1;200HX\x1b[sCD\x1b[uX",
    "erase": b"AAAA\r\nBBBB\x1b[2;2H\x1b[44m\x1b[1J\x1b[1;3H\x1b[K\x1b[1K\x1b[2K\x1b[J\x1b[2JX",
    "lines": b"x" * 80 + b"Y\r\n\tA\r\n1234567\tB\x1b[1;75H\tX\nC\rD\x01\x07\x08\x7f\xdb\x1aCD",
    "unknown": b"A\x1b[?25lB\x1b[=7hC\x1b[10;20rD\x1b[6nE\x1b[1;2;3zF\x1b[?31mA\x1b" b"B\x1b[12\r\nB\x1b[3",
    "parameters": b"\x1b[" + b"0;" * 15 + b"41mX\x1b[9999B\x1b[" + b"9" * 12 + b"CX",
    "later-colours": b"\x1b[38;5;5mA\x1b[1;38;5;4mA\x1b[38;5;12mA\x1b[38;5;196mA\x1b[38;5;244mC\x1b[48;5;196mB"
                     b"\x1b[0;48;2;255;85;85mC\x1b[38;2;255;255;85mA\x1b[38:5:2mA\x1b[38:2::0:170:170mB\x1b[91mA\x1b[101mB"
                     b"\x1b[38;5mA\x1b[38;2;255;0mB\x1b[38;7;1mA\x1b[48:3:1:2:3;5mB\x1b[0;255;0;0tX\x1b[1;0;0;255tY",
}
for name, data in ansi_cases.items():
    write("ansi", name, data)
write("ansi", "demo-menu.ans", demo("menu.ans"))
write("ansi", "demo-keys.ans", demo("keys.ans"))

# ---- Art files: one leading byte chooses the name (see art_fuzz.cpp) --------------
BIN, ANS, TXT, NONE = 0, 1, 3, 8
text_case = b"tabs\tstop\r\nCR LF\rCR\nLF" + b"y" * 81 + b"\r\n\x1aafter"
write("art", "glyphs.bin", bytes([BIN]) + demo("glyphs.bin"))
write("art", "palette-short-row.bin", bytes([BIN]) + demo("palette.bin")[:1000])
write("art", "menu.ans", bytes([ANS]) + demo("menu.ans"))
write("art", "about.txt", bytes([TXT]) + demo("about.txt"))
write("art", "text.txt", bytes([TXT]) + text_case)
write("art", "ice-text-by-sauce", bytes([NONE]) + b"iCE\r\n" + sauce(b"Ice", 1, 0, 80, 1))
write("art", "bin-by-sauce-40-wide", bytes([NONE]) + b"\xdb\x1f" * 80 + sauce(b"Narrow", 5, 20))
write("art", "ansi-by-content", bytes([NONE]) + ansi_cases["colours"])
write("art", "empty-ansi", bytes([ANS]) + b"junk\x1b[2J")

# ---- SAUCE records: the reader's table cases -------------------------------------
write("sauce", "with-comments", b"art" + sauce(b"Commented", comments=(b"first line", b"second line, longer")))
write("sauce", "without-end-of-text", b"hello\x1a!" + sauce(b"T", end_of_text=False))
no_block = b"art" + sauce(b"Claims", comments=(b"x", b"y", b"z"))
write("sauce", "comment-count-without-block", no_block[:4] + no_block[-128:])
write("sauce", "record-only", sauce(b"Only", end_of_text=False))
write("sauce", "record-inside-the-art", b"SAUCE00" + b"x" * 200)
write("sauce", "binary-text", b"\x1a" * 320 + sauce(b"A title of thirty-five characters!!", 5, 40, 0x1234, 1))
write("sauce", "demo-keys.ans", demo("keys.ans")[-600:])

# ---- The packer: mode (+4 --ice, +8 --blink), name, hotspot section, X1, X2, Y (2 bytes), then the art ----
def packed(mode, name, section, x1, x2, y, art):
    return bytes([mode, name, section, x1, x2]) + struct.pack("<H", y) + art

write("pack", "menu-alone.ans", packed(0, 0, 0, 0, 0, 0, demo("menu.ans")))
write("pack", "menu-and-section.ans", packed(1, 0, 2, 16, 63, 12, demo("menu.ans")))
write("pack", "auto-menu.txt", packed(2, 2, 0, 0, 0, 0, demo("about.txt")))
write("pack", "auto-menu-of-two.bin", packed(3, 1, 0, 0, 0, 0, demo("palette.bin")))
write("pack", "ice-menu.ans", packed(4, 0, 0, 0, 0, 0, demo("menu.ans")))
write("pack", "blink-auto-menu.bin", packed(2 + 8, 1, 0, 0, 0, 0, demo("palette.bin")))
write("pack", "hotspot-off-the-menu.bin", packed(1, 1, 2, 70, 90, 300, demo("glyphs.bin")[:3200]))

# ---- Terminal input: flags, start time, then reads (length, ms after, progress) ----
def reads(key_releases, start, *chunks):
    data = bytes([1 if key_releases else 0]) + struct.pack("<I", start)
    for gap, progress, chunk in chunks:
        for at in range(0, max(len(chunk), 1), 31):
            piece = chunk[at:at + 31]
            data += bytes([len(piece), gap, progress]) + piece
    return data

legacy = b"\x1b[A\x1b[B\x1bOA\x1bOB\x1b[5~\x1b[6~\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[1;5B\x1b[1;2ArRx\r\x03 \x7f\xc3\xa9\x1b[Z"
kitty = b"\x1b[1;1:2B\x1b[1;1:3B\x1b[6;1:2~\x1b[6;1:3~\x1b[27u\x1b[27;1:3u\x1b[114;2u\x1b[57407u\x1b[57420;1:3u\x1b[99;5u"
mouse = b"\x1b[<35;12;3M\x1b[<0;12;3M\x1b[<32;14;3M\x1b[<0;14;3m\x1b[<2;80;25M\x1b[<65;10;10M\x1b[<64;10;10M\x1b[<35;9000;7M"
replies = b"\x1b[12;40R\x1b[?11u\x1b[?62;22c\x1b[I\x1b[O"
write("terminal_input", "legacy-keys", reads(False, 1000, (40, 5, legacy)))
write("terminal_input", "kitty-keys", reads(True, 1000, (40, 5, kitty)))
write("terminal_input", "mouse-and-replies", reads(False, 0xFFFFFF00, (20, 5, mouse), (10, 4, replies)))
write("terminal_input", "auto-repeat", reads(False, 0, *[(40, 4, b"\x1b[B")] * 8, (200, 7, b"x")))
write("terminal_input", "lone-esc-and-tmux", reads(False, 500, (0, 4, b"\x1b"), (60, 5, b"[B\x1br\x1b\x1b[B")))
write("terminal_input", "split-sequences", reads(True, 0, (1, 0, b"\x1b[6;1"), (1, 0, b":3~\x1b[<0;12"), (1, 1, b";3M")))

# ---- Terminal output: the terminal (colour mode 0-2, +4 back colour erase, +8 REP,
# +16 80 columns, +32 bright backgrounds), then passes (see terminal_output_fuzz.cpp) ----
screen = demo("glyphs.bin")[:4000]
write("terminal_output", "demo-page-scrolled", bytes([1 + 4 + 8 + 16, 0]) + screen + bytes([1, 1, 0, 0x07, 0xDB, 0x4E, 1, 46]) +
      b"\x00\x07" * 48 + bytes([2, 3, 5, 0, 0x1B, 0x9E, 200, 7, 0x9B, 0x70, 0xFF, 3, 0x00, 0x00, 0x00]))
write("terminal_output", "every-byte-truecolour", bytes([2 + 4, 0]) + bytes(b for i in range(2000) for b in (i % 256, (i * 7) % 256)))
write("terminal_output", "forgotten-16-bright", bytes([0 + 8 + 32, 0]) + screen + bytes([3, 2, 1, 0, 0, 0x41, 0x1F, 4]))

# ---- The viewer on a container: flags, cut, event count, events, table and rows ----
def label_rows(section, count):
    rows = b""
    for row in range(1, count + 1):
        text = b"S%d R%03d" % (section, row)
        attribute = 0x10 * (section % 8) + 1 + row % 15
        rows += b"".join(bytes([c, attribute]) for c in text.ljust(80))
    return rows


def table(count, entries):
    header = bytearray(228)
    header[0:3] = bytes([0x00, 0x0E, count])
    for i, (start, x1, x2, y) in enumerate(entries):
        header[3 + 5 * i:8 + 5 * i] = struct.pack("<HBBB", start, x1, x2, y)
    return bytes(header)


def events(*scheduled):
    return bytes([len(scheduled)]) + b"".join(bytes(e) for e in scheduled)


two_sections = table(2, [(0, 0, 0, 0), (30, 3, 20, 5), (50, 0, 0, 0)]) + label_rows(1, 30) + label_rows(2, 20)
visit = events((1, 10, 4, 20), (2, 5, 4, 30), (0, 6, 0, 200), (0, 2, 0, 60), (0, 1, 0, 40), (3, 40, 10, 30),
               (1, 40, 0, 90), (1, 40, 24, 90), (0, 0, 0, 30))
write("loader", "two-sections-visited", bytes([1]) + b"\0\0" + visit + two_sections)
write("loader", "keys-only", bytes([0]) + b"\0\0" + events((0, 6, 0, 250), (0, 5, 0, 10), (0, 1, 0, 10)) + two_sections)
damaged = table(200, [(40, 1, 80, 1), (10, 1, 80, 1), (65535, 0, 255, 0), (0, 1, 1, 2)]) + label_rows(3, 12)
write("loader", "damaged-table", bytes([1]) + b"\0\0" + events((2, 0, 0, 20), (2, 1, 1, 20), (0, 7, 0, 100)) + damaged)
# With a file operation that fails: flags bit 2, then the operation (0 open, 1
# position, 2 read, 3 query) and which call of it (2 bytes), before the events.
write("loader", "read-fails-during-a-visit", bytes([5]) + b"\0\0" + visit[:1] + bytes([2]) + struct.pack("<H", 44) +
      visit[1:] + two_sections)
write("loader", "query-fails-at-once", bytes([4]) + b"\0\0" + bytes([0, 3]) + struct.pack("<H", 0) + two_sections)
write("loader", "table-cut-short", bytes([0]) + b"\0\0" + events() + two_sections[:100])
write("loader", "cut-inside-the-viewer", bytes([2]) + struct.pack("<H", 5000) + events())
