#!/usr/bin/python3
"""The page in a real headless Chromium, served from its static files on 127.0.0.1.

    test_page.py --site DIR --asm VMU_ASM --game counter.s [SCENARIO ...]
    test_page.py --site DIR --figures [--seconds N]

Scenarios: demo (the demo plays at once, never faster than wall time, MODE ends it and a key
starts it again), keys (a game opened through the file input shows each held key as a dot),
tone (sound starts with a key and follows the game's tone),
errors (bad files leave the game running), drop (drag-and-drop), pad (the on-screen buttons),
save (a reload keeps a game's save, Download gives the flash back), card (a memory card played
here goes on after a reload), dci (a .dci game), profile (the handheld's machine by default,
the standard one chosen and kept per game, on halt.s), layouts (the LCD at the largest integer
scale with the buttons around it, at four window sizes), slide (a finger slid across the pad,
vibration), sound (started by input, stopped while paused or hidden), idle (no frames asked
for once the game ended, paused or hidden), states (slots kept in IndexedDB), offline (a
reload with the server gone), link (?game=), gamepad (a scripted navigator.getGamepads),
controls (fast forward, mute and volume, remapped keys, palette and dot look, full screen),
shades (the panel's greys of tests/games/hw_flipper.s on the handheld's machine, sharp dots
when chosen). Without a scenario all
run, each in a browser of its own; the games are assembled first.
--figures prints the size transferred, the time to the first frame and the CPU time per
emulated second instead. Exit status 0 on success, 1 on failure, 77 when the browser, its
driver or Selenium is missing (with a line saying so).
"""

import argparse
import base64
import functools
import http.server
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
TIMEOUT = 30.0
LCD_W, LCD_H = 48, 40
BUTTONS = ["up", "down", "left", "right", "a", "b", "mode", "sleep"]

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
except ImportError:
    webdriver = None

# The desktop program's keys for buttons 0-7 (the driver's ENTER is the keypad's).
KEYS = [Keys.UP, Keys.DOWN, Keys.LEFT, Keys.RIGHT, Keys.CONTROL, Keys.ALT, Keys.ESCAPE,
        Keys.RETURN] if webdriver else []


class Failure(Exception):
    pass


def wait_for(what, check, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(0.05)


# --- the server and the browser -------------------------------------------------------------

class QuietHandler(http.server.SimpleHTTPRequestHandler):
    cors = False  # files from here may be read by pages of other origins

    def log_message(self, *args):
        pass

    def end_headers(self):
        if self.cors:
            self.send_header("Access-Control-Allow-Origin", "*")
        super().end_headers()


class OpenHandler(QuietHandler):
    cors = True


def serve(site, handler=QuietHandler, games=None):
    """Serves site, and with games that folder's files under t/ (the links of ?game=)."""
    class Handler(handler):
        def translate_path(self, path):
            if games and path.startswith("/t/"):
                return os.path.join(games, os.path.basename(path.split("?")[0]))
            return super().translate_path(path)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                             functools.partial(Handler, directory=site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class Browser:
    """Headless Chromium with a profile, HOME and cache of its own in a scratch folder."""

    def __init__(self, scratch, downloads):
        os.environ["HOME"] = os.path.join(scratch, "home")
        os.environ["XDG_CACHE_HOME"] = os.path.join(scratch, "cache")
        os.makedirs(os.environ["HOME"], exist_ok=True)
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for arg in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                    "--disable-background-networking", "--disable-component-update",
                    "--disable-sync", "--window-size=900,800",
                    f"--user-data-dir={os.path.join(scratch, 'profile')}"]:
            options.add_argument(arg)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                                  "download.prompt_for_download": False})
        self.driver = webdriver.Chrome(service=Service(executable_path=CHROMEDRIVER),
                                       options=options)
        self.driver.execute_cdp_cmd("Page.setDownloadBehavior",
                                    {"behavior": "allow", "downloadPath": downloads})

    def quit(self):
        self.driver.quit()


class Page:
    def __init__(self, driver, url):
        self.d = driver
        self.url = url
        # Counts of the frames and timers the page asks for, and a scripted gamepad list.
        self.d.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
            window.asked = {frames: 0, timers: 0};
            const raf = window.requestAnimationFrame.bind(window);
            window.requestAnimationFrame = (f) => (window.asked.frames++, raf(f));
            const interval = window.setInterval.bind(window);
            window.setInterval = (...a) => (window.asked.timers++, interval(...a));
            window.fakePads = [];
            navigator.getGamepads = () => window.fakePads;
            window.buzzes = [];
            navigator.vibrate = (p) => (window.buzzes.push(p), true);
            """})
        self.load()

    def load(self, url=None):
        self.d.get(url or self.url)
        wait_for("the page to start", lambda: self.stats().get("ready"))

    def stats(self):
        return self.d.execute_script("return window.vmuStats || {}") or {}

    def js(self, script, *args):
        return self.d.execute_script(script, *args)

    def dots(self):
        """The canvas as rows of '#' (lit), '.' (unlit) and '?' (a grey between them: a dot
        fading in or out on the panel)."""
        rows = self.js("""
            const c = document.getElementById('lcd');
            const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            const colour = (v) => getComputedStyle(document.documentElement).getPropertyValue(v)
                .match(/\\d+/g).map(Number);
            const lit = colour('--lit'), unlit = colour('--unlit');
            const is = (i, c) => px[i] === c[0] && px[i + 1] === c[1] && px[i + 2] === c[2];
            const rows = [];
            for (let y = 0; y < c.height; y++) {
              let row = '';
              for (let x = 0; x < c.width; x++) {
                const i = 4 * (y * c.width + x);
                row += is(i, lit) ? '#' : is(i, unlit) ? '.' : '?';
              }
              rows.push(row);
            }
            return rows;""")
        if len(rows) != LCD_H or any(len(r) != LCD_W for r in rows):
            raise Failure(f"canvas is not {LCD_W}x{LCD_H}")
        return rows

    def wait_dots(self, what, check):
        return wait_for(what, lambda: check(self.dots()))

    def ticks_pass(self, n):
        start = self.stats()["ticks"]
        wait_for(f"{n} ticks", lambda: self.stats()["ticks"] >= start + n)

    def open_file(self, path):
        field = self.d.find_element(By.ID, "file")
        field.send_keys(path)
        name = os.path.basename(path)
        wait_for(f"{name} to open", lambda: self.stats()["message"].startswith(name))

    def hold(self, key, down):
        chain = ActionChains(self.d)
        (chain.key_down if down else chain.key_up)(key)
        chain.perform()

    def tap(self, key):
        ActionChains(self.d).key_down(key).key_up(key).perform()

    def rect(self, selector):
        return self.js("""const r = document.querySelector(arguments[0]).getBoundingClientRect();
            return {left: r.left, top: r.top, right: r.right, bottom: r.bottom,
                    width: r.width, height: r.height};""", selector)

    def touch(self, kind, x=0, y=0):
        points = [] if kind == "touchEnd" else [{"x": x, "y": y, "id": 1}]
        self.d.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": kind, "touchPoints": points})

    def audio(self):
        return self.js("return window.vmuStats.audio")

    def settings(self, select, value):
        """Chooses value in a select of the settings dialog, and closes it."""
        self.d.find_element(By.ID, "open-settings").click()
        self.js("""const s = document.getElementById(arguments[0]);
            s.value = arguments[1];
            s.dispatchEvent(new Event('change'));
            document.getElementById('settings').close();""", select, value)


def row_byte(row, first=0):
    """Dots first..first+7 of a row as a byte, dot first the top bit."""
    return sum(1 << (7 - k) for k in range(8) if row[first + k] == "#")


# --- scenarios ------------------------------------------------------------------------------

def scenario_demo(page, ctx):
    s = wait_for("the first frame", lambda: page.stats().get("frames", 0) > 0 and page.stats())
    if s["game"] != "snake.vms" or s["message"] != "snake.vms":
        raise Failure(f"the page started {s['game']!r} ({s['message']!r}), not the demo afresh")
    # On the handheld the game starts on the slow quartz clock: its title takes a few ticks.
    page.wait_dots("the demo's title", lambda d: any("#" in r for r in d[:32]))
    page.ticks_pass(50)
    title = page.dots()
    style = page.js("""const c = document.getElementById('lcd'), s = getComputedStyle(c);
        return [s.imageRendering, c.getBoundingClientRect().width];""")
    if style[0] != "pixelated" or style[1] < 6 * LCD_W:
        raise Failure(f"the LCD is not drawn large and crisp: {style}")
    # Never ahead of wall time: a tick per 10 ms at most, counted from the game's start.
    t0, n0 = time.monotonic(), page.stats()["ticks"]
    time.sleep(1.0)
    n1, t1 = page.stats()["ticks"], time.monotonic()
    if n1 - n0 > (t1 - t0) * 100 + 20:
        raise Failure(f"{n1 - n0} ticks in {t1 - t0:.2f} s: faster than the handheld")
    if n1 <= n0:
        raise Failure("the demo does not run")
    # A pressed: the title gives way to the game.
    page.hold(Keys.CONTROL, True)
    page.ticks_pass(5)
    page.hold(Keys.CONTROL, False)
    page.wait_dots("the demo to leave its title", lambda d: d[:32] != title[:32])
    # MODE leaves the game; then a key starts it again.
    page.hold(Keys.ESCAPE, True)
    wait_for("the demo to end", lambda: not page.stats()["running"])
    page.hold(Keys.ESCAPE, False)
    if "has ended" not in page.stats()["message"]:
        raise Failure(f"no word that the game ended: {page.stats()['message']!r}")
    ticks = page.stats()["ticks"]
    page.tap("q")  # any key, not only the game's
    wait_for("the demo to start again",
             lambda: page.stats()["running"] and page.stats()["ticks"] > ticks)


def scenario_keys(page, ctx):
    page.open_file(ctx.game)
    page.wait_dots("the counter game's picture", lambda d: row_byte(d[1]) == 0)
    for n, key in enumerate(KEYS):
        bit = 1 << n
        page.hold(key, True)
        page.wait_dots(f"{BUTTONS[n]} held to show", lambda d: row_byte(d[1]) == bit)
        page.hold(key, False)
        page.wait_dots(f"{BUTTONS[n]} released to clear", lambda d: row_byte(d[1]) == 0)
    # Two at once, and a tap shorter than a tick still reaches the game (A counts it).
    page.hold(Keys.UP, True)
    page.hold(Keys.RIGHT, True)
    page.wait_dots("up and right together", lambda d: row_byte(d[1]) == 0b1001)
    page.hold(Keys.UP, False)
    page.hold(Keys.RIGHT, False)
    before = row_byte(page.dots()[0])
    ActionChains(page.d).key_down(Keys.CONTROL).key_up(Keys.CONTROL).perform()
    page.wait_dots("a short tap of A to count", lambda d: row_byte(d[0]) == before + 1)


def scenario_tone(page, ctx):
    page.open_file(ctx.game)
    page.ticks_pass(10)
    if page.stats()["audio"] != "none":
        raise Failure("sound started before any key or tap")
    # Browsers take no modifier key (Ctrl, Alt) as the gesture that allows sound; an arrow is.
    page.hold(Keys.UP, True)
    page.hold(Keys.UP, False)
    page.hold(Keys.ALT, True)
    # Timer 1 reloading from $e0 at the quartz clock the handheld starts a game on: 32768 / 6
    # cycles a second, 32 a period.
    wait_for("the tone while B is held", lambda: page.stats()["toneHz"] == 170, timeout=3)
    wait_for("the sound to run", lambda: page.stats()["audio"] == "running")
    page.hold(Keys.ALT, False)
    wait_for("silence after B", lambda: page.stats()["toneHz"] == 0)


def scenario_errors(page, ctx):
    short = os.path.join(ctx.scratch, "short.vms")
    with open(short, "wb") as f:
        f.write(b"\x00" * 100)
    other = os.path.join(ctx.scratch, "notes.txt")
    with open(other, "w") as f:
        f.write("not a game\n")
    # Saved data, as the console writes it (a header at 0: texts, one icon, its length).
    data = os.path.join(ctx.scratch, "pet.vms")
    with open(data, "wb") as f:
        f.write((b"PET SAVE".ljust(16) + b"My pet, day 12".ljust(32)).ljust(0x40, b" ") +
                struct.pack("<HHHHI", 1, 0, 0, 0, 512) + bytes(1152 - 0x4C))
    for path, words in [(short, "can't load"), (other, "not a game"),
                        (data, '"My pet, day 12" is saved data, not a game')]:
        page.d.find_element(By.ID, "file").send_keys(path)
        wait_for(f"a message about {os.path.basename(path)}",
                 lambda: words in page.stats()["message"])
        if "/" in page.stats()["message"]:
            raise Failure(f"a path in the message: {page.stats()['message']!r}")
        if "error" not in page.js("return document.getElementById('status').className"):
            raise Failure("the message is not shown as an error")
        s = page.stats()
        if s["game"] != "snake.vms" or not s["running"]:
            raise Failure(f"the demo stopped after a bad file: {s}")
        page.ticks_pass(10)


def scenario_drop(page, ctx):
    with open(ctx.game, "rb") as f:
        data = base64.b64encode(f.read()).decode()
    page.js("""
        const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
        const t = new DataTransfer();
        t.items.add(new File([bytes], 'dropped.vms'));
        for (const type of ['dragenter', 'dragover', 'drop'])
          document.body.dispatchEvent(new DragEvent(type, {dataTransfer: t, bubbles: true}));
        """, data)
    wait_for("the dropped game", lambda: page.stats()["game"] == "dropped.vms")
    page.hold(Keys.LEFT, True)
    page.wait_dots("left on the dropped game", lambda d: row_byte(d[1]) == 1 << 2)
    page.hold(Keys.LEFT, False)


def scenario_pad(page, ctx):
    if page.js("return getComputedStyle(document.getElementById('pad')).display") != "none":
        raise Failure("the on-screen buttons show without a touch screen")
    page.open_file(ctx.game)
    page.js("window.dispatchEvent(new TouchEvent('touchstart'))")
    wait_for("the on-screen buttons",
             lambda: page.js("return getComputedStyle(document.getElementById('pad')).display")
             != "none")
    for n, name in enumerate(BUTTONS):
        button = page.d.find_element(By.CSS_SELECTOR, f'#pad button[data-button="{n}"]')
        ActionChains(page.d).move_to_element(button).click_and_hold().perform()
        page.wait_dots(f"on-screen {name} to show", lambda d: row_byte(d[1]) == 1 << n)
        ActionChains(page.d).release().perform()
        page.wait_dots(f"on-screen {name} released", lambda d: row_byte(d[1]) == 0)


def press_a(page, times, start):
    for i in range(times):
        page.hold(Keys.CONTROL, True)
        page.wait_dots(f"press {start + i + 1} counted",
                       lambda d: row_byte(d[0]) == start + i + 1)
        page.hold(Keys.CONTROL, False)
        page.ticks_pass(3)


def saved(page):
    """Waits until the machine has saved the flash and the page has copied it to the store."""
    wait_for("the save to be kept", lambda: (lambda s: not s["unsaved"] and not s["syncing"]
                                             and s["synced"] > 0)(page.stats()))


def download(page, ctx, name):
    target = os.path.join(ctx.downloads, name)
    if os.path.exists(target):
        os.remove(target)
    page.d.find_element(By.ID, "download").click()
    wait_for(f"the download of {name}",
             lambda: os.path.exists(target) and os.path.getsize(target) == 131072)
    time.sleep(0.2)  # the browser renames the finished file into place
    with open(target, "rb") as f:
        return f.read()


def scenario_save(page, ctx):
    page.open_file(ctx.game)
    page.wait_dots("the count to start at 0", lambda d: row_byte(d[0]) == 0)
    press_a(page, 3, 0)
    saved(page)
    page.load()
    if page.stats()["game"] != "snake.vms":
        raise Failure("a reload does not start with the demo")
    page.open_file(ctx.game)
    if "with its save" not in page.stats()["message"]:
        raise Failure(f"the save was not found: {page.stats()['message']!r}")
    page.wait_dots("the kept count", lambda d: row_byte(d[0]) == 3)
    # Download gives back the flash, itself a game image that holds the count.
    flash = download(page, ctx, "counter-flash.vms")
    if flash[0x400] != 3:
        raise Failure(f"the downloaded flash holds count {flash[0x400]}, not 3")


def scenario_card(page, ctx):
    # A card made here: the downloaded flash of the counter game after one press, as card.bin.
    page.open_file(ctx.game)
    press_a(page, 1, 0)
    card = os.path.join(ctx.scratch, "card.bin")
    with open(card, "wb") as f:
        f.write(download(page, ctx, "counter-flash.vms"))
    page.open_file(card)
    page.wait_dots("the card's count", lambda d: row_byte(d[0]) == 1)
    press_a(page, 2, 1)
    saved(page)
    page.load()
    page.open_file(card)
    if "as last played here" not in page.stats()["message"]:
        raise Failure(f"the card played here was not found: {page.stats()['message']!r}")
    page.wait_dots("the card's kept count", lambda d: row_byte(d[0]) == 3)
    if download(page, ctx, "card.bin")[0x400] != 3:
        raise Failure("the downloaded card does not hold the count")
    # Another card of the same name replaces the one played here.
    with open(card, "r+b") as f:
        f.seek(0x400)
        f.write(b"\x07")
    page.open_file(card)
    page.wait_dots("the new card's count", lambda d: row_byte(d[0]) == 7)


def scenario_dci(page, ctx):
    # The counter game as a .dci file: its directory entry, then its blocks with every 4-byte
    # word byte-reversed.
    with open(ctx.game, "rb") as f:
        code = f.read()
    blocks = (len(code) + 511) // 512
    code += bytes(blocks * 512 - len(code))
    entry = bytearray(32)
    entry[0] = 0xCC
    entry[4:16] = b"COUNTER DCI "
    entry[0x18:0x1A] = blocks.to_bytes(2, "little")
    body = b"".join(code[i:i + 4][::-1] for i in range(0, len(code), 4))
    path = os.path.join(ctx.scratch, "counter.dci")
    with open(path, "wb") as f:
        f.write(bytes(entry) + body)
    page.open_file(path)
    page.wait_dots("the .dci game's picture", lambda d: row_byte(d[0]) == 0)
    press_a(page, 1, 0)


def scenario_profile(page, ctx):
    # The handheld's machine by default: HALT waits for the base timer's interrupt each half
    # second of the game's time, so the loop runs once per interrupt.
    page.open_file(ctx.halt)
    if page.stats()["profile"] != "hardware":
        raise Failure(f"the page's default machine is {page.stats()['profile']!r}")
    # Read once no dot of the counts is fading between two values.
    settled = lambda d: "?" not in d[0][:8] + d[1][:8]
    page.wait_dots("three interrupts", lambda d: row_byte(d[0]) >= 3 and settled(d))
    while True:
        before = page.stats()["played"]
        d = page.dots()
        after = page.stats()["played"]
        if settled(d):
            break
    ints, wakes = row_byte(d[0]), row_byte(d[1])
    if wakes != ints:
        raise Failure(f"{wakes} passes through the loop for {ints} interrupts: HALT did not wait")
    if not before // 50 - 1 <= ints <= after // 50 + 1:
        raise Failure(f"{ints} base-timer interrupts in {before}-{after} ticks, not one per 50")
    # The standard machine, chosen for this game: HALT does not stop there.
    page.settings("profile", "standard")
    page.wait_dots("the loop to run ahead", lambda d: row_byte(d[1]) == 255)
    if page.stats()["profile"] != "standard" or "standard" not in page.stats()["message"]:
        raise Failure(f"no word of the standard machine: {page.stats()['message']!r}")
    # Remembered for this game only, after a reload too.
    page.load()
    if page.stats()["profile"] != "hardware":
        raise Failure("the demo took the other game's machine")
    page.open_file(ctx.halt)
    if page.stats()["profile"] != "standard":
        raise Failure("the machine chosen for the game was not kept")
    if page.js("return document.getElementById('profile').value") != "standard":
        raise Failure("the settings do not show the game's machine")
    page.wait_dots("the loop to run ahead again", lambda d: row_byte(d[1]) == 255)


def shades(page):
    """Row 0's dots 4, 12, 20 and 28 as how far each is from unlit to lit, 0 to 1."""
    return page.js("""
        const c = document.getElementById('lcd'), k = c.width / 48;
        const px = (x) => c.getContext('2d').getImageData(x * k, 0, 1, 1).data;
        const css = (v) => getComputedStyle(document.documentElement).getPropertyValue(v)
            .match(/\\d+/g).map(Number);
        const lit = css('--lit'), unlit = css('--unlit');
        return [4, 12, 20, 28].map((x) => {
          const p = px(x);
          return (p[1] - unlit[1]) / (lit[1] - unlit[1]);
        });""")


def scenario_shades(page, ctx):
    # The frame-sync flipper shows three pictures in turn, row 0's bytes lit in 3, 2, 1 and 0
    # of them: on the handheld's machine the page shows the slow panel's four greys.
    page.open_file(ctx.flipper)
    page.ticks_pass(100)
    # Mixed in linear light, so the greys' sRGB values sit below the lit fractions 2/3, 1/3.
    grey = wait_for("four greys", lambda: (lambda g: g[0] > 0.9 and g[3] < 0.1 and
                                           g[0] - 0.15 > g[1] > g[2] + 0.15 and
                                           g[2] > g[3] + 0.1 and g)(shades(page)))
    # Sharp, chosen in the settings: each dot lit or not, whatever the machine.
    page.settings("lcd-look", "sharp")
    wait_for("dots lit or not", lambda: all(v in (0, 1) for v in shades(page)))
    if page.stats()["profile"] != "hardware":
        raise Failure("the LCD's look changed the machine")
    print(f"     greys {', '.join(f'{v:.2f}' for v in grey)}")


# Width, height, touch screen, the scale the LCD must reach at least.
LAYOUTS = [
    (390, 844, True, 6),
    (844, 390, True, 6),
    (768, 1024, True, 12),
    (1920, 1080, False, 20),
]


def scenario_layouts(page, ctx):
    for width, height, touch, least in LAYOUTS:
        what = f"{width}x{height}"
        page.d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": touch})
        page.d.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                               {"enabled": touch, "maxTouchPoints": 5 if touch else 1})
        page.load()
        wait_for(f"{what}: the layout", lambda: page.js(
            "return document.body.classList.contains('touch')") == touch)
        time.sleep(0.2)
        g = page.js("""
            const c = document.getElementById('lcd'), s = getComputedStyle(c);
            const r = c.getBoundingClientRect(), room = document.getElementById('screen')
                .getBoundingClientRect();
            const border = parseFloat(s.borderLeftWidth);
            const seen = (e) => e.getClientRects().length > 0 &&
                getComputedStyle(e).visibility !== 'hidden';
            const boxes = [...document.querySelectorAll('#pad button, #tools > *')].filter(seen)
                .map((e) => { const b = e.getBoundingClientRect();
                  return {name: e.textContent.trim() || e.id, left: b.left, top: b.top,
                          right: b.right, bottom: b.bottom}; });
            return {w: c.clientWidth, h: c.clientHeight, x: r.left + border, y: r.top + border,
                    left: r.left, top: r.top, right: r.right, bottom: r.bottom, border,
                    room: {w: room.width, h: room.height}, boxes,
                    scrollW: document.documentElement.scrollWidth,
                    scrollH: document.documentElement.scrollHeight,
                    scale: window.vmuStats.scale};""")
        k = g["scale"]
        if g["w"] != LCD_W * k or g["h"] != LCD_H * k:
            raise Failure(f"{what}: the LCD is {g['w']}x{g['h']} pixels, not {k} per dot")
        if g["x"] != int(g["x"]) or g["y"] != int(g["y"]):
            raise Failure(f"{what}: the LCD's dots start between pixels ({g['x']}, {g['y']})")
        if k < least:
            raise Failure(f"{what}: {k} pixels per dot, less than {least}")
        if ((k + 1) * LCD_W + 2 * g["border"] <= g["room"]["w"] and
                (k + 1) * LCD_H + 2 * g["border"] <= g["room"]["h"]):
            raise Failure(f"{what}: {k} pixels per dot where {k + 1} fit ({g['room']})")
        if g["scrollW"] > width or g["scrollH"] > height:
            raise Failure(f"{what}: the page scrolls ({g['scrollW']}x{g['scrollH']})")
        if g["left"] < 0 or g["top"] < 0 or g["right"] > width or g["bottom"] > height:
            raise Failure(f"{what}: the LCD leaves the window: {g}")
        names = {b["name"] for b in g["boxes"]}
        if touch and not {"▲", "▼", "◀", "▶", "A", "B", "MODE", "SLEEP"} <= names:
            raise Failure(f"{what}: buttons missing: {sorted(names)}")
        for b in g["boxes"]:
            if b["left"] < 0 or b["top"] < 0 or b["right"] > width or b["bottom"] > height:
                raise Failure(f"{what}: {b['name']} leaves the window: {b}")
            if (b["left"] < g["right"] and b["right"] > g["left"] and b["top"] < g["bottom"]
                    and b["bottom"] > g["top"]):
                raise Failure(f"{what}: {b['name']} covers the LCD")
        if touch and width > height:
            cross, ab = page.rect(".dpad"), page.rect(".ab")
            if not (cross["right"] <= g["left"] and ab["left"] >= g["right"]):
                raise Failure(f"{what}: the pad is not left and A, B right of the LCD")
        elif touch and page.rect(".dpad")["top"] < g["bottom"]:
            raise Failure(f"{what}: the pad is not below the LCD")
        print(f"     {what}: {k} pixels per dot")


def touch_page(page, ctx):
    page.d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": True})
    page.d.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                           {"enabled": True, "maxTouchPoints": 5})
    page.load()
    page.open_file(ctx.game)
    page.wait_dots("the counter game", lambda d: row_byte(d[1]) == 0)


def centre(r, fx=0.5, fy=0.5):
    return r["left"] + fx * r["width"], r["top"] + fy * r["height"]


def scenario_slide(page, ctx):
    touch_page(page, ctx)
    up, right = page.rect(".dpad .up"), page.rect(".dpad .right")
    # A finger down on up, slid onto right, then between the two, then lifted.
    page.touch("touchStart", *centre(up))
    page.wait_dots("up under the finger", lambda d: row_byte(d[1]) == 1 << 0)
    page.touch("touchMove", *centre(right))
    page.wait_dots("right after the slide", lambda d: row_byte(d[1]) == 1 << 3)
    cross = page.rect(".dpad")
    page.touch("touchMove", *centre(cross, 0.85, 0.15))
    page.wait_dots("up and right between them", lambda d: row_byte(d[1]) == 0b1001)
    page.touch("touchEnd")
    page.wait_dots("nothing after the finger lifts", lambda d: row_byte(d[1]) == 0)
    # From A to B: the press moves with the finger.
    page.touch("touchStart", *centre(page.rect(".ab .a")))
    page.wait_dots("A under the finger", lambda d: row_byte(d[1]) == 1 << 4)
    page.touch("touchMove", *centre(page.rect(".ab .b")))
    page.wait_dots("B after the slide", lambda d: row_byte(d[1]) == 1 << 5)
    page.touch("touchEnd")
    page.wait_dots("nothing after the finger lifts", lambda d: row_byte(d[1]) == 0)
    # A short vibration for each new press: up, right, up again, A, B.
    buzzes = page.js("return window.buzzes")
    if len(buzzes) != 5:
        raise Failure(f"vibrations {buzzes}, not one for each of 5 presses")
    # The first tap counts as the gesture that lets sound play.
    if page.audio() != "running":
        raise Failure(f"no sound after the taps: {page.audio()}")


def scenario_sound(page, ctx):
    page.open_file(ctx.game)
    # Left Ctrl first: the game has A, and the page asks for sound; Chromium allows it only
    # after a gesture it counts, which a modifier key is not.
    page.hold(Keys.CONTROL, True)
    page.wait_dots("A held", lambda d: row_byte(d[1]) == 1 << 4)
    page.hold(Keys.CONTROL, False)
    if page.audio() not in ("suspended", "running"):
        raise Failure(f"Left Ctrl did not ask for sound: {page.audio()}")
    # Any other key (one the game does not use) or a click allows it.
    page.tap("x")
    wait_for("the sound to run after a key", lambda: page.audio() == "running")
    # Paused or hidden: the sound stops, and comes back with the game.
    page.tap("p")
    wait_for("the sound to stop while paused", lambda: page.audio() == "suspended")
    page.tap("p")
    wait_for("the sound again after the pause", lambda: page.audio() == "running")
    hidden(page, lambda: wait_for("the sound to stop while hidden",
                                  lambda: page.audio() == "suspended"))
    wait_for("the sound again when shown", lambda: page.audio() == "running")


def hidden(page, check):
    """Runs check while the browser's window is minimised, the page hidden."""
    size = page.d.get_window_size()
    page.d.minimize_window()
    wait_for("the page to be hidden", lambda: page.js("return document.hidden"))
    check()
    page.d.set_window_rect(0, 0, size["width"], size["height"])
    wait_for("the page to be shown", lambda: not page.js("return document.hidden"))


def scenario_idle(page, ctx):
    def still(what):
        before = page.js("return window.asked")
        time.sleep(0.6)
        after = page.js("return window.asked")
        if after != before:
            raise Failure(f"{what}: {after['frames'] - before['frames']} frames and "
                          f"{after['timers'] - before['timers']} timers asked for")

    page.wait_dots("the demo's title", lambda d: any("#" in r for r in d[:32]))
    page.hold(Keys.ESCAPE, True)
    wait_for("the demo to end", lambda: not page.stats()["running"])
    page.hold(Keys.ESCAPE, False)
    still("the game has ended")
    page.tap("x")  # any key plays again
    wait_for("the demo to play again", lambda: page.stats()["running"])
    page.d.find_element(By.ID, "pause").click()
    wait_for("the pause", lambda: page.stats()["paused"])
    still("paused")
    ticks = page.stats()["ticks"]
    page.d.find_element(By.ID, "pause").click()
    page.ticks_pass(10)
    if page.stats()["ticks"] > ticks + 60:
        raise Failure("the game caught up the paused time")
    hidden(page, lambda: still("hidden"))
    page.ticks_pass(10)


def scenario_states(page, ctx):
    page.open_file(ctx.game)
    press_a(page, 2, 0)
    page.d.find_element(By.ID, "save-state").click()
    wait_for("the state to be saved", lambda: page.stats()["stateSaves"] == 1)
    press_a(page, 3, 2)
    page.tap(Keys.F9)
    page.wait_dots("the count of the state", lambda d: row_byte(d[0]) == 2)
    # Slot 2 is empty; slot 1 is kept after a reload.
    page.js("document.getElementById('slot').value = '2'")
    page.d.find_element(By.ID, "load-state").click()
    wait_for("word of the empty slot", lambda: "empty" in page.stats()["message"])
    page.load()
    page.open_file(ctx.game)
    page.js("document.getElementById('slot').value = '1'")
    page.d.find_element(By.ID, "load-state").click()
    wait_for("the state loaded", lambda: "loaded" in page.stats()["message"])
    page.wait_dots("the kept state's count", lambda d: row_byte(d[0]) == 2)
    press_a(page, 1, 2)
    # Another game has slots of its own.
    page.load()
    page.d.find_element(By.ID, "load-state").click()
    wait_for("the demo's own empty slot", lambda: "empty" in page.stats()["message"])


def scenario_offline(page, ctx):
    # A server of its own, stopped once the page has been loaded from it.
    own = serve(ctx.site)
    page.url = f"http://127.0.0.1:{own.server_address[1]}/index.html"
    page.load()
    wait_for("the page's files kept", lambda: page.d.execute_async_script("""
        const done = arguments[arguments.length - 1];
        caches.open('vmu-page').then((c) => c.keys()).then((k) => done(k.length))"""
                                                                       ) >= 12)
    own.shutdown()
    own.server_close()
    page.d.set_network_conditions(offline=True, latency=0, download_throughput=0,
                                  upload_throughput=0)
    page.load()
    wait_for("the demo offline", lambda: page.stats()["frames"] > 0 and page.stats()["running"])
    page.ticks_pass(20)


def scenario_link(page, ctx):
    base = page.url.rsplit("/", 1)[0]
    page.load(f"{page.url}?game=t/counter.vms")
    if page.stats()["game"] != "counter.vms":
        raise Failure(f"?game= did not open the game: {page.stats()}")
    page.hold(Keys.LEFT, True)
    page.wait_dots("left on the linked game", lambda d: row_byte(d[1]) == 1 << 2)
    page.hold(Keys.LEFT, False)
    other = f"http://127.0.0.1:{ctx.other.server_address[1]}"
    closed = f"http://127.0.0.1:{ctx.closed.server_address[1]}"
    for link, words in [(f"{other}/counter.vms", None),
                        ("t/missing.vms", "missing.vms from 127.0.0.1"),
                        (f"{closed}/counter.vms", "could not be fetched"),
                        ("t/notes.txt", "not a game")]:
        page.load(f"{base}/index.html?game={link}")
        s = page.stats()
        if words is None:
            if s["game"] != "counter.vms":
                raise Failure(f"{link}: an origin that allows it did not give the game: {s}")
            continue
        if words not in s["message"] or s["game"] != "snake.vms" or not s["running"]:
            raise Failure(f"{link}: {s['message']!r}, the demo {s['game']}")


def fake_pad(page, pressed=(), axes=(0, 0)):
    page.js("""window.fakePads = [{id: 'Test pad', index: 0, connected: true,
        mapping: 'standard', axes: arguments[1],
        buttons: Array.from({length: 17}, (_, i) => ({pressed: arguments[0].includes(i),
                                                     value: arguments[0].includes(i) ? 1 : 0}))
        }];""", list(pressed), list(axes))


def scenario_gamepad(page, ctx):
    page.open_file(ctx.game)
    # Plugged in during the game.
    fake_pad(page)
    page.js("window.dispatchEvent(Object.assign(new Event('gamepadconnected'), "
            "{gamepad: window.fakePads[0]}))")
    for pressed, axes, bits, what in [((12,), (0, 0), 1 << 0, "d-pad up"),
                                      ((), (1, 0), 1 << 3, "the stick right"),
                                      ((0, 13), (0, 0), 1 << 4 | 1 << 1, "A and d-pad down"),
                                      ((1,), (0, 0), 1 << 5, "B"),
                                      ((8,), (0, 0), 1 << 6, "Back as MODE")]:
        fake_pad(page, pressed, axes)
        page.wait_dots(what, lambda d: row_byte(d[1]) == bits)
    # Start (SLEEP) held, then the pad unplugged: nothing stays held.
    fake_pad(page, (9,))
    page.wait_dots("Start as SLEEP", lambda d: row_byte(d[1]) == 1 << 7)
    page.js("window.fakePads = []")
    page.wait_dots("nothing held once unplugged", lambda d: row_byte(d[1]) == 0)
    # The demo ended: a gamepad button plays it again.
    page.load()
    fake_pad(page)
    page.wait_dots("the demo's title", lambda d: any("#" in r for r in d[:32]))
    page.hold(Keys.ESCAPE, True)
    wait_for("the demo to end", lambda: not page.stats()["running"])
    page.hold(Keys.ESCAPE, False)
    page.js("window.dispatchEvent(new Event('gamepadconnected'))")
    fake_pad(page, (0,))
    wait_for("a gamepad button to play again", lambda: page.stats()["running"])


def scenario_controls(page, ctx):
    page.open_file(ctx.game)
    # Fast forward: the game's time runs ahead of wall time.
    page.tap(Keys.SPACE)
    t0, n0 = time.monotonic(), page.stats()["ticks"]
    time.sleep(1.0)
    rate = (page.stats()["ticks"] - n0) / (time.monotonic() - t0) / 100
    page.d.find_element(By.ID, "fast").click()
    if rate < 1.5 or not not page.stats()["fast"]:
        raise Failure(f"fast forward ran {rate:.1f}x the handheld")
    # Mute and volume, kept across a reload.
    page.tap("m")
    page.tap("-")
    page.tap("-")
    if page.js("return document.getElementById('mute').getAttribute('aria-pressed')") != "true":
        raise Failure("M did not mute")
    # Keys chosen in the settings: W for up, kept in local storage.
    page.d.find_element(By.ID, "open-settings").click()
    page.d.find_element(By.CSS_SELECTOR, '#key-list button[data-bind="0"]').click()
    page.tap("w")
    page.d.find_element(By.CSS_SELECTOR, "#settings form > button").click()
    page.load()
    vol = page.js("return [document.getElementById('volume').value, "
                  "document.getElementById('mute').getAttribute('aria-pressed')]")
    if vol != ["80", "true"]:
        raise Failure(f"volume and mute not kept: {vol}")
    page.open_file(ctx.game)
    page.hold("w", True)
    page.wait_dots("W as up", lambda d: row_byte(d[1]) == 1 << 0)
    page.hold("w", False)
    page.hold(Keys.UP, True)
    page.ticks_pass(10)
    if row_byte(page.dots()[1]) != 0:
        raise Failure("the arrow still works as up after W took its place")
    page.hold(Keys.UP, False)
    # Another palette, and the dot look: the picture at the LCD's scale, dots and the gaps
    # between them.
    page.settings("palette", "contrast")
    if page.js("return getComputedStyle(document.documentElement).getPropertyValue('--lit')") \
            != "rgb(0, 0, 0)":
        raise Failure("the contrast palette did not reach the page")
    page.hold("w", True)
    page.wait_dots("up in the contrast palette", lambda d: row_byte(d[1]) == 1 << 0)
    page.hold("w", False)
    page.d.find_element(By.ID, "open-settings").click()
    page.d.find_element(By.ID, "dots").click()
    page.d.find_element(By.CSS_SELECTOR, "#settings form > button").click()
    look = page.js("""const c = document.getElementById('lcd');
        const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        const seen = new Set();
        for (let i = 0; i < px.length; i += 4) seen.add(px[i] << 16 | px[i + 1] << 8 | px[i + 2]);
        return [c.width, window.vmuStats.scale, seen.size];""")
    if look[0] != LCD_W * look[1] or look[2] < 3:
        raise Failure(f"no dot look: canvas {look[0]} wide at scale {look[1]}, {look[2]} colours")
    # Full screen and back.
    page.d.find_element(By.ID, "fullscreen").click()
    wait_for("full screen", lambda: page.js("return !!document.fullscreenElement"))
    page.d.find_element(By.ID, "fullscreen").click()
    wait_for("full screen left", lambda: page.js("return !document.fullscreenElement"))


SCENARIOS = {name[len("scenario_"):]: fn for name, fn in globals().items()
             if name.startswith("scenario_")}


# --- figures --------------------------------------------------------------------------------

def figures(site, seconds):
    """Size transferred, time to the first frame and CPU per emulated second, printed."""
    import gzip
    files = ["index.html", "style.css", "app.js", "vmu.js", "vmu.wasm", "vmu.data"]
    total = total_gz = 0
    for f in files:
        with open(os.path.join(site, f), "rb") as fh:
            data = fh.read()
        gz = len(gzip.compress(data, 9))
        total += len(data)
        total_gz += gz
        print(f"size {f:10} {len(data):8} bytes, {gz:7} gzipped")
    print(f"size total      {total:8} bytes, {total_gz:7} gzipped")
    return total


def browser_cpu(browser):
    """Seconds of CPU the browser's processes (the driver's descendants) have used."""
    tick = os.sysconf("SC_CLK_TCK")
    children, times = {}, {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(pid))
        times[int(pid)] = (int(fields[11]) + int(fields[12])) / tick
    total, todo = 0.0, list(children.get(browser.driver.service.process.pid, []))
    while todo:
        pid = todo.pop()
        total += times.get(pid, 0.0)
        todo += children.get(pid, [])
    return total


def run_figures(browser, url, seconds):
    d = browser.driver
    d.execute_cdp_cmd("Performance.enable", {"timeMode": "threadTicks"})
    firsts = []
    for _ in range(5):
        page = Page(d, url)
        wait_for("the first frame", lambda: page.stats().get("firstFrameMs"))
        firsts.append(page.stats()["firstFrameMs"])
    firsts.sort()
    print(f"first frame     {firsts[len(firsts) // 2]:.0f} ms after navigation start "
          f"(median of 5, from {firsts[0]:.0f} to {firsts[-1]:.0f})")

    def metrics():
        m = d.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
        return {x["name"]: x["value"] for x in m}

    def cpu(what, span):
        before, ticks0, t0 = metrics(), page.stats()["ticks"], time.monotonic()
        time.sleep(span)
        after, ticks1, t1 = metrics(), page.stats()["ticks"], time.monotonic()
        emulated = (ticks1 - ticks0) / 100.0
        task = after["TaskDuration"] - before["TaskDuration"]
        script = after["ScriptDuration"] - before["ScriptDuration"]
        print(f"cpu {what}: {emulated:.2f} s emulated in {t1 - t0:.2f} s, "
              f"{1000 * task / emulated:.1f} ms of the renderer's main thread per emulated "
              f"second, {1000 * script / emulated:.1f} ms of it in script")

    def whole(what, span):
        """The whole browser's CPU time (every process of it) over span, as % of one core,
        from a second after the change (a save kept, a last frame drawn)."""
        time.sleep(1.0)
        page_task = what != "a blank page"
        m0 = metrics()["TaskDuration"] if page_task else 0
        before, t0 = browser_cpu(browser), time.monotonic()
        time.sleep(span)
        after, t1 = browser_cpu(browser), time.monotonic()
        m1 = metrics()["TaskDuration"] if page_task else 0
        print(f"browser cpu {what:12} {100 * (after - before) / (t1 - t0):5.1f}% of a core "
              f"over {t1 - t0:.1f} s, the page's main thread {100 * (m1 - m0) / (t1 - t0):.1f}%")

    whole("on the title", seconds / 2)
    cpu("on the title", seconds)
    ActionChains(d).key_down(Keys.CONTROL).key_up(Keys.CONTROL).perform()
    whole("in play", seconds / 6)
    cpu("in play", seconds / 6)  # before the snake can reach a wall
    page.js("document.getElementById('pause').click()")
    whole("paused", seconds / 2)
    page.js("document.getElementById('pause').click()")
    ActionChains(d).key_down(Keys.ESCAPE).key_up(Keys.ESCAPE).perform()
    wait_for("the demo to end", lambda: not page.stats()["running"])
    whole("ended", seconds / 2)
    ActionChains(d).key_down("x").key_up("x").perform()
    size = d.get_window_size()
    d.minimize_window()
    whole("hidden", seconds / 2)
    d.set_window_rect(0, 0, size["width"], size["height"])

    # A machine too slow for the handheld: the game slows down instead of piling up work.
    for rate in (20, 60):
        d.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": rate})
        s0, t0 = page.stats(), time.monotonic()
        time.sleep(seconds / 2)
        s1, t1 = page.stats(), time.monotonic()
        print(f"cpu {rate:2}x slower: {(s1['ticks'] - s0['ticks']) / 100:.2f} s emulated in "
              f"{t1 - t0:.2f} s, {s1['dropped'] - s0['dropped']} ticks dropped")
    d.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": 1})
    d.get("about:blank")
    whole("a blank page", seconds / 2)  # what the browser costs without the page


# --- main -----------------------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--site", required=True)
    ap.add_argument("--asm")
    ap.add_argument("--game")
    ap.add_argument("--figures", action="store_true")
    ap.add_argument("--seconds", type=float, default=10.0)
    ap.add_argument("scenarios", nargs="*")
    args = ap.parse_args()

    missing = [p for p in (CHROMIUM, CHROMEDRIVER) if not os.access(p, os.X_OK)]
    if webdriver is None:
        missing.append("python3-selenium")
    if missing:
        print(f"SKIPPED: the browser tests need {', '.join(missing)} "
              "(Debian: chromium chromium-driver python3-selenium)")
        return 77
    if not os.path.exists(os.path.join(args.site, "index.html")):
        print(f"{args.site}: no page here; build it with scripts/web.sh")
        return 1

    scratch = tempfile.mkdtemp(prefix="vmu-web-")
    server = serve(args.site)
    url = f"http://127.0.0.1:{server.server_address[1]}/index.html"
    failed = 0
    try:
        if args.figures:
            figures(args.site, args.seconds)
            browser = Browser(scratch, os.path.join(scratch, "downloads"))
            try:
                run_figures(browser, url, args.seconds)
            finally:
                browser.quit()
            return 0

        games = os.path.join(scratch, "t")
        os.makedirs(games)
        ctx = argparse.Namespace(scratch=scratch, downloads=os.path.join(scratch, "downloads"),
                                 game=os.path.join(games, "counter.vms"),
                                 halt=os.path.join(games, "halt.vms"),
                                 flipper=os.path.join(games, "flipper.vms"),
                                 other=serve(games, OpenHandler), closed=serve(games))
        os.makedirs(ctx.downloads)
        subprocess.run([args.asm, "-o", ctx.game, args.game], check=True)
        subprocess.run([args.asm, "-o", ctx.halt,
                        os.path.join(os.path.dirname(args.game), "halt.s")], check=True)
        subprocess.run([args.asm, "-o", ctx.flipper,
                        os.path.join(os.path.dirname(args.game), "..", "games", "hw_flipper.s")],
                       check=True)
        with open(os.path.join(games, "notes.txt"), "w") as f:
            f.write("not a game\n")
        server.shutdown()
        server.server_close()
        server = serve(args.site, games=games)
        url = f"http://127.0.0.1:{server.server_address[1]}/index.html"
        ctx.site = args.site
        names = args.scenarios or list(SCENARIOS)
        for name in names:
            if name not in SCENARIOS:
                print(f"unknown scenario {name!r}; known: {' '.join(SCENARIOS)}")
                return 2
        for name in names:
            # A profile per scenario: no save of one reaches another.
            run = os.path.join(scratch, name)
            os.makedirs(run)
            browser = Browser(run, ctx.downloads)
            try:
                SCENARIOS[name](Page(browser.driver, url), ctx)
                print(f"ok   {name}")
            except Failure as e:
                failed += 1
                print(f"FAIL {name}: {e}")
                shot = os.path.join(scratch, f"{name}.png")
                browser.driver.save_screenshot(shot)
                print(f"     screenshot: {shot}")
                for entry in browser.driver.get_log("browser"):
                    print(f"     console: {entry['message']}")
            finally:
                browser.quit()
        print(f"{len(names) - failed} passed, {failed} failed")
    finally:
        server.shutdown()
        if not failed:
            shutil.rmtree(scratch, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
