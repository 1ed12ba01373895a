#!/usr/bin/python3
"""What our MusicXML pages show beside Verovio's and MuseScore 3's.

usage: bench/compare_musicxml_pages.py [--build DIR] [--out DIR] [--table FILE]
                                       [--timing N] [--only ours,verovio,mscore]

For every file of the suite (tests/import/fixtures/musicxml-suite) it counts,
per element kind, what page 1 shows:

- ours: the score's objects from cavelo-dump (notes, rests, dynamic marks,
  hairpins, pedal marks, octave lines, tempo marks, free texts, chord names
  and diagrams, part names) and what page 1 drew from cavelo-pages --counts
  (lyric syllables, the document's header texts, rehearsal marks); pages are
  the pages drawn and the systems are counted from page 1's pixels
  (bench/pages_compare);
- Verovio (npm verovio under VEROVIO_DIR or --verovio, default /work/node,
  run by node): the classes of page 1's SVG (note, rest, dynam, hairpin,
  dir, reh, pedal, octave, tempo, harm, syl, label, system) and its page
  count;
- MuseScore 3 (QT_QPA_PLATFORM=offscreen mscore3 -o x.svg): the classes of
  page 1's SVG; its texts are glyph outlines, one path a glyph, so the
  glyphs of one class that follow each other closely are one element.

It writes the table per category (01, 02 ... 99: the first two digits of a
file's name) as Markdown (default docs/musicxml-features.md), each cell
"ours / Verovio / MuseScore" and "=" where ours agrees with a peer, and below
it the files whose lyric syllables differ from Verovio's syl texts and the
files with "print" breaks (52a, 52b) with their pages and systems. The
reviewed notes that follow the heading "## Where no peer agrees" in the
table's file are kept when it is written again.

With --timing N it also times the whole suite N times, pinned to one core
(taskset -c 3, or CAVELO_BENCH_CORE), one process each: ours (cavelo-pages drawing every page of
every file), Verovio (loadData and renderToSVG of every page) and MuseScore 3
(mscore3 -j job files to SVG in chunks of 20; a chunk that fails is run again
file by file, leaving out the files it refuses). It prints the best and
median times and the ratios.

Needs python3-pil and python3-numpy (Debian; run with /usr/bin/python3).
"""
import argparse
import collections
import importlib.machinery
import importlib.util
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SUITE = os.path.join(ROOT, "tests", "import", "fixtures", "musicxml-suite")

KINDS = ["notes", "rests", "dynamics", "hairpins", "words", "rehearsal", "pedal", "octave", "tempo",
         "chord symbols", "lyric syllables", "header texts", "part names", "pages", "systems on page 1"]

VEROVIO_CLASSES = {"note": "notes", "rest": "rests", "mRest": "rests", "multiRest": "rests", "dynam": "dynamics",
                   "hairpin": "hairpins", "dir": "words", "reh": "rehearsal", "pedal": "pedal",
                   "octave": "octave", "tempo": "tempo", "harm": "chord symbols", "syl": "lyric syllables",
                   "label": "part names"}
MSCORE_CLASSES = {"Note": "notes", "Rest": "rests", "Dynamic": "dynamics", "HairpinSegment": "hairpins",
                  "StaffText": "words", "RehearsalMark": "rehearsal", "PedalSegment": "pedal",
                  "OttavaSegment": "octave", "Tempo": "tempo", "Harmony": "chord symbols",
                  "Lyrics": "lyric syllables", "Text": "header texts", "InstrumentName": "part names"}
NOTES_HEADING = "## Where no peer agrees"
# MuseScore draws these as glyph outlines: neighbouring glyphs are one element.
MSCORE_TEXTS = {"Dynamic", "StaffText", "RehearsalMark", "Tempo", "Harmony", "Lyrics", "Text", "InstrumentName"}

VEROVIO_JS = r"""
const path = require('path');
const fs = require('fs');
const verovio = require(path.join(process.argv[2], 'node_modules', 'verovio'));
const jobs = JSON.parse(fs.readFileSync(process.argv[3]).toString());
const write = process.argv[5] === 'write';
verovio.module.onRuntimeInitialized = function () {
  const results = [];
  for (const job of jobs) {
    const tk = new verovio.toolkit();
    let pages = 0, error = '', first = '';
    try {
      tk.setOptions({ pageWidth: 2100, pageHeight: 2970, breaks: 'encoded' });
      let ok;
      if (job.file.endsWith('.mxl')) {
        const bytes = fs.readFileSync(job.file);
        ok = tk.loadZipDataBuffer(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
      } else {
        ok = tk.loadData(fs.readFileSync(job.file).toString());
      }
      if (ok) {
        pages = tk.getPageCount();
        for (let p = 1; p <= pages; ++p) {
          const svg = tk.renderToSVG(p, {});
          if (p === 1) first = svg;
        }
        if (write) fs.writeFileSync(job.out, first);
      } else {
        error = 'not loaded';
      }
    } catch (e) {
      error = String(e);
    }
    results.push({ file: job.file, pages: pages, error: error });
  }
  fs.writeFileSync(process.argv[4], JSON.stringify(results));
};
"""


def load_pages_compare():
    loader = importlib.machinery.SourceFileLoader("pages_compare", os.path.join(HERE, "pages_compare"))
    spec = importlib.util.spec_from_loader("pages_compare", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


def suite_files():
    return [os.path.join(SUITE, n) for n in sorted(os.listdir(SUITE)) if n.endswith((".xml", ".mxl"))]


def stem(path):
    return os.path.splitext(os.path.basename(path))[0]


def find_app(build):
    folder = os.path.join(build, "app", "Cavelo Player")
    return os.path.join(folder, "cavelo-pages"), os.path.join(folder, "cavelo-dump")


# ---- ours

def dump_counts(dump_text):
    counts = collections.Counter()
    names = set()
    section = None
    for line in dump_text.splitlines():
        s = line.strip()
        if line.startswith("  staff "):
            m = re.search(r' name "([^"]*)"', line)
            if m and m.group(1).strip():
                names.add(m.group(1))
        # A chord diagram shows its chord's name under its grid.
        if s.startswith('diagram "'):
            counts["chord symbols"] += 1
        if s.startswith("symbols "):
            section = "symbols"
            continue
        if s.startswith("text items "):
            section = "texts"
            continue
        if s.startswith("dynamics "):
            section = "objects"
            continue
        if section == "symbols":
            m = re.match(r"\d+ tick -?\d+ (?:note|rest) (-?\d+) ", s)
            if m:
                pitch = int(m.group(1))
                flags = re.search(r" flags ([0-9A-Fa-f]{4}) ", s)
                if pitch >= 0:
                    counts["notes"] += 1
                elif pitch == -1 and not (flags and int(flags.group(1), 16) & 0x8):
                    # A hidden filler (a voice's wait the file does not write) is not drawn.
                    counts["rests"] += 1
                continue
        if section == "texts":
            m = re.match(r"kind (\d+) ticks", s)
            if m:
                kind = int(m.group(1))
                if kind == 0:
                    counts["words"] += 1
                elif kind == 2:
                    text = s.split('"', 1)[1].rsplit('"', 1)[0] if '"' in s else ""
                    # Two chords on one slot are joined by a no-break space.
                    counts["chord symbols"] += len(text.replace("\\xC2\\xA0", " ").split())
                continue
        if section == "objects":
            m = re.match(r"type (\d+) ticks", s)
            if m:
                t = int(m.group(1))
                if t in (1, 2):
                    counts["hairpins"] += 1
                elif 18 <= t <= 21:
                    counts["octave"] += 1
                elif t == 22:
                    counts["tempo"] += 1
                elif t in (23, 24):
                    counts["pedal"] += 1
                elif 3 <= t <= 17 or 25 <= t <= 33:
                    counts["dynamics"] += 1
                continue
        if not line.startswith("      "):
            section = None
    counts["part names"] = len(names)
    return counts


def run_ours(pages_tool, dump_tool, files, out, pages_compare):
    results = {}
    folder = os.path.join(out, "ours")
    os.makedirs(folder, exist_ok=True)
    for path in files:
        name = stem(path)
        counts = collections.Counter()
        dumped = subprocess.run([dump_tool, path], capture_output=True, text=True, errors="replace")
        if dumped.returncode == 0:
            counts.update(dump_counts(dumped.stdout))
        drawn = subprocess.run([pages_tool, "--counts", path, "-o", os.path.join(folder, name), "--resolution", "72"],
                               capture_output=True, text=True, errors="replace")
        syllables = []
        if drawn.returncode == 0:
            line = next((l for l in drawn.stdout.splitlines() if l.startswith("{")), "{}")
            tally = json.loads(line)
            syllables = tally.get("syllables", [])
            counts["lyric syllables"] = sum(len(v) for v in syllables)
            counts["header texts"] = len(tally.get("texts", [])) + len(tally.get("page texts", []))
            counts["rehearsal"] = len(tally.get("rehearsal marks", []))
            pngs = [n for n in os.listdir(folder) if n.startswith(name + "-") and n.endswith(".png")
                    and n[len(name) + 1:-4].isdigit()]
            counts["pages"] = len(pngs)
            if pngs:
                counts["systems on page 1"] = pages_compare.measure_page(os.path.join(folder, name + "-1.png"), 72)["systems"]
        results[name] = {"counts": counts, "syllables": syllables, "ok": drawn.returncode == 0}
    return results


# ---- Verovio

def svg_verovio_counts(svg):
    counts = collections.Counter()
    for m in re.finditer(r'<g [^>]*class="([^"]*)"', svg):
        for token in m.group(1).split():
            if token in VEROVIO_CLASSES:
                counts[VEROVIO_CLASSES[token]] += 1
            if token == "system":
                counts["systems on page 1"] += 1
    return counts


def verovio_syllables(svg):
    """The syl texts of the page in their order."""
    out = []
    for m in re.finditer(r'class="syl">(.*?)</g>', svg, re.S):
        words = re.findall(r">([^<>]+)</tspan>", m.group(1))
        text = "".join(w.strip("\n") for w in words).strip()
        if text:
            out.append(text)
    return out


def run_verovio(directory, files, out):
    results = {}
    folder = os.path.join(out, "verovio")
    os.makedirs(folder, exist_ok=True)
    if not os.path.isdir(os.path.join(directory, "node_modules", "verovio")):
        return results
    script = os.path.join(folder, "run.js")
    with open(script, "w") as handle:
        handle.write(VEROVIO_JS)
    jobs = [{"file": f, "out": os.path.join(folder, stem(f) + ".svg")} for f in files]
    with open(os.path.join(folder, "jobs.json"), "w") as handle:
        json.dump(jobs, handle)
    report = os.path.join(folder, "results.json")
    subprocess.run(["node", script, directory, os.path.join(folder, "jobs.json"), report, "write"],
                   capture_output=True, timeout=1800)
    if not os.path.exists(report):
        return results
    with open(report) as handle:
        for r in json.load(handle):
            name = stem(r["file"])
            svg_path = os.path.join(folder, name + ".svg")
            svg = open(svg_path, encoding="utf-8", errors="replace").read() if os.path.exists(svg_path) else ""
            counts = svg_verovio_counts(svg) if not r["error"] else collections.Counter()
            counts["pages"] = r["pages"]
            results[name] = {"counts": counts, "syllables": verovio_syllables(svg), "ok": not r["error"]}
    return results


# ---- MuseScore 3

def svg_mscore_counts(svg):
    counts = collections.Counter()
    previous = None
    for m in re.finditer(r'<(path|polyline|rect|image)\s+class="([A-Za-z]+)"([^>]*)>', svg):
        cls = m.group(2)
        if cls not in MSCORE_CLASSES:
            previous = None
            continue
        at = re.search(r'(?:d="M|points=")\s*(-?[\d.]+)[, ](-?[\d.]+)', m.group(3))
        x, y = (float(at.group(1)), float(at.group(2))) if at else (0.0, 0.0)
        if cls in MSCORE_TEXTS and previous and previous[0] == cls and -5 < x - previous[1] < 45 and \
                abs(y - previous[2]) < 25:
            previous = (cls, x, y)
            continue
        previous = (cls, x, y)
        counts[MSCORE_CLASSES[cls]] += 1
    return counts


def run_mscore(exe, files, out):
    results = {}
    folder = os.path.join(out, "mscore")
    os.makedirs(folder, exist_ok=True)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    for path in files:
        name = stem(path)
        target = os.path.join(folder, name + ".svg")
        try:
            run = subprocess.run([exe, "-o", target, path], capture_output=True, env=env, timeout=120)
            ok = run.returncode == 0
        except (OSError, subprocess.TimeoutExpired):
            ok = False
        pages = sorted(n for n in os.listdir(folder) if re.fullmatch(re.escape(name) + r"-\d+\.svg", n))
        counts = collections.Counter()
        if ok and pages:
            svg = open(os.path.join(folder, name + "-1.svg"), encoding="utf-8", errors="replace").read()
            counts = svg_mscore_counts(svg)
            counts["pages"] = len(pages)
        results[name] = {"counts": counts, "ok": ok and bool(pages)}
    return results


# ---- the table

def category(name):
    return name[:2]


def cell(ours, peers):
    text = " / ".join("-" if v is None else str(v) for v in [ours] + peers)
    agrees = any(v is not None and v == ours for v in peers)
    return text + (" =" if agrees else "")


def write_table(path, files, ours, verovio, mscore):
    names = [stem(f) for f in files]
    by_category = collections.OrderedDict()
    for n in names:
        by_category.setdefault(category(n), []).append(n)
    lines = ["# MusicXML suite: what the pages show, beside Verovio and MuseScore 3", "",
             "Written by `bench/compare_musicxml_pages.py`. Each cell is ours / Verovio / MuseScore 3,",
             "summed over the category's files, page 1 of each (ours: the score's objects from",
             "cavelo-dump, the syllables, header texts and rehearsal marks page 1 drew; pages and page 1's",
             "systems as drawn). \"=\" marks a cell where ours equals a peer; \"-\" a peer that",
             "has no such class or could not read the files. The notes below the table say",
             "which file's intent ours follows where no peer agrees.", ""]
    header = "| category | files | " + " | ".join(KINDS) + " |"
    lines += [header, "|" + " --- |" * (len(KINDS) + 2)]
    for cat, members in by_category.items():
        row = [cat, str(len(members))]
        for kind in KINDS:
            def total(results, peer_has):
                got = [results[n]["counts"].get(kind, 0) for n in members if n in results and results[n]["ok"]]
                if not got or not peer_has:
                    return None
                return sum(got)
            o = total(ours, True)
            v = total(verovio, kind in set(VEROVIO_CLASSES.values()) | {"pages", "systems on page 1"})
            m = total(mscore, kind in set(MSCORE_CLASSES.values()) | {"pages"})
            row.append(cell(o, [v, m]))
        lines.append("| " + " | ".join(row) + " |")
    lines += ["", "## Lyric syllables against Verovio's syl texts", "",
              "| file | ours | Verovio | same |", "| --- | --- | --- | --- |"]
    for n in names:
        if not (n.startswith("61") or n.startswith("42a") or n.startswith("43f") or n.startswith("99b")):
            continue
        ours_syl = [s for verse in ours.get(n, {}).get("syllables", []) for s in verse]
        vero_syl = verovio.get(n, {}).get("syllables", [])
        same = sorted(ours_syl) == sorted(vero_syl)
        lines.append(f"| {n} | {len(ours_syl)} | {len(vero_syl)} | {'yes' if same else 'no'} |")
    lines += ["", "## Files with their own breaks", "", "| file | pages (ours / Verovio / MuseScore) | systems on page 1 (ours / Verovio) |",
              "| --- | --- | --- |"]
    for n in names:
        if n.startswith("52"):
            c = lambda r, k: r.get(n, {}).get("counts", {}).get(k)
            lines.append(f"| {n} | {c(ours, 'pages')} / {c(verovio, 'pages')} / {c(mscore, 'pages')} | "
                         f"{c(ours, 'systems on page 1')} / {c(verovio, 'systems on page 1')} |")
    # The reviewed notes under the table (from their heading on) are kept.
    kept = ""
    if os.path.exists(path):
        with open(path) as handle:
            old = handle.read()
        at = old.find("\n" + NOTES_HEADING)
        if at >= 0:
            kept = old[at:]
    with open(path, "w") as handle:
        handle.write("\n".join(lines) + "\n" + kept)
    return lines


# ---- timing

def timed(command, **kw):
    start = time.perf_counter()
    subprocess.run(command, capture_output=True, **kw)
    return time.perf_counter() - start


def time_suite(pages_tool, verovio_dir, mscore_exe, files, out, repeats, only):
    pin = ["taskset", "-c", os.environ.get("CAVELO_BENCH_CORE", "3")]
    times = collections.defaultdict(list)
    folder = os.path.join(out, "timing")
    os.makedirs(folder, exist_ok=True)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    script = os.path.join(folder, "run.js")
    with open(script, "w") as handle:
        handle.write(VEROVIO_JS)
    jobs = os.path.join(folder, "jobs.json")
    with open(jobs, "w") as handle:
        json.dump([{"file": f, "out": ""} for f in files], handle)
    # MuseScore's batches: a chunk stops at a file it refuses, so the chunks
    # that fail once are known and run file by file.
    chunks = [files[i:i + 20] for i in range(0, len(files), 20)]

    def job_file(chunk, index):
        name = os.path.join(folder, f"mscore-{index}.json")
        with open(name, "w") as handle:
            json.dump([{"in": f, "out": os.path.join(folder, stem(f) + ".svg")} for f in chunk], handle)
        return name

    for _ in range(repeats):
        if "ours" in only:
            times["ours"].append(timed(pin + [pages_tool] + files + ["-o", folder + "/ours-", "--resolution", "72"]))
        if "verovio" in only and os.path.isdir(os.path.join(verovio_dir, "node_modules", "verovio")):
            times["verovio"].append(timed(pin + ["node", script, verovio_dir, jobs, os.path.join(folder, "v.json"), "no"]))
        if "mscore" in only:
            total = 0.0
            for index, chunk in enumerate(chunks):
                start = time.perf_counter()
                run = subprocess.run(pin + [mscore_exe, "-j", job_file(chunk, index)], capture_output=True, env=env)
                total += time.perf_counter() - start
                if run.returncode != 0:
                    for k, f in enumerate(chunk):
                        start = time.perf_counter()
                        subprocess.run(pin + [mscore_exe, "-j", job_file([f], f"{index}-{k}")], capture_output=True,
                                       env=env, timeout=120)
                        total += time.perf_counter() - start
            times["mscore"].append(total)
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--out", default=None)
    parser.add_argument("--table", default=os.path.join(ROOT, "docs", "musicxml-features.md"))
    parser.add_argument("--verovio", default=os.environ.get("VEROVIO_DIR", "/work/node"))
    parser.add_argument("--mscore", default=os.environ.get("MSCORE", "mscore3"))
    parser.add_argument("--timing", type=int, default=0)
    parser.add_argument("--no-table", action="store_true")
    parser.add_argument("--only", default="ours,verovio,mscore")
    args = parser.parse_args()
    only = set(args.only.split(","))
    pages_tool, dump_tool = find_app(args.build)
    if not os.access(pages_tool, os.X_OK):
        sys.exit(f"compare_musicxml_pages: no cavelo-pages in {args.build}")
    files = suite_files()
    out = args.out or tempfile.mkdtemp(prefix="compare-musicxml-")
    if not args.no_table:
        pages_compare = load_pages_compare()
        ours = run_ours(pages_tool, dump_tool, files, out, pages_compare)
        verovio = run_verovio(args.verovio, files, out) if "verovio" in only else {}
        mscore = run_mscore(args.mscore, files, out) if "mscore" in only else {}
        for line in write_table(args.table, files, ours, verovio, mscore):
            print(line)
    if args.timing:
        times = time_suite(pages_tool, args.verovio, args.mscore, files, out, args.timing, only)
        print()
        print(f"whole suite ({len(files)} files), pinned to core 3, {args.timing} runs:")
        for tool, values in times.items():
            print(f"  {tool:8s} best {min(values):7.2f} s  median {statistics.median(values):7.2f} s")
        if times.get("ours"):
            best = min(times["ours"])
            for tool in ("verovio", "mscore"):
                if times.get(tool):
                    print(f"  {tool} / ours: {min(times[tool]) / best:.1f}")
    print(f"outputs in {out}", file=sys.stderr)


if __name__ == "__main__":
    main()
