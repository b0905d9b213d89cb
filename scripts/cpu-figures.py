#!/usr/bin/env python3
"""CPU figures of the program under Xvfb: the share of one core it uses over 10 s, sitting in
the menu, in a game whose LCD stays still, and in one whose LCD changes at every tick.

    scripts/cpu-figures.py [--build build] [--vmu PATH] [--seconds 10]

A benchmark, not a test: it prints the figures and judges nothing. The games are assembled
from tests/games/ with the build's vmu-asm; each case starts the program afresh in a scratch
run folder (its pictures and roms/ with the one game) and picks the game in the menu with
Left Ctrl, so an older build can be measured the same way.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

PICTURES = ("vmu-dingoo.bmp", "background.png", "arrow.png", "tarmo-splash.png", "font.png")


def cpu_seconds(pid):
    """Time on a CPU of all the process's threads so far, in nanoseconds from the scheduler
    (the tick-counted user and system times are too coarse for figures near 1%). A thread that
    ended in between is not counted."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return total / 1e9


def start_x():
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x800x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=(w,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            sys.exit("Xvfb did not start")
        number += chunk
    os.close(r)
    return xvfb, ":" + number.decode().strip()


def measure(vmu, pictures, game, seconds, env):
    run = tempfile.mkdtemp(prefix="vmu-cpu-")
    try:
        os.makedirs(os.path.join(run, "roms"))
        for p in PICTURES:
            shutil.copy(os.path.join(pictures, p), run)
        if game:
            shutil.copy(game, os.path.join(run, "roms"))
        proc = subprocess.Popen([vmu], cwd=run, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            time.sleep(2.5)  # past the splash
            if game:
                subprocess.run(["xdotool", "search", "--sync", "--class", "^vmu$",
                                "windowfocus", "--sync"], env=env, capture_output=True,
                               timeout=10)
                wid = subprocess.run(["xdotool", "search", "--class", "^vmu$"], env=env,
                                     capture_output=True, text=True).stdout.split()
                if wid:
                    geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid[0]],
                                         env=env, capture_output=True, text=True).stdout
                    g = dict(line.split("=", 1) for line in geo.split() if "=" in line)
                    subprocess.run(["xdotool", "mousemove", str(int(g["X"]) + 200),
                                    str(int(g["Y"]) + 120)], env=env)
                subprocess.run(["xdotool", "key", "Control_L"], env=env)
                time.sleep(1.5)
            if proc.poll() is not None:
                return None
            c0, t0 = cpu_seconds(proc.pid), time.monotonic()
            time.sleep(seconds)
            c1, t1 = cpu_seconds(proc.pid), time.monotonic()
            return 100.0 * (c1 - c0) / (t1 - t0)
        finally:
            proc.kill()
            proc.wait()
    finally:
        shutil.rmtree(run, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build", help="the build folder (for vmu-asm, pictures)")
    ap.add_argument("--vmu", help="the program to measure (default: BUILD/run/vmu)")
    ap.add_argument("--seconds", type=float, default=10.0)
    ap.add_argument("--audio", default=os.environ.get("SDL_AUDIODRIVER", ""),
                    help="SDL_AUDIODRIVER for the program (default: as in the environment)")
    args = ap.parse_args()
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(args.build)
    vmu = os.path.abspath(args.vmu or os.path.join(build, "run", "vmu"))
    pictures = os.path.join(build, "run")
    for tool in ("Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is not installed (scripts/deps.sh installs it)")
    games = tempfile.mkdtemp(prefix="vmu-cpu-games-")
    xvfb = None
    try:
        built = {}
        for name in ("still", "ticker"):
            built[name] = os.path.join(games, name + ".vms")
            subprocess.run([os.path.join(build, "vmu-asm"), "-o", built[name],
                            os.path.join(top, "tests", "games", name + ".s")], check=True)
        xvfb, display = start_x()
        env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER=args.audio)
        if not args.audio:
            env.pop("SDL_AUDIODRIVER")
        env.pop("XDG_CONFIG_HOME", None)
        env["HOME"] = games  # no config file of the user's
        print(f"{vmu}, {args.seconds:g} s each, sound driver {args.audio or '(default)'}, "
              "share of one core (whole process):")
        for label, game in (("menu, idle", None),
                            ("game, LCD still (tests/games/still.s)", built["still"]),
                            ("game, LCD changing every tick (tests/games/ticker.s)",
                             built["ticker"])):
            pct = measure(vmu, pictures, game, args.seconds, env)
            shown = "ended early" if pct is None else f"{pct:5.2f} %"
            print(f"  {label:<55} {shown}")
    finally:
        if xvfb is not None:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(games, ignore_errors=True)


if __name__ == "__main__":
    main()
