#!/usr/bin/python3
"""The page in a real headless Chromium, served from its static files on 127.0.0.1.

    test_page.py --site DIR --asm VMU_ASM --game counter.s [SCENARIO ...]
    test_page.py --site DIR --figures [--seconds N]

Scenarios: demo (the demo plays at once, never faster than wall time, MODE ends it and a key
starts it again), keys (a game opened through the file input shows each held key as a dot),
tone (sound starts with a key and follows the game's tone),
errors (bad files leave the game running), drop (drag-and-drop), pad (the on-screen buttons),
save (a reload keeps a game's save, Download gives the flash back), card (a memory card played
here goes on after a reload), dci (a .dci game). Without a scenario all run, each in a browser
of its own.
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
    def log_message(self, *args):
        pass


def serve(site):
    handler = functools.partial(QuietHandler, directory=site)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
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
        self.load()

    def load(self):
        self.d.get(self.url)
        wait_for("the page to start", lambda: self.stats().get("ready"))

    def stats(self):
        return self.d.execute_script("return window.vmuStats || {}") or {}

    def js(self, script, *args):
        return self.d.execute_script(script, *args)

    def dots(self):
        """The canvas as rows of '#' (lit) and '.' (unlit)."""
        rows = self.js("""
            const c = document.getElementById('lcd');
            const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            const lit = getComputedStyle(document.documentElement).getPropertyValue('--lit');
            const [r, g, b] = lit.match(/\\d+/g).map(Number);
            const rows = [];
            for (let y = 0; y < c.height; y++) {
              let row = '';
              for (let x = 0; x < c.width; x++) {
                const i = 4 * (y * c.width + x);
                row += (px[i] === r && px[i + 1] === g && px[i + 2] === b) ? '#' : '.';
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


def row_byte(row, first=0):
    """Dots first..first+7 of a row as a byte, dot first the top bit."""
    return sum(1 << (7 - k) for k in range(8) if row[first + k] == "#")


# --- scenarios ------------------------------------------------------------------------------

def scenario_demo(page, ctx):
    s = wait_for("the first frame", lambda: page.stats().get("frames", 0) > 0 and page.stats())
    if s["game"] != "snake.vms" or s["message"] != "snake.vms":
        raise Failure(f"the page started {s['game']!r} ({s['message']!r}), not the demo afresh")
    title = page.dots()
    if not any("#" in r for r in title[:32]):
        raise Failure("the demo shows nothing")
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
    page.hold(Keys.CONTROL, True)
    page.hold(Keys.CONTROL, False)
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
    wait_for("the tone while B is held", lambda: page.stats()["toneHz"] == 340)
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
    for path, words in [(short, "can't load"), (other, "not a game")]:
        page.d.find_element(By.ID, "file").send_keys(path)
        wait_for(f"a message about {os.path.basename(path)}",
                 lambda: words in page.stats()["message"])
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

    cpu("on the title", seconds)
    ActionChains(d).key_down(Keys.CONTROL).key_up(Keys.CONTROL).perform()
    cpu("in play", seconds / 3)  # before the snake can reach a wall

    # A machine too slow for the handheld: the game slows down instead of piling up work.
    for rate in (20, 60):
        d.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": rate})
        s0, t0 = page.stats(), time.monotonic()
        time.sleep(seconds / 2)
        s1, t1 = page.stats(), time.monotonic()
        print(f"cpu {rate:2}x slower: {(s1['ticks'] - s0['ticks']) / 100:.2f} s emulated in "
              f"{t1 - t0:.2f} s, {s1['dropped'] - s0['dropped']} ticks dropped")
    d.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": 1})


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

        ctx = argparse.Namespace(scratch=scratch, downloads=os.path.join(scratch, "downloads"),
                                 game=os.path.join(scratch, "counter.vms"))
        os.makedirs(ctx.downloads)
        subprocess.run([args.asm, "-o", ctx.game, args.game], check=True)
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
