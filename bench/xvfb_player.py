"""The player on a private Xvfb for the benches: a free display started,
xdotool against it, and the player's main window found."""
import os
import subprocess
import time


def start_display(first=200, size="1280x800"):
    """(Xvfb process, ":N") on the first free display from `first`, its
    screen `size` pixels; (None, "") when none starts."""
    for n in range(first, first + 60):
        if os.path.exists("/tmp/.X11-unix/X%d" % n) or os.path.exists("/tmp/.X%d-lock" % n):
            continue
        proc = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", size + "x24", "-nolisten", "tcp", "-noreset"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists("/tmp/.X11-unix/X%d" % n):
                return proc, ":%d" % n
            time.sleep(0.05)
        proc.kill()
        proc.wait()
    return None, ""


def xdo(env, *args):
    """xdotool's output, run with env (which names the display)."""
    return subprocess.run(["xdotool"] + list(args), env=env, capture_output=True, text=True, timeout=10).stdout


def player_window(env, proc, exact=True):
    """The visible window of proc named "Cavelo Player", or "". Without
    exact, the last window the search gives (it also matches by class)."""
    found = xdo(env, "search", "--onlyvisible", "--pid", str(proc.pid), "--name", "^Cavelo Player$").split()
    if exact:
        found = [w for w in found if xdo(env, "getwindowname", w).strip() == "Cavelo Player"]
    return found[-1] if found else ""
