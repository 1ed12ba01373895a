#!/usr/bin/env python3
"""model_source.py: note names to frequencies, 20-dB decay times to the
model's decay, the chunk source it writes, and the models it refuses."""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model_source  # noqa: E402

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


for name, hz in (("A4", 440.0), ("E2", 82.4069), ("G4", 391.9954), ("E1", 41.2034), ("Bb3", 233.0819),
                 ("C#5", 554.3653), ("D3", 146.8324)):
    check(abs(model_source.note_frequency(name) - hz) < 1e-3, "frequency of " + name)

# T20 = 3 (9 d + 1) for d >= 0, 3 (d + 1)^2 below; the two meet at 3 s.
for t20, d in ((3.0, 0.0), (30.0, 1.0), (11.1, 0.3), (0.75, -0.5), (2.9999, math.sqrt(2.9999 / 3) - 1)):
    check(abs(model_source.decay_from_t20(t20) - d) < 1e-6, "decay of T20 %g" % t20)

MODEL = """
body steel
scale 64
frets 2
pluck 16   # a quarter of the length
mic 1 0.1 1
string E2 30 0.5 1 40 0.2
string G4 3 0.7 0.8 0 0 scale 32 frets 1
"""
text = model_source.write(model_source.parse(MODEL), "test")
lines = [l.strip() for l in text.splitlines()]
check('text name "steel"' in lines, "body name")
check("short nbStrings 2" in lines, "string count")
check("float decay 1" in lines and "float decay 0" in lines, "decays")
check("float lengthincm 32" in lines, "a string's own length")
check(lines.count("short nbfrets 3") == 1 and lines.count("short nbfrets 2") == 1, "frets plus the open string")
check("float frets 1 0.943874 0.890899" in lines, "fret ratios")
# Plucked at a quarter: every fourth harmonic weight is zero, the first sin(pi/4).
check("float harmotable.3 0" in lines and "float harmotable.0 0.707107" in lines, "harmonic weights")
check(lines.count("short nbMics 2") == 3, "a microphone per string in every row")

# The second harmonic of a quarter pluck, sin(pi/2): over 2^2 as a microphone
# hears the displacement, over 2 through magnetic pickups (the velocity); the
# third, sin(3 pi/4), over 9 or 3.
for extra, second, third in (("", "0.25", "0.078567"), ("pickups magnetic\n", "0.5", "0.235702")):
    lines = [l.strip() for l in model_source.write(model_source.parse(extra + MODEL), "test").splitlines()]
    check(lines.count("float harmotable.1 " + second) == 1 and lines.count("float harmotable.2 " + third) == 1,
          "harmonic weights of %r" % extra)
# The last weight stands for every harmonic above the table: through magnetic
# pickups it is 0, else the displacement's own (sin(64 pi/4) = 0 at a quarter,
# so the shorter string plucked at 0.3 shows it).
for extra, zero in (("", False), ("pickups magnetic\n", True)):
    source = (extra + MODEL).replace("pluck 16", "pluck 19.2")
    lines = [l.strip() for l in model_source.write(model_source.parse(source), "test").splitlines()]
    last = [l for l in lines if l.startswith("float harmotable.63 ")]
    check(len(last) == 2 and (last[0] == "float harmotable.63 0") == zero, "last harmonic weight of %r" % extra)

# A tilt gives 1 / n^T alone: the quarter pluck's comb (which zeroes the
# fourth weight above) is left to the model's excitation at the pluck point,
# and the last weight is 0 as through magnetic pickups. The untilted string
# keeps its comb.
for tilt, weights in (("1", ("1", "0.5", "0.333333", "0.25")), ("0", ("1", "1", "1", "1")),
                      ("0.5", ("1", "0.707107", "0.57735", "0.5"))):
    source = MODEL.replace("string E2 30 0.5 1 40 0.2", "string E2 30 0.5 1 40 0.2 tilt " + tilt)
    text = model_source.write(model_source.parse(source), "test")
    first, second = (set(l.strip() for l in part.splitlines()) for part in text.split("chunk STRG")[1:3])
    for n, w in enumerate(weights):
        check("float harmotable.%d %s" % (n, w) in first, "weight %d of tilt %s" % (n + 1, tilt))
    check("float harmotable.63 0" in first, "last weight of tilt %s" % tilt)
    check("float harmotable.1 0" in second, "the untilted string's comb beside tilt %s" % tilt)

for bad, why in (("body b\nscale 64\nfrets 2\npluck 10\nstring E2 3 0 1 0 0 tilt -0.5", "negative tilt"),
                 ("body b\nscale 64\nfrets 2\npluck 10\nstring E2 3 0 1 0 0 tilt x", "tilt not a number"),
                 ("body b\nscale 64\nfrets 2\npluck 10\nstring E2 3 0 1 0 0 tilt", "tilt without value"),
("scale 64\nfrets 2\npluck 16\nstring E2 3 0 1 0 0", "no body"),
                 ("body b\nscale 64\nfrets 2\npluck 70\nstring E2 3 0 1 0 0", "pluck beyond the string"),
                 ("body b\nscale 64\nfrets 2\npluck 10", "no strings"),
                 ("body b\nscale 64\nfrets 2\npluck 10\nstring H2 3 0 1 0 0", "unknown note"),
                 ("body b\nscale 64\nfrets 2\npluck 10\nstring E2 0 0 1 0 0", "T20 of 0"),
                 ("body b\nscale 64\nfrets 2\npluck 10\nstring E2 3 0 1 0 0 tail 3", "unknown option"),
                 ("body b\nscale inf\nfrets 2\npluck 10\nstring E2 3 0 1 0 0", "infinite scale"),
                 ("body b\npickups piezo\nscale 64\nfrets 2\npluck 10\nstring E2 3 0 1 0 0", "unknown pickups"),
                 ("body b\nvolume\nscale 64\nfrets 2\npluck 10\nstring E2 3 0 1 0 0", "volume without value")):
    try:
        model_source.write(model_source.parse(bad), "bad")
        failures.append("accepted: " + why)
    except ValueError:
        pass

if failures:
    print("FAIL:", "; ".join(failures))
    sys.exit(1)
print("ok")
