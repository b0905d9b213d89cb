#!/usr/bin/env python3
"""End-to-end tests: the real program in a real X window under Xvfb.

    e2e.py --vmu PATH --pictures DIR SCENARIO

Each scenario starts its own Xvfb and runs the program in a scratch run directory holding the
pictures of DIR and a roms/ of games built here from hand-assembled bytes. Keys go in through
xdotool; the window is read back with xwd and chosen pixels and regions are compared. Every wait
polls with a deadline. Exit status 0 on success, 1 on failure, 77 when a tool is missing.
"""

import argparse
import ctypes
import ctypes.util
import os
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SCREEN_X = 40  # the 320x240 screen lies at x 40 of the 400x240 window
LIT = (71, 19, 120)
UNLIT = (87, 137, 117)
MAGENTA = (255, 0, 255)
TOLERANCE = 10  # the screen has 16 bits per pixel
NAME_X, NAME_Y, ARROW_X, ARROW_Y, ROW_STEP = 195, 75, 175, 67, 15
# The longest wait for what should happen; VMU_E2E_WAIT_SCALE stretches it for slow runs (the
# mipsel programs under qemu on a small or busy machine). Waits that something does not happen
# are short and not stretched.
TIMEOUT = 30.0 * float(os.environ.get("VMU_E2E_WAIT_SCALE", "1"))
ASM = ["", ""]  # the assembler and the folder of test games, from the command line

P3_BITS = {"Up": 0, "Down": 1, "Left": 2, "Right": 3}  # the game mirrors P3 bit n to dot 7 - n


class Failure(Exception):
    pass


# --- games ----------------------------------------------------------------------------------

def game(pattern):
    """A game that draws `pattern` in LCD row 0, lights dot (47, 31) and then copies the pressed
    buttons (P3 inverted) into LCD row 1 forever, so that key presses show as dots."""
    code = bytes([
        0x23, 0x08, 0x00,     # mov #0, IE          no interrupts: the game polls
        0x23, 0x25, 0x01,     # mov #1, XBNK
        0x23, 0xFB, 0x01,     # mov #1, 0x1FB       bank 1 byte 123: dot (47, 31)
        0x23, 0x25, 0x00,     # mov #0, XBNK
        0x23, 0x80, pattern,  # mov #pattern, 0x180 row 0, dots 0-7
        0x03, 0x4C,           # loop: ld P3
        0xF1, 0xFF,           # xor #0xFF           a pressed button as a lit dot
        0x13, 0x86,           # st 0x186            row 1, dots 0-7
        0x01, 0xF8,           # br loop
    ])
    return code + bytes(2048 - len(code))  # a game needs at least 1152 bytes


def blank_card():
    """A formatted 128 KiB memory card with an empty directory: root block 255 (signature,
    FAT 254, directory 253 of 13 blocks), FAT with the system blocks chained."""
    card = bytearray(256 * 512)
    root = 255 * 512
    card[root:root + 16] = b"\x55" * 16
    for off, v in ((0x44, 255), (0x46, 254), (0x48, 1), (0x4A, 253), (0x4C, 13), (0x50, 200)):
        struct.pack_into("<H", card, root + off, v)
    fat = 254 * 512
    for k in range(256):
        struct.pack_into("<H", card, fat + 2 * k, 0xFFFC)
    for k in (254, 255, 241):
        struct.pack_into("<H", card, fat + 2 * k, 0xFFFA)
    for k in range(242, 254):
        struct.pack_into("<H", card, fat + 2 * k, k - 1)
    return bytes(card)


def card_with_game(image):
    """blank_card() with `image` as its game at block 0, named in the first directory entry."""
    card = bytearray(blank_card())
    blocks = (len(image) + 511) // 512
    card[:len(image)] = image
    for k in range(blocks):
        struct.pack_into("<H", card, 254 * 512 + 2 * k, k + 1 if k + 1 < blocks else 0xFFFA)
    entry = 253 * 512
    card[entry] = 0xCC
    card[entry + 4:entry + 16] = b"RECORD      "
    struct.pack_into("<HH", card, entry + 0x18, blocks, 1)
    return bytes(card)


def assembled(source):
    """The image our assembler makes of a source in tests/games."""
    out = tempfile.NamedTemporaryFile(suffix=".vms", delete=False)
    out.close()
    try:
        subprocess.run([ASM[0], "-o", out.name, os.path.join(ASM[1], source)], check=True,
                       capture_output=True, timeout=60)
        with open(out.name, "rb") as f:
            return f.read()
    finally:
        os.unlink(out.name)


def panel_lines(text, cells=15):
    """A notice as the menu's panel breaks it: words onto rows of `cells`, a longer word cut."""
    lines, line = [], ""
    for w in text.split():
        w = w[:cells]
        if line and len(line) + 1 + len(w) > cells:
            lines.append(line)
            line = w
        else:
            line = line + " " + w if line else w
    return lines + [line] if line else lines


RECORD_AT = 0x400  # where tests/games/record.s keeps its record


# --- pictures -------------------------------------------------------------------------------

def read_png(path):
    """Rows of (r, g, b) tuples of an 8-bit RGB or RGBA PNG without interlace."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure(f"{path}: not a PNG")
    pos, idat, w = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            w, h, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise Failure(f"{path}: unsupported PNG layout")
            bpp = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    stride = w * bpp
    rows, prev = [], bytearray(stride)
    for y in range(h):
        filt = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if filt == 1:
                line[i] = (line[i] + a) & 0xFF
            elif filt == 2:
                line[i] = (line[i] + b) & 0xFF
            elif filt == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif filt == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(w)])
        prev = line
    return rows


def read_bmp(path):
    """Rows of (r, g, b) of an uncompressed 24-bit BMP."""
    with open(path, "rb") as f:
        data = f.read()
    offset, = struct.unpack("<I", data[10:14])
    w, h, _, bits, compression = struct.unpack("<iiHHI", data[18:34])
    if bits != 24 or compression != 0:
        raise Failure(f"{path}: unsupported BMP layout")
    stride = (w * 3 + 3) & ~3
    rows = []
    for y in range(abs(h)):
        src = (abs(h) - 1 - y) if h > 0 else y
        line = data[offset + src * stride:offset + src * stride + w * 3]
        rows.append([(line[3 * x + 2], line[3 * x + 1], line[3 * x]) for x in range(w)])
    return rows


def close(a, b):
    return all(abs(p - q) <= TOLERANCE for p, q in zip(a, b))


class Pictures:
    def __init__(self, directory):
        self.font = read_png(os.path.join(directory, "font.png"))
        self.arrow = read_png(os.path.join(directory, "arrow.png"))
        self.skin = read_bmp(os.path.join(directory, "vmu-dingoo.bmp"))
        counts = {}
        for row in self.font:
            for p in row:
                if p != MAGENTA:
                    counts[p] = counts.get(p, 0) + 1
        self.ink = max(counts, key=counts.get)  # the glyphs' own colour

    @staticmethod
    def cell(ch):
        c = ord(ch)
        if 0x2C <= c <= 0x3B:
            return (c - 40) * 8
        if 0x41 <= c <= 0x5A:
            return (c - 45) * 8
        return {"(": 8, ")": 16, ">": 368, "!": 376, "?": 384, "[": 392, "]": 400,
                "<": 408}.get(ch, -1)

    def ink_mask(self, text, cells):
        """Where the menu puts glyph ink for `text`, cell by cell: (dx, dy) pixel offsets."""
        mask = set()
        for j, ch in enumerate(text[:cells]):
            x0 = self.cell(ch)
            if x0 < 0:
                continue
            for y in range(8):
                for x in range(8):
                    if self.font[y][x0 + x] == self.ink:
                        mask.add((8 * j + x, y))
        return mask


# --- the X server, the window and the program -------------------------------------------------

class Screen:
    """One read-back of the X root window through xwd."""

    def __init__(self, env):
        data = subprocess.run(["xwd", "-root", "-silent"], env=env, check=True,
                              capture_output=True, timeout=10).stdout
        head = struct.unpack(">25I", data[:100])
        (header_size, _, fmt, _, self.w, self.h, _, byte_order, _, _, _, bits, self.stride,
         _, rmask, gmask, bmask, _, _, ncolors) = head[:20]
        if fmt != 2 or bits not in (24, 32):
            raise Failure("xwd: unexpected image layout")
        self.bytes = bits // 8
        self.order = "<" if byte_order == 0 else ">"
        self.masks = (rmask, gmask, bmask)
        self.data = data[header_size + 12 * ncolors:]
        self.origin = (0, 0)
        self.scale = 1

    def rgb(self, x, y):
        """Pixel (x, y) of the 400x240 display (the top-left one of its block when scaled)."""
        return self.raw(x * self.scale, y * self.scale)

    def raw(self, x, y):
        """Pixel (x, y) of the window as it is."""
        x += self.origin[0]
        y += self.origin[1]
        at = y * self.stride + x * self.bytes
        raw = self.data[at:at + self.bytes]
        v = int.from_bytes(raw, "little" if self.order == "<" else "big")
        out = []
        for m in self.masks:
            shift = (m & -m).bit_length() - 1
            top = m >> shift
            out.append(((v & m) >> shift) * 255 // top)
        return tuple(out)

    def save_ppm(self, path, w, h):
        with open(path, "wb") as f:
            f.write(b"P6 %d %d 255\n" % (w, h))
            for y in range(h):
                f.write(bytes(c for x in range(w) for c in self.rgb(x, y)))


class Session:
    def __init__(self, vmu, pictures_dir, workdir, games, args=(), scale=1, env=None,
                 cwd=None, audio="dummy", prepare=None, screen=None, window=None, inset=(0, 0)):
        self.workdir = workdir
        self.scale = scale
        # The X screen: the default scale is the largest of 1-3 that fits it, so a screen that
        # holds only scale 1 unless more is asked for.
        self.screen = screen or ("1280x800" if scale > 1 else "640x480")
        # The window's size when it is not the display's at the scale, and where in it the
        # display's picture lies.
        self.window_size = window or (400 * scale, 240 * scale)
        self.inset = inset
        self.run = os.path.join(workdir, "run")
        os.makedirs(os.path.join(self.run, "roms"))
        for f in ("vmu-dingoo.bmp", "background.png", "arrow.png", "tarmo-splash.png",
                  "font.png"):
            shutil.copy(os.path.join(pictures_dir, f), self.run)
        for name, data in games.items():
            path = os.path.join(self.run, "roms", name)
            if callable(data):  # made once the assembler is known
                data = data()
            if isinstance(data, str):  # a source in tests/games
                subprocess.run([ASM[0], "-o", path, os.path.join(ASM[1], data)], check=True,
                               capture_output=True, timeout=60)
            else:
                with open(path, "wb") as f:
                    f.write(data)
        if prepare:  # files the program is to find, made once the games are there
            prepare(workdir, vmu)
        self.pics = Pictures(pictures_dir)
        self.xvfb = None
        self.proc = None
        self.out = None
        self.last = None
        self.origin = (0, 0)
        try:
            self._start_x()
            self.out = open(os.path.join(workdir, "vmu.out"), "w+")
            self.data = os.path.join(workdir, "data", "vmu")  # saves, states and pictures
            run_env = dict(self.env, SDL_AUDIODRIVER=audio,
                           XDG_CONFIG_HOME=os.path.join(workdir, "config"),
                           XDG_DATA_HOME=os.path.join(workdir, "data"))
            run_env.update(env or {})
            self.vmu, self.run_env = vmu, run_env
            self.proc = subprocess.Popen([vmu, *args], cwd=cwd or self.run, env=run_env,
                                         stdout=self.out, stderr=subprocess.STDOUT)
            self._find_window()
        except BaseException:
            print("program output:\n" + self.output())
            self.stop()
            raise

    def _start_x(self):
        r, w = os.pipe()
        # -noreset: the video library opens the display, closes it and opens it again at start;
        # a server that resets when its last client leaves can refuse the second open.
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", self.screen + "x24", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        deadline = time.monotonic() + TIMEOUT
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline:
                raise Failure("Xvfb did not start")
            chunk = os.read(r, 16)
            if not chunk:
                raise Failure("Xvfb ended at start")
            number += chunk
        os.close(r)
        self.env = dict(os.environ, DISPLAY=":" + number.decode().strip())

    def relaunch(self, args, cwd):
        """The program once more, after the last one ended: the same display, config and data
        folder, started from another folder."""
        self.proc = subprocess.Popen([self.vmu, *args], cwd=cwd, env=self.run_env,
                                     stdout=self.out, stderr=subprocess.STDOUT)
        self._find_window()

    def _find_window(self):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            self._check_running()
            found = subprocess.run(["xdotool", "search", "--class", "^vmu$"], env=self.env,
                                   capture_output=True, text=True).stdout.split()
            for wid in found:
                geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid],
                                     env=self.env, capture_output=True, text=True).stdout
                g = dict(line.split("=", 1) for line in geo.split() if "=" in line)
                if g.get("WIDTH") == str(self.window_size[0]) and \
                        g.get("HEIGHT") == str(self.window_size[1]):
                    self.window = int(wid)
                    self.window_origin = (int(g["X"]), int(g["Y"]))
                    self.origin = (int(g["X"]) + self.inset[0], int(g["Y"]) + self.inset[1])
                    cx, cy = self.origin[0] + 200, self.origin[1] + 120
                    # No window manager: keys go to the window under the pointer.
                    self.xdo("mousemove", str(cx), str(cy))
                    return
            time.sleep(0.05)
        raise Failure(f"no {self.window_size[0]}x{self.window_size[1]} window of the program "
                      "appeared")

    def _check_running(self):
        if self.proc.poll() is not None:
            raise Failure(f"the program ended early with status {self.proc.returncode}")

    def close_window(self):
        """What a window manager sends when the close button is clicked: a WM_DELETE_WINDOW
        client message."""
        x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                        ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                        ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

        class XEvent(ctypes.Union):
            _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

        d = x11.XOpenDisplay(self.env["DISPLAY"].encode())
        if not d:
            raise Failure("cannot open the display to close the window")
        ev = XEvent()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.window = self.window
        ev.xclient.message_type = x11.XInternAtom(d, b"WM_PROTOCOLS", 0)
        ev.xclient.format = 32
        ev.xclient.data[0] = x11.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent(d, self.window, 0, 0, ctypes.byref(ev))
        x11.XFlush(d)
        x11.XCloseDisplay(d)

    def title(self):
        return subprocess.run(["xdotool", "getwindowname", str(self.window)], env=self.env,
                              capture_output=True, text=True, timeout=10).stdout.strip()

    def xdo(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, timeout=10)

    def key(self, name):
        self.xdo("key", "--delay", "30", name)

    def shot(self):
        s = Screen(self.env)
        s.origin = self.origin
        s.scale = self.scale
        self.last = s
        return s

    def wait(self, what, check, timeout=TIMEOUT):
        """Polls the window until check(screen) holds."""
        deadline = time.monotonic() + timeout
        while True:
            self._check_running()
            s = self.shot()
            if check(s):
                return s
            if time.monotonic() > deadline:
                raise Failure("timed out waiting for " + what)
            time.sleep(0.05)

    def wait_exit(self, timeout=TIMEOUT):  # a loaded ASan program takes a while to check leaks
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end")

    def output(self):
        if self.out is None:
            return ""
        self.out.flush()
        self.out.seek(0)
        return self.out.read()

    def close(self, failed):
        try:
            if failed and self.last is not None:
                path = os.path.join(self.workdir, "last-window.ppm")
                self.last.save_ppm(path, 400, 240)
                print("last window read back:", path)
        finally:
            self.stop()

    def stop(self):
        # The program is killed outright, so that a stuck one cannot outlive the test.
        for p in (self.proc, self.xvfb):
            if p is not None and p.poll() is None:
                p.kill() if p is self.proc else p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        if self.out is not None:
            self.out.close()
            self.out = None

    # --- what the window shows --------------------------------------------------------------

    def name_row_matches(self, s, i, text):
        """Glyph ink of the menu's row i is exactly that of `text` (upper-cased as shown)."""
        return self.text_matches(s, NAME_X, NAME_Y + ROW_STEP * i, text, (320 - NAME_X) // 8)

    def text_matches(self, s, x, y, text, cells):
        """Glyph ink of `cells` cells from (x, y) of the 320x240 screen is exactly `text`'s."""
        want = self.pics.ink_mask(text.upper(), cells)
        x0 = SCREEN_X + x
        for dy in range(8):
            for dx in range(8 * cells):
                if close(s.rgb(x0 + dx, y + dy), self.pics.ink) != ((dx, dy) in want):
                    return False
        return True

    def notice(self, lines):
        """The panel shows `lines` and no arrow."""
        def check(s):
            if any(self.arrow_at(s, r) for r in range(9)):
                return False
            rows = list(lines) + [""] * (9 - len(lines))
            return all(self.name_row_matches(s, i, n) for i, n in enumerate(rows))
        return check

    def record_shows(self, value):
        """The record game inside the skin: LCD row 0's first eight dots hold `value`."""
        def check(s):
            return self.skin_shown(s) and all(
                (self.lit if value & (0x80 >> x) else self.unlit)(s, x, 0) for x in range(8))
        return check

    def hold_until(self, key, what, check):
        """Holds key down until the window shows what check looks for, then lets it go."""
        self.xdo("keydown", key)
        self.wait(what, check)
        self.xdo("keyup", key)

    def press(self, key):
        """A key held until the record game shows it held (dot 0 of LCD row 1), then let go."""
        self.hold_until(key, f"{key} seen held", lambda s: self.lit(s, 0, 1))

    def arrow_at(self, s, row):
        x0, y0 = SCREEN_X + ARROW_X, ARROW_Y + ROW_STEP * row
        for y, line in enumerate(self.pics.arrow):
            for x, p in enumerate(line):
                if p != MAGENTA and not close(s.rgb(x0 + x, y0 + y), p):
                    return False
        return True

    def menu(self, names, row):
        def check(s):
            if not self.arrow_at(s, row):
                return False
            if any(self.arrow_at(s, r) for r in range(9) if r != row):
                return False
            rows = list(names) + [""] * (9 - len(names))
            return all(self.name_row_matches(s, i, n) for i, n in enumerate(rows))
        return check

    @staticmethod
    def dot(s, x, y):
        """Colour of LCD dot (x, y) when its four host pixels agree, else None."""
        px = {s.rgb(SCREEN_X + 36 + 2 * x + i, 85 + 2 * y + j) for i in (0, 1) for j in (0, 1)}
        return px.pop() if len(px) == 1 else None

    def lit(self, s, x, y):
        c = self.dot(s, x, y)
        return c is not None and close(c, LIT)

    def unlit(self, s, x, y):
        c = self.dot(s, x, y)
        return c is not None and close(c, UNLIT)

    def skin_shown(self, s):
        spots = [(10, 10), (20, 120), (150, 120), (204, 150), (285, 128), (258, 166),
                 (190, 57), (300, 230), (34, 83), (134, 167)]
        return all(close(s.rgb(SCREEN_X + x, y), self.pics.skin[y][x]) for x, y in spots)

    def game_shows(self, pattern, pressed=()):
        """Skin around the LCD; row 0 holds `pattern`, row 1 the pressed buttons."""
        row1 = 0
        for k in pressed:
            row1 |= 0x80 >> (7 - P3_BITS[k])

        def check(s):
            if not self.skin_shown(s):
                return False
            for x in range(8):
                want0 = pattern & (0x80 >> x)
                want1 = row1 & (0x80 >> x)
                if not (self.lit(s, x, 0) if want0 else self.unlit(s, x, 0)):
                    return False
                if not (self.lit(s, x, 1) if want1 else self.unlit(s, x, 1)):
                    return False
            return (self.lit(s, 47, 31) and self.unlit(s, 46, 31) and self.unlit(s, 8, 0)
                    and self.unlit(s, 0, 2) and self.unlit(s, 47, 0))
        return check


# --- scenarios ----------------------------------------------------------------------------------

def scenario_menu(s):
    """The menu lists the games in order, the arrow follows Up and Down, Tab ends the program."""
    names = ["Gamma.VMS", "alpha.vms", "beta.vms", "short.vms"]  # strcmp order: upper case first
    s.wait("the menu with four games", s.menu(names, 0))
    s.key("Down")
    s.wait("the arrow on row 1", s.menu(names, 1))
    s.key("Down")
    s.key("Down")
    s.key("Down")  # the last row: stays
    s.wait("the arrow on row 3", s.menu(names, 3))
    s.key("Up")
    s.wait("the arrow back on row 2", s.menu(names, 2))
    s.key("Tab")
    status = s.wait_exit()
    if status != 0:
        raise Failure(f"Tab in the menu ended the program with status {status}")


def scenario_menuways(s):
    """The menu takes what players try: Return starts the selected game, the wheel scrolls, a
    click on a name starts it, Escape leaves the program."""
    names = ["alpha.vms", "beta.vms"]
    s.wait("the menu", s.menu(names, 0))
    s.key("Return")
    s.wait("alpha started by Return", s.game_shows(0xF0))
    s.hold_until("Tab", "the menu again", s.menu(names, 0))
    s.xdo("click", "5")  # the wheel, down
    s.wait("the arrow on beta after the wheel", s.menu(names, 1))
    s.xdo("click", "4")
    s.wait("the arrow back on alpha", s.menu(names, 0))
    x, y = s.origin[0] + 290, s.origin[1] + 74 + 15  # the middle of the second name
    s.xdo("mousemove", str(x), str(y))
    s.xdo("click", "1")
    s.wait("beta started by a click", s.game_shows(0x0F))
    s.hold_until("Tab", "the menu after beta", s.menu(names, 1))
    s.key("Escape")
    status = s.wait_exit()
    if status != 0:
        raise Failure(f"Escape in the menu ended the program with status {status}")


def scenario_fullscreen(s):
    """--fullscreen on a 1280x800 screen: the whole screen, the display at scale 3 (the largest
    that fits) in its middle on black."""
    s.wait("the menu at scale 3 in the middle", s.menu(["alpha.vms"], 0))
    full = s.shot()
    full.origin = s.window_origin
    for x, y in ((0, 0), (39, 39), (1279, 799), (640, 20), (20, 400)):
        if not close(full.raw(x, y), (0, 0, 0)):
            raise Failure(f"the screen at ({x}, {y}) is {full.raw(x, y)}, not black")
    s.key("Control_L")
    s.wait("alpha at scale 3 in the middle", s.game_shows(0xF0))
    s.hold_until("Tab", "the menu again", s.menu(["alpha.vms"], 0))
    s.key("Tab")
    if s.wait_exit() != 0:
        raise Failure("Tab in the menu did not end the program with status 0")


def scenario_resize(s):
    """A window resized to 1000x600: the display follows at scale 2 (the largest that fits),
    centred, and a click still lands on its name."""
    s.wait("the menu", s.menu(["alpha.vms", "beta.vms"], 0))
    s.xdo("windowsize", str(s.window), "1000", "600")
    s.scale = 2
    s.origin = (s.window_origin[0] + 100, s.window_origin[1] + 60)
    s.wait("the menu at scale 2 in the middle", s.menu(["alpha.vms", "beta.vms"], 0))
    x, y = s.origin[0] + 2 * 290, s.origin[1] + 2 * (74 + 15)
    s.xdo("mousemove", str(x), str(y))
    s.xdo("click", "1")
    s.wait("beta at scale 2, started by a click", s.game_shows(0x0F))
    s.close_window()
    s.wait_exit()


def scenario_lcdview(s):
    """--view lcd: in a game the LCD and its icons alone fill the window (its 96x80 area at 3
    times, 288x240, in the middle of the 400x240 window); F10 brings the whole display back."""
    def lcd_only(sh):
        # Row 0 shows 0xF0: dots 0-3 lit. A dot is 6x6 pixels from x 56.
        return all(close(sh.raw(56 + 6 * x + 3, 3), LIT if x < 4 else UNLIT) for x in range(8)) \
            and close(sh.raw(20, 120), (0, 0, 0))
    s.wait("the LCD alone", lcd_only)
    s.key("F10")
    s.wait("the whole display", s.game_shows(0xF0))
    s.key("F10")
    s.wait("the LCD alone again", lcd_only)
    s.key("Tab")
    s.wait_exit()


def scenario_profile(s):
    """H in the menu switches the selected game to the other machine: the panel's heading names
    it, the game plays on it (the title says so), and the choice is there in the next run."""
    names = ["alpha.vms", "beta.vms"]
    machine = lambda m: lambda sh: s.menu(names, 0)(sh) and s.text_matches(sh, 248, 46, m, 8)
    s.wait("the standard machine in the heading", machine("standard"))
    s.key("h")
    s.wait("the hardware machine in the heading", machine("hardware"))
    s.key("Control_L")
    s.wait("alpha running", s.game_shows(0xF0))
    wait_for(lambda: "alpha.vms, the hardware machine" in s.title(), "the title to name it")
    s.hold_until("Tab", "the menu after alpha", s.menu(names, 0))
    s.key("Tab")
    s.wait_exit()
    s.relaunch([], s.run)
    s.wait("the choice kept across runs", machine("hardware"))
    s.key("Down")
    s.wait("beta on its own machine", lambda sh: s.menu(names, 1)(sh) and
           s.text_matches(sh, 248, 46, "standard", 8))
    s.close_window()
    s.wait_exit()


def scenario_osd(s):
    """Messages over the picture, in the menu's font at the window's bottom left: F5's state
    with its slot, for two seconds; the keys on F1 until F1 again; the pause while it lasts."""
    def says(text, line=0, lines=1):
        y = 240 - (lines * 10 + 2) - 4 + 2 + 10 * line
        return lambda sh: s.text_matches(sh, 6 - SCREEN_X, y, text, len(text))
    s.wait("alpha running", s.game_shows(0xF0))
    s.key("2")
    s.wait("the slot chosen", says("state slot 2"))
    s.key("F5")
    s.wait("the state saved, with its slot", says("state 2 saved"))
    s.wait("the message gone after its time", lambda sh: not says("state 2 saved")(sh) and
           s.game_shows(0xF0)(sh))
    s.key("F1")
    s.wait("the keys", says("arrows: pad   left ctrl: a", 0, 8))
    s.key("F1")
    s.wait("the keys gone", lambda sh: not says("arrows: pad", 0, 8)(sh))
    s.key("p")
    s.wait("the pause", says("paused (p goes on)"))
    s.key("p")
    s.wait("the pause over", lambda sh: not says("paused")(sh))
    s.key("Tab")
    s.wait_exit()


def scenario_demomenu(s):
    """Started where ./roms/ holds no game, the menu lists the demo installed beside the
    pictures."""
    s.wait("the demo in the menu", s.menu(["snake.vms"], 0))
    s.key("Tab")
    if s.wait_exit() != 0:
        raise Failure("Tab did not end the program with status 0")


def scenario_game(s):
    """A game runs inside the skin, draws its dots in the LCD colours, sees the keys; Tab goes
    back to the menu, and the next game starts on a fresh skin."""
    names = ["alpha.vms", "beta.vms"]
    s.wait("the menu", s.menu(names, 0))
    s.key("Down")
    s.wait("the arrow on row 1", s.menu(names, 1))
    s.key("Control_L")
    s.wait("beta running inside the skin", s.game_shows(0x0F))
    for k in ("Left", "Up"):
        s.xdo("keydown", k)
        s.wait(f"{k} shown by the game", s.game_shows(0x0F, pressed=(k,)))
        s.xdo("keyup", k)
        s.wait(f"{k} released", s.game_shows(0x0F))
    s.xdo("keydown", "Tab")
    s.wait("the menu after Tab, still on the game played", s.menu(names, 1))
    s.xdo("keyup", "Tab")
    s.key("Up")
    s.wait("the arrow on row 0", s.menu(names, 0))
    s.key("Control_L")
    s.wait("alpha running inside the skin", s.game_shows(0xF0))
    s.xdo("keydown", "Tab")
    s.wait("the menu after the second game", s.menu(names, 0))
    s.xdo("keyup", "Tab")
    s.key("Tab")
    status = s.wait_exit()
    if status != 0:
        raise Failure(f"the program ended with status {status}")
    out = s.output()
    if out.count("reseteada cpu") != 2:
        raise Failure("expected two game starts in the output:\n" + out)


def scenario_badgame(s):
    """A game file that does not load brings the menu back with the reason in its panel until
    the next key, which does nothing else."""
    names = ["alpha.vms", "short.vms"]
    s.wait("the menu", s.menu(names, 0))
    s.key("Down")
    s.wait("the arrow on row 1", s.menu(names, 1))
    s.key("Control_L")
    # 1151 bytes: too short for the standard machine, but not for the handheld's.
    s.wait("the message in the menu", s.notice(panel_lines(
        "short.vms: cannot load. not a game: too short or unreadable. the hardware machine "
        "takes it (H in the menu)")))
    s.key("Down")
    s.wait("the menu again, on the game tried", s.menu(names, 1))
    s.key("Tab")
    status = s.wait_exit()
    if status != 0:
        raise Failure(f"the program ended with status {status}")
    out = s.output()
    if "./roms/short.vms: can't load FLASH image" not in out or "reseteada cpu" in out:
        raise Failure("expected the load failure and no game start:\n" + out)


def scenario_close(s, in_game=False):
    """The window's close button ends the program with status 0 from the menu (and from a
    game: closegame)."""
    s.wait("the menu", s.menu(["alpha.vms"], 0))
    if in_game:
        s.key("Control_L")
        s.wait("alpha running", s.game_shows(0xF0))
    s.close_window()
    status = s.wait_exit()
    if status != 0:
        raise Failure(f"closing the window ended the program with status {status}")


def scenario_scale(s):
    """--scale 3: a 1200x720 window, the menu in it three times as large, LCD dots 6x6."""
    s.wait("the menu at scale 3", s.menu(["alpha.vms"], 0))
    s.key("Control_L")
    shot = s.wait("alpha at scale 3", s.game_shows(0xF0))
    # Row 0 shows 0xF0: dots 0-3 lit, 4-7 unlit; row 1 is unlit. At 6x6 a dot, the lit run
    # is 24 pixels from the LCD's left edge and 6 high, with nothing lit around it.
    x0, y0 = (SCREEN_X + 36) * 3, 85 * 3
    for dy in range(-1, 8):
        for dx in range(-1, 48):
            c = shot.raw(x0 + dx, y0 + dy)
            lit = 0 <= dx < 24 and 0 <= dy < 6
            unlit = 0 <= dx and 0 <= dy and not lit
            if (lit and not close(c, LIT)) or (unlit and not close(c, UNLIT)) or \
                    (not lit and not unlit and close(c, LIT)):
                raise Failure(f"LCD pixel ({dx}, {dy}) at scale 3 is {c}")
    s.close_window()
    s.wait_exit()


def srgb_mix(a, b, t):
    """a to b by t/255 in linear light, as the LCD's shades are mixed (host/lcdframe.h)."""
    def lin(c):
        v = c / 255
        return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4

    def enc(v):
        e = v * 12.92 if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055
        return min(255, max(0, round(e * 255)))
    return tuple(enc(lin(p) * (1 - t / 255) + lin(q) * t / 255) for p, q in zip(a, b))


PANEL_LIT, PANEL_UNLIT = (38, 46, 40), (150, 166, 140)


def scenario_dots(s):
    """--dots --palette panel at scale 3: LCD dots 6x6 on the display, each a 5x5 square with a
    one-pixel gap in the unlit colour on its right and below; an unlit dot faintly darker than
    the gap, a lit one the palette's lit colour; the skin around as before. F12's picture has
    the same dot look."""
    x0, y0 = (SCREEN_X + 36) * 3, 85 * 3  # the LCD's top left in the window
    faint = srgb_mix(PANEL_UNLIT, PANEL_LIT, 24)

    def dots(sh):
        # Row 0 shows 0xF0: dots 0-3 lit, 4-7 unlit.
        for x in range(8):
            for i in range(6):
                for j in range(6):
                    c = sh.raw(x0 + 6 * x + i, y0 + j)
                    want = PANEL_UNLIT if i == 5 or j == 5 else PANEL_LIT if x < 4 else faint
                    if not close(c, want):
                        return False
        # The matrix shows: an unlit dot is not the gap's colour, on the display as it is.
        return sh.raw(x0 + 6 * 4 + 2, y0 + 2) != sh.raw(x0 + 6 * 4 + 5, y0 + 2) and \
            s.skin_shown(sh)
    s.wait("the menu", s.menu(["alpha.vms"], 0))
    s.key("Control_L")
    s.wait("alpha's LCD as dots", dots)
    s.key("F12")
    shots = os.path.join(s.data, "shots")
    done = lambda: [f for f in os.listdir(shots) if f.endswith(".png") and not f.startswith(".")]
    wait_for(lambda: os.path.isdir(shots) and done(), "a picture in shots/")
    pic = read_png(os.path.join(shots, done()[0]))
    # At 4 pixels a dot: 3x3 squares and a gap.
    if pic[0][0] != PANEL_LIT or pic[0][3] != PANEL_UNLIT or pic[3][0] != PANEL_UNLIT or \
            pic[1][4 * 5 + 1] != faint:
        raise Failure("the picture does not have the dot look")
    s.key("Tab")
    s.wait("the menu again", s.menu(["alpha.vms"], 0))
    s.key("Tab")
    if s.wait_exit() != 0:
        raise Failure("Tab in the menu did not end the program with status 0")


def grey(c):
    """Between the LCD's colours, well away from both: green runs from 19 (lit) to 137."""
    return c is not None and not close(c, LIT) and not close(c, UNLIT) and \
        LIT[1] + 30 < c[1] < UNLIT[1] - 20


def flipper_shades(s):
    """The flipper (lcd_flip2.s) smooth: byte 0 lit, byte 1 grey (its two pictures differ
    there), byte 2 unlit."""
    return lambda sh: all(s.lit(sh, x, 0) for x in range(8)) and \
        all(grey(s.dot(sh, x, 0)) for x in range(8, 16)) and \
        all(s.unlit(sh, x, 0) for x in range(16, 24))


def scenario_shades(s):
    """--hardware: the LCD is smooth by default and shows the flipper's three shades; F12's
    picture keeps the grey."""
    s.wait("the flipper's three shades", flipper_shades(s))
    s.key("F12")
    shots = os.path.join(s.data, "shots")
    done = lambda: [f for f in os.listdir(shots) if f.endswith(".png") and not f.startswith(".")]
    wait_for(lambda: os.path.isdir(shots) and done(), "a picture in shots/")
    pic = read_png(os.path.join(shots, done()[0]))
    if not (close(pic[0][4 * 3], LIT) and grey(pic[0][4 * 12]) and close(pic[0][4 * 20], UNLIT)):
        raise Failure(f"the picture does not keep the shades: {pic[0][4 * 3]}, "
                      f"{pic[0][4 * 12]}, {pic[0][4 * 20]}")
    s.key("Tab")
    if s.wait_exit() != 0:
        raise Failure("the program did not end with the game")


def scenario_menushades(s):
    """A game switched to the hardware machine in the menu (H) is smooth by default too; back
    on the standard machine it is sharp: byte 1 flips between lit and unlit, never grey."""
    s.wait("the standard machine", s.menu(["flip.vms"], 0))
    s.key("h")
    s.wait("the hardware machine", lambda sh: s.text_matches(sh, 248, 46, "hardware", 8))
    s.key("Control_L")
    s.wait("the flipper's shades on the hardware machine", flipper_shades(s))
    s.hold_until("Tab", "the menu again", s.menu(["flip.vms"], 0))
    s.key("h")
    s.wait("the standard machine again", lambda sh: s.text_matches(sh, 248, 46, "standard", 8))
    s.key("Control_L")
    sharp = lambda sh: all(s.lit(sh, x, 0) for x in range(8)) and \
        all(s.lit(sh, x, 0) or s.unlit(sh, x, 0) for x in range(8, 16))
    s.wait("the flipper sharp on the standard machine", sharp)
    for _ in range(10):
        if not sharp(s.shot()):
            raise Failure("a grey on the standard machine")
        time.sleep(0.03)
    s.key("Tab")
    s.wait("the menu", s.menu(["flip.vms"], 0))
    s.key("Tab")
    s.wait_exit()


CONFIG = """# a test of ours
left = a
scale = 9
"""


def scenario_config(s):
    """The config file maps A to the pad's left, and the game sees it; Left no longer is. A bad
    line is reported with its file and line, and its default stays (scale 1)."""
    s.wait("the menu", s.menu(["alpha.vms"], 0))
    s.key("Control_L")
    s.wait("alpha running", s.game_shows(0xF0))
    s.xdo("keydown", "a")
    s.wait("A shown by the game as Left", s.game_shows(0xF0, pressed=("Left",)))
    s.xdo("keyup", "a")
    s.wait("A released", s.game_shows(0xF0))
    # Left held, A pressed and let go on top of it: once the game has shown A, it has read the
    # keys with Left down, so the picture with nothing pressed can only come if Left is unbound.
    # (A fixed sleep instead could end before a slow machine had read Left, or catch no frame.)
    s.xdo("keydown", "Left")
    s.xdo("keydown", "a")
    s.wait("A shown as Left with Left held", s.game_shows(0xF0, pressed=("Left",)))
    s.xdo("keyup", "a")
    s.wait("nothing shown with Left held (Left still works after being remapped?)",
           s.game_shows(0xF0))
    s.xdo("keyup", "Left")
    s.key("Tab")
    s.wait("the menu", s.menu(["alpha.vms"], 0))
    s.key("Tab")
    s.wait_exit()
    out = s.output()
    if "vmu.conf:3: scale is a whole number from 1 to 8; the default stays" not in out:
        raise Failure("no message for the bad line:\n" + out)


def lcd_row0(shot):
    return tuple(Session.dot(shot, x, 0) for x in range(8))


def scenario_pause(s):
    """P stops the LCD and the tone (the sound device is fed silence) until P again."""
    audio = os.path.join(s.workdir, "audio.raw")
    s.wait("the menu", s.menu(["ticker.vms"], 0))
    s.key("Control_L")
    s.wait("the ticker running", lambda sh: s.skin_shown(sh))

    def changing(within=TIMEOUT):
        """Whether LCD row 0 changes within `within` seconds: the whole deadline to see that it
        does, two seconds to see that it does not."""
        a = lcd_row0(s.shot())
        deadline = time.monotonic() + within
        while time.monotonic() < deadline:
            time.sleep(0.05)
            if lcd_row0(s.shot()) != a:
                return True
        return False

    def sound_since(size):
        """Whether the sound fed after byte `size` holds a tone: half a second of it at least,
        and at least 1000 bytes, however long a slow machine takes to feed them."""
        time.sleep(0.5)
        try:
            wait_for(lambda: os.path.getsize(audio) >= size + 1000, "the sound device to be fed")
        except Failure:
            raise Failure("the sound device is not being fed")
        with open(audio, "rb") as f:
            f.seek(size)
            data = f.read()
        return any(data)

    if not changing():
        raise Failure("the ticker's LCD does not change")
    if not sound_since(os.path.getsize(audio)):
        raise Failure("no tone before the pause")
    s.key("p")
    # The title says so once the pause has begun; a fixed sleep could end before.
    wait_for(lambda: s.title().startswith("vmu (paused)"), "the title to say paused")
    frozen = lcd_row0(s.shot())
    if changing(2.0):
        raise Failure("the LCD changes during the pause")
    if lcd_row0(s.shot()) != frozen:
        raise Failure("the LCD changed during the pause")
    if sound_since(os.path.getsize(audio)):
        raise Failure("the tone plays on during the pause")
    s.key("p")
    if not changing():
        raise Failure("the LCD does not go on after the pause")
    if not sound_since(os.path.getsize(audio)):
        raise Failure("no tone after the pause")
    s.key("Tab")
    s.wait("the menu", s.menu(["ticker.vms"], 0))
    s.close_window()
    s.wait_exit()


def scenario_pauseterm(s):
    """SIGTERM during the pause ends the program at once, as it does in play, by the signal."""
    s.wait("the menu", s.menu(["ticker.vms"], 0))
    s.key("Control_L")
    s.wait("the ticker running", lambda sh: s.skin_shown(sh))
    s.key("p")
    wait_for(lambda: s.title().startswith("vmu (paused)"), "the title to say paused")
    s.proc.send_signal(signal.SIGTERM)
    status = s.wait_exit()
    if status != -signal.SIGTERM:
        raise Failure(f"SIGTERM during the pause ended the program with status {status}")


def scenario_direct(s):
    """vmu GAME from a folder with nothing in it: the pictures come from beside the program,
    the game runs at once, and the program ends with it."""
    shot = s.wait("alpha running at once", s.game_shows(0xF0))
    s.key("Tab")
    status = s.wait_exit()
    if status != 0:
        raise Failure(f"the program ended with status {status}")
    if "IMG_Load failed" in s.output():
        raise Failure("pictures missing:\n" + s.output())
    del shot


def scenario_directbad(s):
    """vmu GAME with a game that cannot be loaded: the reason in the window until a key, and on
    standard error; then status 1."""
    s.wait("the reason in the panel", s.notice(panel_lines(
        "short.vms: cannot load. not a game: too short or unreadable. the hardware machine "
        "takes it (H in the menu)")))
    if "short.vms: cannot load" not in s.output():
        raise Failure("the reason is not on standard error")
    s.key("Down")
    if s.wait_exit() != 1:
        raise Failure("the program did not end with status 1")


def scenario_states(s):
    """F5 saves the state in the data folder's saves/, play goes on, F9 brings back the saved
    picture (and the game goes on from there); F12 saves the LCD as a PNG in its shots/, whatever
    folder the program started in. The counter game shows in
    LCD byte 0 how often A went down, dot (0, 1) whether it sees A down."""
    def count_is(n, held=None):
        return lambda sh: s.skin_shown(sh) and all(
            (s.lit if n & (0x80 >> x) else s.unlit)(sh, x, 0) for x in range(8)) and (
            held is None or (s.lit if held else s.unlit)(sh, 0, 1))

    def press_a(then):
        # Held until the game has counted it, and let go until it has seen that: a tap that goes
        # down and up between two of the program's key reads is not seen at all, as on the
        # console.
        s.xdo("keydown", "Control_L")
        s.wait(f"the counter at {then}", count_is(then, held=True))
        s.xdo("keyup", "Control_L")
        s.wait(f"A let go at {then}", count_is(then, held=False))

    s.wait("the counter at 0", count_is(0))
    s.key("F9")
    wait_for(lambda: "no state saved yet" in s.output(), "F9 without a state to say so")
    press_a(1)
    s.key("F5")
    saved = os.path.join(s.data, "saves")
    wait_for(lambda: os.path.isdir(saved) and any(f.endswith(".state")
                                                  for f in os.listdir(saved)), "a state file")
    for n in (2, 3):
        press_a(n)
    s.key("F12")
    shots = os.path.join(s.data, "shots")
    # Only the finished picture: while it is written, a hidden temporary file stands beside it.
    done = lambda: [f for f in os.listdir(shots) if f.endswith(".png") and not f.startswith(".")]
    wait_for(lambda: os.path.isdir(shots) and done(), "a picture in shots/")
    pic = read_png(os.path.join(shots, done()[0]))
    if (len(pic[0]), len(pic)) != (192, 160) or not close(pic[0][4 * 7], LIT) or \
            not close(pic[0][4 * 6], LIT) or not close(pic[0][4 * 5], UNLIT):
        raise Failure("the picture does not show the counter at 3")
    s.key("F9")
    s.wait("the counter back at 1", count_is(1))
    time.sleep(0.3)
    if not count_is(1)(s.shot()):
        raise Failure("the loaded picture did not stay")
    press_a(2)
    s.key("Tab")
    if s.wait_exit() != 0:
        raise Failure("the program did not end with the game")
    files = sorted(os.listdir(saved))
    if len(files) != 1 or not files[0].startswith("counter.vms.") or \
            not files[0].endswith(".state"):
        raise Failure(f"saves/ holds {files}")


def scenario_statefifo(s):
    """F9 with a FIFO, then a link to /dev/zero, where the state file is: each refused at once
    with a message (no hang, no memory eaten), the game answering after it; the FIFO is left
    as it was."""
    def count_is(n, held):
        return lambda sh: s.skin_shown(sh) and all(
            (s.lit if n & (0x80 >> x) else s.unlit)(sh, x, 0) for x in range(8)) and (
            (s.lit if held else s.unlit)(sh, 0, 1))

    def press_a(then):
        s.xdo("keydown", "Control_L")
        s.wait(f"the counter at {then} after the refusal", count_is(then, held=True))
        s.xdo("keyup", "Control_L")
        s.wait(f"A let go at {then}", count_is(then, held=False))

    s.wait("the counter at 0", count_is(0, held=False))
    s.key("F5")
    saved = os.path.join(s.data, "saves")
    states = lambda: [f for f in os.listdir(saved) if f.endswith(".state")]
    wait_for(lambda: os.path.isdir(saved) and states(), "a state file")
    path = os.path.join(saved, states()[0])
    os.remove(path)
    os.mkfifo(path)
    s.key("F9")
    wait_for(lambda: "not a regular file" in s.output(), "F9 on a FIFO to be refused")
    press_a(1)
    if not stat.S_ISFIFO(os.lstat(path).st_mode):
        raise Failure("the FIFO in place of the state was replaced")
    os.remove(path)
    os.symlink("/dev/zero", path)
    s.key("F9")
    wait_for(lambda: s.output().count("not a regular file") == 2, "F9 on /dev/zero to be refused")
    press_a(2)
    s.key("Tab")
    if s.wait_exit() != 0:
        raise Failure("the program did not end with the game")


def scenario_cards(s):
    """A card with no game and a damaged card: each gives its message in the menu, which comes
    back; a key takes the message away; neither card is changed."""
    names = ["alpha.vms", "broken.vmu", "empty.bin"]
    s.wait("the menu", s.menu(names, 0))
    s.key("Down")
    s.key("Down")
    s.wait("the arrow on empty.bin", s.menu(names, 2))
    s.key("Control_L")
    s.wait("the message", s.notice(panel_lines(
        "empty.bin: cannot load. no game on this card. the card is empty; add a game with "
        "vmu-card insert")))
    s.key("Down")  # taken by the message
    s.wait("the menu again", s.menu(names, 2))
    s.key("Up")
    s.wait("the arrow on broken.vmu", s.menu(names, 1))
    s.key("Control_L")
    s.wait("the damage message", s.notice(panel_lines(
        "broken.vmu: cannot load. the card's root block or directory is damaged")))
    s.key("Tab")
    status = s.wait_exit()
    if status != 0:
        raise Failure(f"the program ended with status {status}")
    out = s.output()
    if "reseteada cpu" in out:
        raise Failure("a card without a game was started:\n" + out)
    for name, data in (("empty.bin", blank_card()), ("broken.vmu", bytes(131072))):
        with open(os.path.join(s.run, "roms", name), "rb") as f:
            if f.read() != data:
                raise Failure(f"{name} was changed")
    left = sorted(os.listdir(os.path.join(s.run, "roms")))
    if left != names:
        raise Failure(f"roms/ holds {left}")


def scenario_saves(s):
    """A game saves its record, is left, is started again and shows it; the game file stays as
    it was and the record lives in the data folder's saves/. On a card the record goes into the
    card itself, whose
    original is kept as card.bin.bak. SIGTERM right after a write still saves it."""
    names = ["card.bin", "record.vms"]
    roms = os.path.join(s.run, "roms")
    with open(os.path.join(roms, "record.vms"), "rb") as f:
        game_file = f.read()
    with open(os.path.join(roms, "card.bin"), "rb") as f:
        card_file = f.read()
    s.wait("the menu", s.menu(names, 0))
    s.key("Down")
    s.wait("the arrow on record.vms", s.menu(names, 1))
    s.key("Control_L")
    s.wait("the record game, no record yet", s.record_shows(0))
    for n in (1, 2):
        s.press("Control_L")
        s.wait(f"record {n}", s.record_shows(n))
    s.hold_until("Tab", "the menu after Tab", s.menu(names, 1))
    saves = sorted(os.listdir(os.path.join(s.data, "saves")))
    if len(saves) != 1 or not saves[0].startswith("record.vms.") or not saves[0].endswith(".sav"):
        raise Failure(f"saves/ holds {saves}")
    s.key("Control_L")
    s.wait("the record kept from the last time", s.record_shows(2))
    s.press("Control_L")
    s.wait("record 3", s.record_shows(3))
    # MODE: the game leaves through the firmware.
    s.hold_until("Escape", "the menu after the game left", s.menu(names, 1))
    s.key("Up")
    s.wait("the arrow on card.bin", s.menu(names, 0))
    s.key("Control_L")
    s.wait("the card's game, no record yet", s.record_shows(0))
    s.press("Control_L")
    s.wait("record 1 on the card", s.record_shows(1))
    s.hold_until("Tab", "the menu after Tab", s.menu(names, 0))
    s.key("Down")
    s.wait("the arrow on record.vms", s.menu(names, 1))
    s.key("Control_L")
    s.wait("record 3 once more", s.record_shows(3))
    # Stopped by SIGTERM at once after a write, before the second of quiet: still saved.
    s.press("Control_L")
    s.wait("record 4", s.record_shows(4))
    s.proc.send_signal(signal.SIGTERM)
    status = s.wait_exit()
    if status != -signal.SIGTERM:
        raise Failure(f"SIGTERM ended the program with status {status}")
    with open(os.path.join(s.data, "saves", saves[0]), "rb") as f:
        if f.read()[RECORD_AT] != 4:
            raise Failure("the record written just before SIGTERM was not saved")
    with open(os.path.join(roms, "record.vms"), "rb") as f:
        if f.read() != game_file:
            raise Failure("record.vms was written")
    with open(os.path.join(roms, "card.bin"), "rb") as f:
        card = f.read()
    with open(os.path.join(roms, "card.bin.bak"), "rb") as f:
        if f.read() != card_file:
            raise Failure("card.bin.bak is not the card as it came")
    if len(card) != 131072 or card[RECORD_AT] != 1 or card[:RECORD_AT] != card_file[:RECORD_AT]:
        raise Failure("card.bin does not hold record 1")
    left = sorted(os.listdir(roms))
    # .card.bin.backup: the record that card.bin.bak is this card's (docs/saves.md)
    if left != [".card.bin.backup", "card.bin", "card.bin.bak", "record.vms"]:
        raise Failure(f"roms/ holds {left}")


def scenario_follow(s):
    """Saves follow the player. A save in the old place (saves/ beside the games folder, here
    made by vmu-headless) is moved into the data folder when its game loads, with a message, and
    found there; the save made then is found again when the same game, copied elsewhere, is
    started from another folder."""
    old = os.path.join(s.run, "saves")
    s.wait("the menu", s.menu(["record.vms"], 0))
    s.key("Control_L")
    s.wait("the old save's record", s.record_shows(1))
    wait_for(lambda: "where saves now stay" in s.output(), "the message that the save moved")
    # Beside the save, the game in play holds its lock, .NAME.lock (docs/saves.md).
    moved = [f for f in os.listdir(os.path.join(s.data, "saves")) if not f.endswith(".lock")]
    if os.listdir(old) or len(moved) != 1:
        raise Failure(f"the save was not moved: {os.listdir(old)}")
    s.press("Control_L")
    s.wait("record 2", s.record_shows(2))
    # Back in the menu, the move is told in its panel until a key.
    s.hold_until("Tab", "the game left", lambda sh: not s.skin_shown(sh))
    s.key("Down")
    s.wait("the menu", s.menu(["record.vms"], 0))
    s.key("Tab")
    if s.wait_exit() != 0:
        raise Failure("the menu did not end with status 0")
    other = os.path.join(s.workdir, "other")
    os.makedirs(os.path.join(other, "games"))
    game = os.path.join(other, "games", "record.vms")
    shutil.copy(os.path.join(s.run, "roms", "record.vms"), game)
    s.relaunch([game], other)
    s.wait("the record, found from another folder", s.record_shows(2))
    s.close_window()
    s.wait_exit()
    if os.path.exists(os.path.join(other, "saves")) or os.path.exists(os.path.join(s.run, "saves", "x")):
        raise Failure("a saves/ folder was made where the program started")


def old_save(session_dir, vmu):
    """Record 1 saved the old way, in saves/ beside roms/, by vmu-headless."""
    keys = os.path.join(session_dir, "keys.txt")
    with open(keys, "w") as f:
        f.write("20 a down\n40 a up\n")
    here = os.path.dirname(vmu)  # the build's run folder, or bin/ of an install
    headless = next(p for p in (os.path.join(here, "vmu-headless"),
                                os.path.join(os.path.dirname(here), "vmu-headless"))
                    if os.path.exists(p))
    done = subprocess.run([headless, "--ticks", "300",
                           "--input", keys, "--save-dir", os.path.join(session_dir, "run", "saves"),
                           os.path.join(session_dir, "run", "roms", "record.vms")],
                          capture_output=True, timeout=60)
    if done.returncode != 3:  # 3: it ran to its tick limit, as asked
        raise RuntimeError("vmu-headless ended with %d: %s" % (done.returncode, done.stderr))


def wait_for(cond, what, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while not cond():
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.05)


SCENARIOS = {
    "menu": (scenario_menu, {"alpha.vms": game(0xF0), "beta.vms": game(0x0F),
                             "Gamma.VMS": game(0xAA), "short.vms": bytes(10),
                             "notes.txt": b"not a game", "readme": b""}),
    "menuways": (scenario_menuways, {"alpha.vms": game(0xF0), "beta.vms": game(0x0F)}),
    "demomenu": (scenario_demomenu, {}),
    "osd": (scenario_osd, {"alpha.vms": game(0xF0)}, {"direct": "alpha.vms"}),
    "profile": (scenario_profile, {"alpha.vms": game(0xF0), "beta.vms": game(0x0F)}),
    "fullscreen": (scenario_fullscreen, {"alpha.vms": game(0xF0)},
                   {"args": ["--fullscreen"], "scale": 3, "screen": "1280x800",
                    "window": (1280, 800), "inset": (40, 40)}),
    "resize": (scenario_resize, {"alpha.vms": game(0xF0), "beta.vms": game(0x0F)},
               {"args": ["--scale", "1"], "screen": "1280x800"}),
    "lcdview": (scenario_lcdview, {"alpha.vms": game(0xF0)},
                {"args": ["--view", "lcd"], "direct": "alpha.vms"}),
    "game": (scenario_game, {"alpha.vms": game(0xF0), "beta.vms": game(0x0F)}),
    "badgame": (scenario_badgame, {"alpha.vms": game(0xF0), "short.vms": bytes(1151)}),
    "close": (scenario_close, {"alpha.vms": game(0xF0)}),
    "closegame": (lambda s: scenario_close(s, in_game=True), {"alpha.vms": game(0xF0)}),
    "scale": (scenario_scale, {"alpha.vms": game(0xF0)}, {"args": ["--scale", "3"], "scale": 3}),
    "config": (scenario_config, {"alpha.vms": game(0xF0)}, {"config": CONFIG}),
    "pause": (scenario_pause, {"ticker.vms": "ticker.s"}, {"audio": "disk"}),
    "pauseterm": (scenario_pauseterm, {"ticker.vms": "ticker.s"}, {}),
    "direct": (scenario_direct, {"alpha.vms": game(0xF0)}, {"direct": "alpha.vms"}),
    "directbad": (scenario_directbad, {"short.vms": bytes(1151)}, {"direct": "short.vms"}),
    "states": (scenario_states, {"counter.vms": "counter.s"}, {"direct": "counter.vms"}),
    "statefifo": (scenario_statefifo, {"counter.vms": "counter.s"}, {"direct": "counter.vms"}),
    "cards": (scenario_cards, {"alpha.vms": game(0xF0), "empty.bin": blank_card(),
                               "broken.vmu": bytes(131072)}),
    "dots": (scenario_dots, {"alpha.vms": game(0xF0)},
             {"args": ["--scale", "3", "--dots", "--palette", "panel"], "scale": 3}),
    "shades": (scenario_shades, {"flip.vms": "lcd_flip2.s"},
               {"args": ["--hardware"], "direct": "flip.vms"}),
    "menushades": (scenario_menushades, {"flip.vms": "lcd_flip2.s"}),
    "configfile": (scenario_scale, {"alpha.vms": game(0xF0)},
                   {"config_file": "scale = 3\n", "scale": 3}),
    "follow": (scenario_follow, {"record.vms": "record.s"}, {"old_save": True}),
    "saves": (scenario_saves, {"record.vms": "record.s",
                               "card.bin": lambda: card_with_game(assembled("record.s"))}),
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--vmu", required=True)
    ap.add_argument("--pictures", required=True)
    ap.add_argument("--asm", default="", help="the assembler, for games in tests/games")
    ap.add_argument("--games", default="", help="tests/games")
    ap.add_argument("--keep", action="store_true", help="keep the scratch directory")
    ap.add_argument("scenario", choices=sorted(SCENARIOS))
    args = ap.parse_args()
    for tool in ("Xvfb", "xdotool", "xwd"):
        if shutil.which(tool) is None:
            print(f"{tool} is not installed (scripts/deps.sh installs it); skipping")
            return 77
    run, games, *more = SCENARIOS[args.scenario]
    how = more[0] if more else {}
    ASM[:] = [args.asm, args.games]
    workdir = tempfile.mkdtemp(prefix=f"vmu-e2e-{args.scenario}-")
    session, failed = None, True
    try:
        extra = {"args": list(how.get("args", ())), "scale": how.get("scale", 1)}
        for k in ("screen", "window", "inset"):
            if k in how:
                extra[k] = how[k]
        if "config" in how:
            os.makedirs(os.path.join(workdir, "config", "vmu"))
            with open(os.path.join(workdir, "config", "vmu", "vmu.conf"), "w") as f:
                f.write(how["config"])
        if how.get("old_save"):
            extra["prepare"] = old_save
        if "config_file" in how:
            path = os.path.join(workdir, "my.conf")
            with open(path, "w") as f:
                f.write(how["config_file"])
            extra["args"] += ["--config", path]
        if how.get("audio") == "disk":
            extra["audio"] = "disk"
            extra["env"] = {"SDL_DISKAUDIOFILE": os.path.join(workdir, "audio.raw"),
                            "SDL_DISKAUDIODELAY": "1"}
        if how.get("direct"):
            elsewhere = os.path.join(workdir, "elsewhere")
            os.makedirs(elsewhere)
            extra["cwd"] = elsewhere
            extra["args"].append(os.path.join(workdir, "run", "roms", how["direct"]))
        session = Session(os.path.abspath(args.vmu), os.path.abspath(args.pictures), workdir,
                          games, **extra)
        run(session)
        failed = False
    except Failure as e:
        print("FAILED:", e)
        if session is not None:
            print("program output:\n" + session.output())
    finally:
        if session is not None:
            session.close(failed)
        if failed or args.keep:
            print("scratch directory kept:", workdir)
        else:
            shutil.rmtree(workdir, ignore_errors=True)
    if not failed:
        print(f"{args.scenario}: passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
