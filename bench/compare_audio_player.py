#!/usr/bin/env python3
"""Audio files played in the running player (on an Xvfb of its own, with SDL's
disk audio driver) beside the samples their peer decoder gives (as
bench/compare_audio_render.py finds them: sox, oggdec, mpg123), at the
output's 44.1 kHz. Each file is added to the list through the launcher's
command file, played with Space and stopped with Return once its sound is
over; the device's file then holds that tune.

Per file: the lag of the capture (the output's latency), the correlation of
each captured side with the peer's channel at that lag, and the heard
length against the peer's (first to last sample above -30 dB of the peak).
The master volume and the resampling to 44.1 kHz (linear, where sox's is
band-limited) are all that the player's road changes.

usage: bench/compare_audio_player.py PLAYER [FILE...]
(the files default to compare_audio_render's table; exits 77 without Xvfb,
xdotool, sox, oggdec, lame or mpg123)
"""
import array
import glob
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare_audio_render as table  # noqa: E402
from xvfb_player import player_window, start_display, xdo  # noqa: E402

RATE = 44100
FRAME = 4
SKIP = 77


class Capture:
    """Follows the disk driver's file while it is written: the device is
    opened anew for a tune, which empties the file and starts a segment."""

    def __init__(self, path):
        self.path, self.handle, self.segments = path, None, []
        if os.path.exists(path):
            # What an earlier tune left is no sound of this one.
            self.handle = open(path, "rb")
            self.handle.seek(0, os.SEEK_END)
            self.segments.append(b"")

    def poll(self):
        size = os.path.getsize(self.path) if os.path.exists(self.path) else 0
        if self.handle is None and size == 0:
            return
        if self.handle is None or size < self.handle.tell():
            if self.handle:
                self.handle.close()
            self.handle = open(self.path, "rb")
            self.segments.append(b"")
        self.segments[-1] += self.handle.read()

    def loud(self, since_frame=0):
        """The last loud frame of the last segment, -1 when none."""
        data = self.segments[-1] if self.segments else b""
        frames = len(data) // FRAME
        samples = array.array("h", data[:frames * FRAME])
        for i in range(len(samples) - 1, 2 * since_frame - 1, -1):
            if abs(samples[i]) > 64:
                return i // 2
        return -1

    def close(self):
        if self.handle:
            self.handle.close()


def activate(env, window):
    """The window brought to the front anew: the player reads the command
    file then."""
    root = [line.split()[3] for line in subprocess.run(["xwininfo", "-root"], env=env, capture_output=True,
                                                        text=True).stdout.splitlines() if "Window id" in line]
    if root:
        xdo(env, "windowfocus", root[0])
        time.sleep(0.4)
    xdo(env, "windowfocus", "--sync", window)
    time.sleep(0.3)


def correlation(a, b):
    n = min(len(a), len(b))
    ab = sum(a[i] * b[i] for i in range(n))
    aa = sum(a[i] * a[i] for i in range(n))
    bb = sum(b[i] * b[i] for i in range(n))
    return ab / math.sqrt(aa * bb) if aa and bb else 0.0


def extent(samples):
    peak = max((abs(v) for v in samples), default=0)
    loud = [i for i, v in enumerate(samples) if abs(v) > peak / 32] if peak else []
    return (loud[0], loud[-1] + 1) if loud else (0, 0)


def onset(samples):
    peak = max((abs(v) for v in samples), default=0)
    return next((i for i, v in enumerate(samples) if abs(v) > peak / 10), 0)


def best_lag(got, want):
    """The lag of `want` in `got`: the distance of their onsets (the first
    sample above a tenth of the peak), then to the sample within 5 ms over
    4096 samples from want's onset."""
    coarse = onset(got) - onset(want)
    at = max(0, min(len(want) - 4096, onset(want) - 512))
    part = want[at:at + 4096]
    fine = range(max(0, coarse - RATE // 200), coarse + RATE // 200 + 1)
    return max(fine, key=lambda lag: correlation(got[lag + at:lag + at + 4096], part))


def compare(name, got_left, got_right, want):
    if not any(got_left):
        return "%s: nothing heard" % name
    lag = best_lag(got_left, want[0])
    n = len(want[0])
    # A file of more channels: its first two, as the import keeps them.
    own = [correlation(got[lag:lag + n], w) for got, w in zip((got_left, got_right), (want[0], want[min(1, len(want) - 1)]))]
    heard = extent(got_left[lag:])
    peer = extent(want[0])
    length_ms = ((heard[1] - heard[0]) - (peer[1] - peer[0])) * 1000 / RATE
    return "%s: lag %.1f ms; correlation left %.3f, right %.3f; heard length %+.1f ms" % (
        name, lag * 1000 / RATE, own[0], own[1], length_ms)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    for needed in ("Xvfb", "xdotool", "xwininfo", "sox", "soxi", "oggdec", "lame", "mpg123"):
        if not shutil.which(needed):
            print("%s missing" % needed)
            return SKIP
    player = sys.argv[1]
    display_proc, display = start_display()
    if not display:
        print("no display could be started")
        return SKIP
    home = tempfile.mkdtemp(prefix="audio-player-bench-")
    proc = None
    try:
        files = sys.argv[2:]
        if not files:
            files = sorted(f for f in glob.glob(os.path.join(table.FIXTURES, "*"))
                           if f.lower().endswith((".wav", ".aif", ".aiff", ".aifc", ".ogg")))
            files += sorted(glob.glob("/usr/share/sounds/Oxygen-*.ogg") +
                            glob.glob("/usr/share/sounds/oxygen/**/*.ogg", recursive=True))
            files += table.make_mp3s(home)
        config = os.path.join(home, ".config")
        disk = os.path.join(home, "audio.raw")
        env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="disk",
                   SDL_DISKAUDIOFILE=disk, HOME=home, XDG_CONFIG_HOME=config,
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"))
        env.pop("CAVELO_APP_DIR", None)
        prefs = os.path.join(config, "Vantrel Preferences")
        os.makedirs(prefs, exist_ok=True)
        with open(os.path.join(prefs, "CaveloPlayerPrefv640.cfg"), "wb") as f:
            f.write(b"\x00\x00")  # not a first start: an empty list
        ref = os.path.join(home, "ref.wav")
        for path in files:
            name = os.path.basename(path)
            if not table.peer(path, ref):
                print("%s: the peer does not decode it" % name, flush=True)
                continue
            rate, _ = table.read(ref)
            if rate != RATE:
                subprocess.run(["sox", ref, "-r", str(RATE), ref + ".44k.wav"], check=True, capture_output=True)
                os.replace(ref + ".44k.wav", ref)
            _, want = table.read(ref)
            # A fresh player with the file as its argument: the list holds it
            # alone (a killed player saves no list).
            if os.path.exists(disk):
                os.remove(disk)
            proc = subprocess.Popen([player, path], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            window, deadline = "", time.time() + 30
            while not window and time.time() < deadline and proc.poll() is None:
                window = player_window(env, proc)
                time.sleep(0.2)
            if not window:
                print("%s: the player shows no window" % name, flush=True)
                continue
            time.sleep(1.5)
            capture = Capture(disk)
            activate(env, window)
            xdo(env, "key", "--window", window, "space")
            # Until the sound has started and then been over for a second,
            # within its length and 8 s more.
            deadline = time.time() + len(want[0]) / RATE + 8
            last, quiet_since = -1, None
            while time.time() < deadline:
                time.sleep(0.1)
                capture.poll()
                now = capture.loud()
                if now > last:
                    last, quiet_since = now, time.time()
                elif last >= 0 and time.time() - quiet_since > 1.0:
                    break
            xdo(env, "key", "--window", window, "Return")
            time.sleep(0.3)
            capture.poll()
            capture.close()
            proc.kill()
            proc.wait()
            proc = None
            data = max(capture.segments, key=len) if capture.segments else b""
            frames = len(data) // FRAME
            got = array.array("h", data[:frames * FRAME])
            print(compare(name, got[0::2], got[1::2], [array.array("h", w) for w in want]), flush=True)
    finally:
        if proc and proc.poll() is None:
            proc.kill()
            proc.wait()
        display_proc.kill()
        display_proc.wait()
        shutil.rmtree(home, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
