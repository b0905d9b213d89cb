#!/usr/bin/env bash
# Figures for the record, never a test: the core's speed as the page runs it, in cycles per
# second of the demo's title on the standard machine, run in calls of PER_CALL ticks (default
# 2, about what the page asks for per animation frame), ROUNDS rounds of 20000 ticks (default
# 8): natively (g++ -O2, as the default build), in node and in headless Chromium (emscripten
# -O3, as the page). The first round shows the start, when V8 still runs its baseline code; the
# figure is the median of the others.
#   scripts/web-speed.sh
set -euo pipefail
cd "$(dirname "$0")/.."
per_call=${PER_CALL:-2}
rounds=${ROUNDS:-8}
work=$PWD/build-web-speed
mkdir -p "$work"
scripts/deps.sh web >/dev/null
cmake -S . -B build -G Ninja >/dev/null
ninja -C build demo >/dev/null
game=$PWD/build/run/roms/snake.vms

g++ -O2 -g -DNDEBUG -std=c++17 -I core tools/bench/web_speed.cpp core/*.cpp -o "$work/web-speed"
# Debian's emscripten finds its node modules at -O1 and above only through NODE_PATH.
NODE_PATH=/usr/share/nodejs em++ -O3 -DNDEBUG -std=c++17 -I core tools/bench/web_speed.cpp \
    core/*.cpp -o "$work/web-speed.js" -sMODULARIZE=1 -sEXPORT_NAME=createSpeed \
    -sENVIRONMENT=web,node -sEXPORTED_RUNTIME_METHODS=ccall,FS -sFORCE_FILESYSTEM=1
cp tools/bench/web_speed.js "$game" "$work/"

"$work/web-speed" "$game" "$per_call" "$rounds" >"$work/native.txt"
node tools/bench/web_speed.js "$work/web-speed.js" "$game" "$per_call" "$rounds" >"$work/node.txt"
/usr/bin/python3 - "$work" "$per_call" "$rounds" >"$work/chromium.txt" <<'PY'
import functools, http.server, os, sys, tempfile, threading
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
work, per_call, rounds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with open(os.path.join(work, "speed.html"), "w") as f:
    f.write("<!doctype html><script src='web-speed.js'></script><script src='web_speed.js'>"
            "</script>")
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *a):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=work))
threading.Thread(target=server.serve_forever, daemon=True).start()
scratch = tempfile.mkdtemp(prefix="vmu-speed-")
os.environ["HOME"] = scratch
o = webdriver.ChromeOptions()
o.binary_location = "/usr/bin/chromium"
for a in ["--headless", "--disable-gpu", "--no-first-run", f"--user-data-dir={scratch}/p"]:
    o.add_argument(a)
if os.geteuid() == 0:
    o.add_argument("--no-sandbox")
d = webdriver.Chrome(service=Service(executable_path="/usr/bin/chromedriver"), options=o)
d.set_script_timeout(600)
try:
    d.get(f"http://127.0.0.1:{server.server_address[1]}/speed.html")
    figures = d.execute_async_script("""
        const done = arguments[arguments.length - 1];
        fetch('snake.vms').then((r) => r.arrayBuffer())
          .then((b) => speedRounds(createSpeed, new Uint8Array(b), arguments[0], arguments[1]))
          .then(done, (e) => done(String(e)));""", per_call, rounds)
    print("\n".join(f"{x:.0f}" for x in figures))
finally:
    d.quit()
    server.shutdown()
PY

python3 - "$work" "$per_call" <<'PY'
import statistics, sys
work, per_call = sys.argv[1], sys.argv[2]
runs = {w: [float(x) for x in open(f"{work}/{w}.txt").read().split()]
        for w in ("native", "node", "chromium")}
native = statistics.median(runs["native"][1:])
print(f"the demo's title, standard machine, {per_call} ticks a call (M cycles/s; first round, "
      f"then the median of the rest):")
for w, r in runs.items():
    m = statistics.median(r[1:])
    print(f"  {w:9} first {r[0] / 1e6:7.1f}   median {m / 1e6:7.1f}   native / this "
          f"{native / m:5.2f}")
PY
