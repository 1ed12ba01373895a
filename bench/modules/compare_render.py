#!/usr/bin/env python3
"""The first 20 s of real modules as we sound them (cavelo-render) beside
openmpt123 --render, measured since nobody here can listen: loudness (RMS in
dBFS), spectral centroid, the correlation of the two loudness envelopes (50 ms
frames) and the envelope lag that correlates best, and the share of onsets
(envelope rises) that land within 50 ms of one of the other's.

usage: bench/modules/compare_render.py BUILD_DIR [FILE...]
(by default two MOD and two S3M files of tests/import/fixtures/module_files;
exits 77 without openmpt123 or numpy)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "..", "tests", "import", "fixtures", "module_files")
DEFAULT = ["hiscore.mod", "kaupunki.mod", "ritam.s3m", "stage1.s3m"]
RATE = 44100
SECONDS = 20
FRAME = RATE // 20  # 50 ms


def read_wav(path, np):
    """Mono float samples of the first SECONDS, zero-padded."""
    with wave.open(path, "rb") as w:
        channels, width, rate = w.getnchannels(), w.getsampwidth(), w.getframerate()
        data = w.readframes(min(w.getnframes(), rate * SECONDS))
    if width != 2 or rate != RATE:
        raise RuntimeError("%s: %d-bit %d Hz, expected 16-bit %d Hz" % (path, 8 * width, rate, RATE))
    x = np.frombuffer(data, dtype="<i2").astype(np.float64) / 32768.0
    x = x.reshape(-1, channels).mean(axis=1)
    return np.pad(x, (0, max(0, RATE * SECONDS - len(x))))


def measures(x, np):
    rms = np.sqrt(np.mean(x * x))
    spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x))))
    freqs = np.fft.rfftfreq(len(x), 1.0 / RATE)
    centroid = float((spectrum * freqs).sum() / max(spectrum.sum(), 1e-12))
    envelope = np.sqrt(np.mean(x[: len(x) // FRAME * FRAME].reshape(-1, FRAME) ** 2, axis=1))
    return 20 * np.log10(max(rms, 1e-9)), centroid, envelope


def onsets(envelope, np):
    """Frames where the envelope in dB rises by 6 dB over the frame before."""
    db = 20 * np.log10(np.maximum(envelope, 1e-6))
    return [i for i in range(1, len(db)) if db[i] - db[i - 1] > 6 and db[i] > -50]


def main(argv):
    try:
        import numpy as np
    except ImportError:
        print("numpy missing")
        return 77
    if len(argv) < 2:
        print(__doc__)
        return 2
    if not shutil.which("openmpt123"):
        print("openmpt123 missing")
        return 77
    build = argv[1]
    files = argv[2:] or [os.path.join(FIXTURES, f) for f in DEFAULT]
    render = os.path.join(build, "app", "Cavelo Player", "cavelo-render")
    with tempfile.TemporaryDirectory() as work:
        for path in files:
            name = os.path.basename(path)
            ours = os.path.join(work, "ours.wav")
            subprocess.run([render, path, "-o", ours, "--rate", str(RATE), "--bits", "16"], check=True,
                           stdout=subprocess.DEVNULL)
            copy = os.path.join(work, name)
            shutil.copyfile(path, copy)
            subprocess.run(["openmpt123", "--render", "--output-type", "wav", "--samplerate", str(RATE),
                            "--no-float", "--end-time", str(SECONDS), "--force", copy], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            theirs = copy + ".wav"
            a, b = read_wav(ours, np), read_wav(theirs, np)
            la, ca, ea = measures(a, np)
            lb, cb, eb = measures(b, np)
            best, lag = -2.0, 0
            for shift in range(-10, 11):
                x = ea[max(0, shift): len(ea) + min(0, shift)]
                y = eb[max(0, -shift): len(eb) + min(0, -shift)]
                r = float(np.corrcoef(x, y)[0, 1]) if x.std() > 0 and y.std() > 0 else 0.0
                if r > best:
                    best, lag = r, shift
            oa, ob = onsets(ea, np), onsets(eb, np)
            near = sum(1 for i in oa if any(abs(i - j) <= 1 for j in ob))
            print("%s: loudness ours %.1f dBFS, openmpt %.1f dBFS; centroid ours %.0f Hz, openmpt %.0f Hz; "
                  "envelope correlation %.2f at lag %+d ms; onsets ours %d, openmpt %d, %d of ours within 50 ms" %
                  (name, la, lb, ca, cb, best, lag * 50, len(oa), len(ob), near))
            os.remove(theirs)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
