#!/usr/bin/env python3
"""The real modules of tests/import/fixtures/module_files imported by us
(cavelo-dump --seconds) beside libopenmpt playing them (bench/modules/openmpt_probe.c,
built here with the system's compiler, and openmpt123 --info).

Per file:
- the song's end: our latest note end, in seconds through the tempo marks,
  against the duration openmpt123 --info reports for the first subsong (the
  walk ends at the first end-of-song order), within 1 %;
- the notes: each of ours matched to one note cell the probe saw played, its
  onset within max(10 ms, 0.5 %) of the cell's time and its pitch differing
  from the cell's note by one constant for the whole file; the notes per
  sample equal in number;
- with --speed, on core 3: openmpt123 --info (best of five runs) and
  libopenmpt loading the file in the probe (best of 20) against our import
  in the module benchmark (bench/import_modules_bench.cpp, when BUILD_DIR is
  a Release build that has it) and the whole cavelo-dump run (its start-up,
  the fonts, is most of it).

A file may differ only where bench/modules_differences.txt lists it.

usage: bench/compare_openmpt.py BUILD_DIR [--check] [--speed] [FILE...]
       bench/compare_openmpt.py BUILD_DIR --expectations > tests/import/fixtures/module_files/expected.txt

--check exits 1 on a difference not listed, 77 when libopenmpt or openmpt123
is missing. --expectations writes what the real-file test compares with:
per file the song's end and the notes expected of our import.
"""
import collections
import glob
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "tests", "import", "fixtures", "module_files")
DIFFERENCES = os.path.join(HERE, "modules_differences.txt")
SKIP = 77


def tool(build, name):
    return os.path.join(build, "app", "Cavelo Player", name)


def build_probe(build):
    """The probe's path, compiled when its source is newer; None without libopenmpt."""
    if not shutil.which("pkg-config") or subprocess.run(["pkg-config", "--exists", "libopenmpt"]).returncode:
        return None
    source = os.path.join(HERE, "modules", "openmpt_probe.c")
    out = os.path.join(build, "bench", "openmpt_probe")
    if not os.path.exists(out) or os.path.getmtime(out) < os.path.getmtime(source):
        os.makedirs(os.path.dirname(out), exist_ok=True)
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "libopenmpt"], capture_output=True,
                               text=True, check=True).stdout.split()
        subprocess.run(["cc", "-O2", "-Wall", "-o", out, source] + flags, check=True)
    return out


def existing_samples(path):
    """The sample numbers that get a staff, in staff order (the readers' rule)."""
    data = open(path, "rb").read()
    if path.lower().endswith(".s3m"):
        orders, count = struct.unpack_from("<HH", data, 32)
        found = []
        for i in range(count):
            pointer = struct.unpack_from("<H", data, 96 + orders + 2 * i)[0] * 16
            h = data[pointer:pointer + 80]
            if len(h) < 80 or h[0] >= 2 or h[30] != 0 or h[76:80] != b"SCRS":
                continue
            length = struct.unpack_from("<I", h, 16)[0]
            offset = ((h[13] << 16) | struct.unpack_from("<H", h, 14)[0]) * 16
            if length and offset < len(data):
                found.append(i + 1)
        return found
    signature = data[1080:1084]
    known = signature in (b"M.K.", b"M!K!", b"FLT4", b"FLT8") or re.match(rb"^(\dCHN|\d\dCH)$", signature)
    slots = 31 if known else 15
    return [i + 1 for i in range(slots) if struct.unpack_from(">H", data, 20 + 30 * i + 22)[0] >= 2]


def our_notes(build, path):
    """([(onset s, end s, pitch, sample)], song end s) from cavelo-dump --seconds."""
    dump = subprocess.run([tool(build, "cavelo-dump"), "--seconds", path], capture_output=True, text=True,
                          errors="replace")
    if dump.returncode:
        raise RuntimeError("cavelo-dump failed: " + dump.stderr.strip())
    samples = existing_samples(path)
    out = []
    for line in dump.stdout.splitlines():
        staff, onset, end, pitch = line.split()
        out.append((float(onset), float(end), int(pitch), samples[int(staff) - 1]))
    return out, max((n[1] for n in out), default=0.0)


def probe_notes(probe, path):
    """([(time s, note, sample)], end s): the cells that begin a note by our
    readers' rule (a note, or a sample other than the channel's), each with
    the channel's sample and note."""
    text = subprocess.run([probe, path], capture_output=True, text=True, check=True).stdout
    current = collections.defaultdict(lambda: [0, 0])  # channel -> [sample, note]
    out, end = [], 0.0
    for line in text.splitlines():
        if line.startswith("# end"):
            end = float(line.split()[2])
            continue
        t, _order, _row, channel, note, sample = line.split()
        t, channel, note, sample = float(t), int(channel), int(note), int(sample)
        c = current[channel]
        begins = (1 <= note <= 120) or (sample and sample != c[0]) or note == 254
        if sample:
            c[0] = sample
        if 1 <= note <= 120:
            c[1] = note
        if begins and note != 254 and c[1]:
            out.append((t, c[1], c[0]))
    # A staff holds one note of a pitch at a time: two channels striking the
    # same sample at the same pitch together make one note of ours.
    unisons = len(out) - len(set(out))
    return sorted(set(out)), end, unisons


def openmpt_duration(path):
    """The first subsong's duration: the walk ends at the first end-of-song order."""
    info = subprocess.run(["openmpt123", "--info", "--subsong", "0", path], capture_output=True, text=True, errors="replace").stdout
    m = re.search(r"Duration\.*: (?:(\d+):)?(\d+):(\d+(?:\.\d+)?)", info)
    if not m:
        return None
    return int(m.group(1) or 0) * 3600 + int(m.group(2)) * 60 + float(m.group(3))


def match(ours, theirs):
    """(pitch offset, unmatched ours, unmatched theirs, counts per sample [ours, theirs])."""
    offsets = collections.Counter()
    by_sample = collections.defaultdict(list)
    for t, note, sample in sorted(theirs):
        by_sample[sample].append([t, note, False])
    for onset, _end, pitch, sample in ours:
        near = [c for c in by_sample[sample] if abs(c[0] - onset) <= max(0.010, 0.005 * onset)]
        for c in near:
            offsets[pitch - c[1]] += 1
    offset = offsets.most_common(1)[0][0] if offsets else 0
    missed = []
    for onset, _end, pitch, sample in sorted(ours):
        tolerance = max(0.010, 0.005 * onset)
        # The earliest free cell in reach: both sides keep their order, so a
        # drift of less than a row never pairs a note with its neighbour's cell.
        best = None
        for c in by_sample[sample]:
            if not c[2] and c[1] + offset == pitch and abs(c[0] - onset) <= tolerance:
                best = c
                break
        if best:
            best[2] = True
        else:
            missed.append((onset, pitch, sample))
    extra = [(c[0], c[1], s) for s, cells in by_sample.items() for c in cells if not c[2]]
    counts = collections.defaultdict(lambda: [0, 0])
    for n in ours:
        counts[n[3]][0] += 1
    for _, _, s in theirs:
        counts[s][1] += 1
    return offset, missed, sorted(extra), counts


def listed_differences():
    """file -> set of difference keys the readers keep on purpose."""
    listed = collections.defaultdict(set)
    if os.path.exists(DIFFERENCES):
        for line in open(DIFFERENCES):
            line = line.split("#")[0].strip()
            if line:
                name, key = line.split()[:2]
                listed[name].add(key)
    return listed


IMPORT_TIMES = {}


def import_times(build):
    """file -> seconds of one import, from the module benchmark (a Release
    build's bench/bench_import_modules) on core 3; empty without it."""
    if not IMPORT_TIMES:
        bench = os.path.join(build, "bench", "bench_import_modules")
        if os.path.exists(bench):
            out = subprocess.run(["taskset", "-c", "3", bench, "--benchmark_format=json",
                                  "--benchmark_min_time=0.2"], capture_output=True, text=True).stdout
            for b in json.loads(out).get("benchmarks", []):
                name = b["name"].split("/", 1)[1]
                unit = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[b.get("time_unit", "ns")]
                IMPORT_TIMES[name] = b["real_time"] * unit
        IMPORT_TIMES.setdefault("", 0)
    return IMPORT_TIMES


def best_time(command, runs=5):
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(["taskset", "-c", "3"] + command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        took = time.perf_counter() - start
        best = took if best is None else min(best, took)
    return best


def compare(build, probe, path, listed, speed):
    """The file's report lines and its differences not listed."""
    name = os.path.basename(path)
    ours, our_end = our_notes(build, path)
    theirs, probe_end, unisons = probe_notes(probe, path)
    duration = openmpt_duration(path) or probe_end
    offset, missed, extra, counts = match(ours, theirs)
    samples = set(existing_samples(path))
    found = []
    end_error = (our_end - duration) / duration * 100 if duration else 0.0
    if abs(end_error) > 1.0:
        found.append("end")
    if missed:
        found.append("onsets")
    per_sample = [s for s, (a, b) in sorted(counts.items()) if s in samples and a != b]
    if per_sample:
        found.append("counts")
    lines = ["%s: end ours %.3f s, openmpt %.3f s (%+.2f %%); notes ours %d, probe %d (on our samples %d); "
             "unisons merged %d; pitch offset %+d; unmatched ours %d, probe %d" %
             (name, our_end, duration, end_error, len(ours), len(theirs),
              sum(1 for t in theirs if t[2] in samples), unisons, offset, len(missed), len(extra))]
    for s in per_sample:
        lines.append("  sample %d: ours %d, probe %d" % (s, counts[s][0], counts[s][1]))
    for onset, pitch, sample in missed[:5]:
        lines.append("  unmatched ours: %.3f s pitch %d sample %d" % (onset, pitch, sample))
    if speed:
        theirs_s = best_time(["openmpt123", "--info", path])
        dump_s = best_time([tool(build, "cavelo-dump"), path])
        load_s = float(subprocess.run(["taskset", "-c", "3", probe, "--load", path], capture_output=True,
                                      text=True, check=True).stdout)
        line = ("  speed: openmpt123 --info %.1f ms, libopenmpt's load %.2f ms; cavelo-dump %.1f ms (%.2f times "
                "as fast as openmpt123)" % (theirs_s * 1000, load_s * 1000, dump_s * 1000, theirs_s / dump_s))
        import_s = import_times(build).get(name)
        if import_s:
            line += "; our import %.2f ms (%.1f times as fast as openmpt123, %.1f times libopenmpt's load)" % (
                import_s * 1000, theirs_s / import_s, load_s / import_s)
        lines.append(line)
    unlisted = [k for k in found if k not in listed.get(name, set())]
    for k in unlisted:
        lines.append("  NOT LISTED: %s" % k)
    return lines, unlisted


def expectations(build, probe, files, listed):
    """Per file: the first subsong's end, the probe's notes, the notes our
    import makes of them (the probe's less those the listed differences
    leave out) and whether the end is checked (1) or listed as differing (0)."""
    version = subprocess.run(["pkg-config", "--modversion", "libopenmpt"], capture_output=True,
                             text=True).stdout.strip()
    print("# file end-seconds probe-notes our-notes end-checked (libopenmpt %s, bench/compare_openmpt.py)" % version)
    for path in files:
        name = os.path.basename(path)
        ours, _ = our_notes(build, path)
        theirs, end, _ = probe_notes(probe, path)
        duration = openmpt_duration(path) or end
        # Matched to a played cell, plus those the listed differences move.
        _, missed, extra, _ = match(ours, theirs)
        print("%s %.3f %d %d %d" % (name, duration, len(theirs), len(theirs) - len(extra) + len(missed),
                                    0 if "end" in listed.get(name, set()) else 1))
    return 0


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    build, args = argv[1], argv[2:]
    check, speed, make = "--check" in args, "--speed" in args, "--expectations" in args
    files = [a for a in args if not a.startswith("--")] or sorted(
        glob.glob(os.path.join(FIXTURES, "*.mod")) + glob.glob(os.path.join(FIXTURES, "*.s3m")))
    probe = build_probe(build)
    if not probe or not shutil.which("openmpt123"):
        print("libopenmpt or openmpt123 missing")
        return SKIP
    listed = listed_differences()
    if make:
        return expectations(build, probe, files, listed)
    failed = 0
    for path in files:
        lines, unlisted = compare(build, probe, path, listed, speed)
        print("\n".join(lines))
        failed += bool(unlisted)
    return 1 if check and failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
