#!/usr/bin/env python3
"""How readable the pages of imported MIDI files and modules are, beside
MuseScore 3's import of the same MIDI files when it is installed.

    bench/midi/page_readability.py --tool build/rel/app/Cavelo\\ Player/cavelo-pages \\
        [--out /tmp/readability] [FILE ...]

Without files it takes three General MIDI files of Debian's
planetblupi-music-midi, the MIDI export of MuseScore 3's demo scores (made
here with `mscore3 -o`), and two modules of Debian's open-invaders-data.

For page 1 and a middle page of each file, drawn at 150 dpi, it finds the
staff lines (rows of ink running a quarter of the page and more), groups
them into staves (five evenly spaced lines, or the two of a drum grid), and
reports:
  - the smallest five-line staff height in mm (at the 100 % view the page
    is drawn at its paper size);
  - groups of lines that are neither five nor two (staves run into each
    other) and the smallest gap between neighbouring staves in mm;
  - ink past the margins: ink within 5 mm of the paper's edges, and ink
    right of the systems' end (lines or grids running on to the paper's edge);
  - the part names left of the systems as lines of text, and how many of
    them stand more than 1.6 times as tall as the usual line (names drawn
    over each other);
  - with tesseract installed, whether page 1 reads a whole tempo mark
    ("= 120", its number after the equals sign).
Then, each file's import, layout and every page at 72 dpi against
MuseScore 3's import and PDF export, one after the other in this run, and
montages of page 1 and the middle page beside MuseScore's (ours left).
Peers' outputs stay under --out; nothing is written into the repository.
"""
import argparse
import glob
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import zlib

DEFAULT_MIDI = ["/usr/share/planetblupi/music/music000.mid", "/usr/share/planetblupi/music/music003.mid",
                "/usr/share/planetblupi/music/music007.mid"]
DEFAULT_MODULES = ["/usr/share/open-invaders/titlesong.mod", "/usr/share/open-invaders/gamesong.mod"]
DEMO_GLOB = "/usr/share/mscore3-*/demos/*.msc[zx]"
DPI = 150


def read_png(path):
    """Grey levels (0 black .. 255 white) of an 8-bit PNG, row by row."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    pos, idat, width, height, colour, depth, interlace = 8, b"", 0, 0, 0, 0, 0
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    channels = {0: 1, 2: 3, 4: 2, 6: 4}.get(colour)
    if depth != 8 or not channels or interlace:
        raise ValueError(f"{path}: only 8-bit, non-interlaced grey or RGB(A) PNGs are read")
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        previous = line
        rows.append(bytes(line[0::channels]) if channels > 1 else bytes(line))
    return width, height, rows


def page_figures(path):
    width, height, rows = read_png(path)
    mm = 25.4 / DPI
    dark = [bytes(255 if v < 160 else 0 for v in row) for row in rows]
    # Staff lines: the longest run of ink in the row.
    lines = []  # (y, left, right)
    for y, row in enumerate(dark):
        best, run_start, best_span = 0, None, (0, 0)
        for x, v in enumerate(row):
            if v:
                if run_start is None:
                    run_start = x
            elif run_start is not None:
                if x - run_start > best:
                    best, best_span = x - run_start, (run_start, x)
                run_start = None
        if run_start is not None and width - run_start > best:
            best, best_span = width - run_start, (run_start, width)
        if best >= width // 4:
            if lines and y - lines[-1][0][-1] <= 1:
                lines[-1][0].append(y)
                lines[-1][1] = min(lines[-1][1], best_span[0])
                lines[-1][2] = max(lines[-1][2], best_span[1])
            else:
                lines.append([[y], best_span[0], best_span[1]])
    centres = [(sum(ys) / len(ys), left, right) for ys, left, right in lines]
    # Staves: lines whose gaps stay within a pixel of the first gap, and under 4 mm.
    groups = []
    for c in centres:
        if groups:
            g = groups[-1]
            gap = c[0] - g[-1][0]
            first_gap = g[1][0] - g[0][0] if len(g) > 1 else None
            if gap < 4 / mm and (first_gap is None or abs(gap - first_gap) <= 1.5) and len(g) < 5:
                g.append(c)
                continue
        groups.append([c])
    five = [g for g in groups if len(g) == 5]
    odd = [g for g in groups if len(g) not in (2, 5)]
    heights = [(g[-1][0] - g[0][0]) * mm for g in five]
    gaps = [(b[0][0] - a[-1][0]) * mm for a, b in zip(groups, groups[1:])]
    system_right = max((c[2] for g in five for c in g), default=width)
    edge = int(5 / mm)
    past_edges = past_end = 0
    for y, row in enumerate(dark):
        ink = row.find(b"\xff")
        if ink < 0:
            continue
        last = row.rfind(b"\xff")
        if y < edge or y >= height - edge or ink < edge or last >= width - edge:
            past_edges += 1
        if last > system_right + 1 / mm:
            past_end += 1
    # Part names: the rows of ink left of the systems (3 mm clear of their
    # brackets) gathered into lines of text; two names drawn over each other
    # make one line about twice as tall as the others.
    system_left = min((c[1] for g in five for c in g), default=0)
    names_right = max(0, system_left - int(3 / mm))
    name_lines, start = [], None
    for y, row in enumerate(dark):
        inked = names_right > 0 and row.find(b"\xff", 0, names_right) >= 0
        if inked and start is None:
            start = y
        elif not inked and start is not None:
            name_lines.append((y - start) * mm)
            start = None
    if start is not None:
        name_lines.append((height - start) * mm)
    typical = sorted(name_lines)[len(name_lines) // 2] if name_lines else 0
    return {
        "staves": len(five),
        "name lines": len(name_lines),
        "name lines over 1.6 times the usual height": sum(1 for h in name_lines if h > 1.6 * typical),
        "drum grids": sum(1 for g in groups if len(g) == 2),
        "smallest staff mm": round(min(heights), 2) if heights else None,
        "line groups run together": len(odd),
        "smallest gap mm": round(min(gaps), 2) if gaps else None,
        "rows with ink near the paper's edge": past_edges,
        "rows with ink past the systems' end": past_end,
    }


def tempo_read(png):
    if not shutil.which("tesseract"):
        return None
    out = subprocess.run(["tesseract", png, "-", "--psm", "11"], capture_output=True, text=True).stdout
    found = re.findall(r"=\s*(\d{2,3})", out)
    return found[0] if found else ""


def run(command, **kw):
    start = time.monotonic()
    result = subprocess.run(command, capture_output=True, text=True, **kw)
    return time.monotonic() - start, result


def pages_of(prefix):
    files = glob.glob(prefix + "-*.png")
    return sorted(files, key=lambda p: int(re.search(r"-(\d+)\.png$", p).group(1)))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True, help="the cavelo-pages executable (a Release build for the speed)")
    parser.add_argument("--out", default="/tmp/cavelo-readability")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    mscore = shutil.which("mscore3")
    files = list(args.files)
    if not files:
        files = [f for f in DEFAULT_MIDI if os.path.exists(f)]
        if mscore:
            for demo in sorted(glob.glob(DEMO_GLOB)):
                mid = os.path.join(args.out, os.path.splitext(os.path.basename(demo))[0] + ".mid")
                run([mscore, "-o", mid, demo], env=env, timeout=300)
                if os.path.exists(mid):
                    files.append(mid)
        files += [f for f in DEFAULT_MODULES if os.path.exists(f)]
    report = []
    for path in files:
        name = os.path.splitext(os.path.basename(path))[0]
        ours = os.path.join(args.out, "ours", name)
        os.makedirs(ours, exist_ok=True)
        for old in glob.glob(os.path.join(ours, "*.png")):
            os.remove(old)
        entry = {"file": path}
        # Every page at 72 dpi: the speed figure.
        seconds, result = run([args.tool, path, "-o", os.path.join(ours, "fast") + "/", "--resolution", "72"])
        if result.returncode != 0:
            entry["error"] = result.stderr.strip()[-300:]
            report.append(entry)
            continue
        entry["our seconds (all pages, 72 dpi)"] = round(seconds, 2)
        entry["our pages"] = len(glob.glob(os.path.join(ours, "fast", "*.png")))
        run([args.tool, path, "-o", os.path.join(ours, name), "--resolution", str(DPI)])
        pages = pages_of(os.path.join(ours, name))
        middle = pages[len(pages) // 2] if len(pages) > 1 else None
        entry["page 1"] = page_figures(pages[0])
        if middle:
            entry["middle page"] = page_figures(middle)
        tempo = tempo_read(pages[0])
        if tempo is not None:
            entry["tempo mark read on page 1"] = tempo
        if mscore and path.lower().endswith((".mid", ".midi", ".kar")):
            theirs = os.path.join(args.out, "theirs", name)
            os.makedirs(theirs, exist_ok=True)
            seconds, result = run([mscore, "-o", os.path.join(theirs, name + ".pdf"), path], env=env, timeout=600)
            entry["MuseScore 3 seconds (import and PDF)"] = round(seconds, 2)
            run([mscore, "-r", str(DPI), "-o", os.path.join(theirs, name + ".png"), path], env=env, timeout=600)
            their_pages = pages_of(os.path.join(theirs, name))
            entry["MuseScore 3 pages"] = len(their_pages)
            if their_pages and shutil.which("montage"):
                their_middle = their_pages[len(their_pages) // 2]
                for label, a, b in (("1", pages[0], their_pages[0]), ("middle", middle or pages[0], their_middle)):
                    target = os.path.join(args.out, f"montage-{name}-{label}.png")
                    subprocess.run(["montage", a, b, "-tile", "2x1", "-geometry", "+8+8", "-background", "#888",
                                    target], check=False)
                    entry.setdefault("montages", []).append(target)
        report.append(entry)
        print(json.dumps(entry), flush=True)
    with open(os.path.join(args.out, "report.json"), "w") as f:
        json.dump(report, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
