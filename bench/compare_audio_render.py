#!/usr/bin/env python3
"""Audio files rendered through cavelo-render (at the file's own rate, as a
user runs it otherwise) beside the samples their peer decoder gives: sox for
WAV and AIFF, oggdec for Ogg (each link of a chained file decoded alone and
joined: oggdec gives only the first), mpg123 for MP3. The files: the import's
fixtures, the Ogg sounds of Debian oxygen-sounds (each also named ".oga"),
and MP3s lame makes of a real render at 32, 128 and 320 kbit/s, VBR, mono,
22.05 and 48 kHz.

Per file: the render's length against the peer's (ms), and per channel the
gain that fits the render to the peer's samples best with the RMS of what is
left (in steps of 16 bits, at that gain) and the RMS difference at gain 1.

usage: bench/compare_audio_render.py BUILD_DIR [FILE...]
(exits 77 without sox, oggdec, lame or mpg123)
"""
import array
import glob
import math
import os
import shutil
import subprocess
import sys
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "tests", "import", "fixtures", "audio_files")
SKIP = 77


def read(path):
    """(rate, [channel samples]) of a 16-bit WAV file, plain or extensible."""
    data = open(path, "rb").read()
    at, rate, ch, width, body = 12, 0, 0, 0, b""
    while at + 8 <= len(data):
        cid, size = data[at:at + 4], int.from_bytes(data[at + 4:at + 8], "little")
        if cid == b"fmt ":
            ch = int.from_bytes(data[at + 10:at + 12], "little")
            rate = int.from_bytes(data[at + 12:at + 16], "little")
            width = int.from_bytes(data[at + 22:at + 24], "little") // 8
        elif cid == b"data":
            body = data[at + 8:at + 8 + size]
            break
        at += 8 + size + (size & 1)
    if width != 2 or not ch:
        raise RuntimeError("%s: %d-bit" % (path, 8 * width))
    a = array.array("h", body[:len(body) // (2 * ch) * 2 * ch])
    return rate, [a[c::ch] for c in range(ch)]


def ogg_links(data):
    """The byte strings of an Ogg file's chained links (one stream after
    another, each its own serial number), in order; [] when the pages
    cannot be followed."""
    links, serial, at = [], None, data.find(b"OggS")
    while 0 <= at and at + 27 <= len(data):
        if data[at:at + 4] != b"OggS":
            return []
        count = data[at + 26]
        if at + 27 + count > len(data):
            return []
        size = 27 + count + sum(data[at + 27:at + 27 + count])
        page_serial = data[at + 14:at + 18]
        if page_serial != serial:
            links.append(bytearray())
            serial = page_serial
        links[-1] += data[at:at + size]
        at += size
    return [bytes(link) for link in links]


def write_wav(path, rate, channels):
    frames = len(channels[0])
    body = array.array("h", [0]) * (frames * len(channels))
    for c, samples in enumerate(channels):
        body[c::len(channels)] = samples
    with wave.open(path, "wb") as w:
        w.setnchannels(len(channels))
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(body.tobytes())


def peer(path, out):
    low = path.lower()
    if low.endswith((".ogg", ".oga")):
        # oggdec gives only the first link of a chained file: each link is
        # decoded alone and the samples joined.
        links = ogg_links(open(path, "rb").read())
        if len(links) > 1:
            rate, joined = 0, None
            for n, link in enumerate(links):
                part = out + ".link%d.ogg" % n
                with open(part, "wb") as f:
                    f.write(link)
                ok = subprocess.run(["oggdec", "-Q", "-b", "16", "-o", part + ".wav", part],
                                    capture_output=True).returncode == 0
                if not ok:
                    return False
                rate, samples = read(part + ".wav")
                joined = samples if joined is None else [a + b for a, b in zip(joined, samples)]
                os.remove(part)
                os.remove(part + ".wav")
            write_wav(out, rate, joined)
            return True
        cmd = ["oggdec", "-Q", "-b", "16", "-o", out, path]
    elif low.endswith(".mp3"):
        cmd = ["mpg123", "-q", "-w", out, path]
    else:
        # No dither: a file of more bits is cut to 16 as we cut it.
        cmd = ["sox", "-D", path, "-b", "16", out, "remix", "1", "2"] if channels_of(path) > 2 else \
              ["sox", "-D", path, "-b", "16", out]
    return subprocess.run(cmd, capture_output=True).returncode == 0


def channels_of(path):
    out = subprocess.run(["soxi", "-c", path], capture_output=True, text=True).stdout.strip()
    return int(out) if out.isdigit() else 0


def compare(tool, path, work):
    name = os.path.basename(path)
    ref = os.path.join(work, "ref.wav")
    if not peer(path, ref):
        return "%s: the peer does not decode it" % name
    rate, theirs = read(ref)
    out = os.path.join(work, "out.wav")
    run = subprocess.run([tool, "--rate", str(rate), "--bits", "16", path, "-o", out], capture_output=True, text=True)
    if run.returncode != 0:
        return "%s: cavelo-render: %s" % (name, run.stderr.strip())
    out_rate, ours = read(out)
    length_ms = (len(ours[0]) / out_rate - len(theirs[0]) / rate) * 1000
    parts = ["%s: %d Hz, length %+.1f ms" % (name, rate, length_ms)]
    for c in range(2):
        src = theirs[min(c, len(theirs) - 1)]
        n = min(len(src), len(ours[c]))
        den = sum(x * x for x in src[:n]) or 1
        gain = sum(ours[c][i] * src[i] for i in range(n)) / den
        rest = math.sqrt(sum((ours[c][i] - gain * src[i]) ** 2 for i in range(n)) / max(n, 1)) / max(abs(gain), 1e-9)
        plain = math.sqrt(sum((ours[c][i] - src[i]) ** 2 for i in range(n)) / max(n, 1))
        parts.append("ch%d gain %.4f rest %.2f steps, at gain 1 %.1f steps" % (c, gain, rest, plain))
    return "; ".join(parts)


def make_mp3s(work):
    """lame over a real render (an Ogg piece of oxygen-sounds, or the fixture's music)."""
    music = os.path.join(work, "music.wav")
    source = os.path.join(FIXTURES, "powermanga-music-menu.ogg")
    subprocess.run(["oggdec", "-Q", "-o", music, source], check=True)
    cut = os.path.join(work, "music10.wav")
    subprocess.run(["sox", music, "-r", "44100", cut, "trim", "0", "10"], check=True)
    files = []
    for name, options in [("lame-32k.mp3", ["-b", "32"]), ("lame-128k.mp3", ["-b", "128"]),
                          ("lame-320k.mp3", ["-b", "320"]), ("lame-vbr.mp3", ["-V", "2"]),
                          ("lame-mono.mp3", ["-m", "m", "-b", "96"]),
                          ("lame-22k.mp3", ["--resample", "22.05", "-b", "64"]),
                          ("lame-48k.mp3", ["--resample", "48", "-b", "192"])]:
        path = os.path.join(work, name)
        subprocess.run(["lame", "--quiet"] + options + [cut, path], check=True)
        files.append(path)
    return files


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    for needed in ("sox", "soxi", "oggdec", "lame", "mpg123"):
        if not shutil.which(needed):
            print("%s missing" % needed)
            return SKIP
    tool = os.path.join(sys.argv[1], "app", "Cavelo Player", "cavelo-render")
    work = tempfile.mkdtemp(prefix="audio-render-bench-")
    try:
        files = sys.argv[2:]
        if not files:
            files = sorted(f for f in glob.glob(os.path.join(FIXTURES, "*"))
                           if f.lower().endswith((".wav", ".aif", ".aiff", ".aifc", ".ogg")))
            oxygen = sorted(glob.glob("/usr/share/sounds/Oxygen-*.ogg") +
                            glob.glob("/usr/share/sounds/oxygen/**/*.ogg", recursive=True))
            for f in oxygen:
                oga = os.path.join(work, os.path.basename(f)[:-4] + ".oga")
                shutil.copy(f, oga)
                files += [f, oga]
            files += make_mp3s(work)
        for f in files:
            print(compare(tool, f, work), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
