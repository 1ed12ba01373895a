#!/usr/bin/env python3
"""Writes the chunk source of a plucked-string instrument from its short model.

A model names its body, its scale and frets, where the harmonic weights say
the strings are plucked, its three microphone rows and, one line each, its
strings by note name with the physical values their comments justify:

  body NAME                     the body of the Bodies folder (NAME_IR.dat)
  sympathy POWER DECAY SHARPNESS DETUNE
  equalizer HZ GAIN ...         the body's own equalizer points
  volume V                      the body's volume
  scale CM                      the strings' sounding length
  frets N                       frets above the open string
  pluck CM                      pluck point of the harmonic weights, from the bridge
  pickups magnetic              the microphone rows are magnetic pickups (below)
  mic ROW POSITION VOLUME       ROW 1..3; POSITION a fraction of the length
  string NOTE T20 SHARPNESS VOLUME WINDINGS ROUGHNESS [scale CM] [frets N] [tilt T]

VOLUME is the string's "volume", which the model applies twice (as the
string's level and as its volume): 0.79 is -4 dB.
T20 is the time in seconds the string's fundamental takes to fall by 20 dB;
the model's "decay" d is its inverse: T20 = 3 (9 d + 1) for d >= 0 and
3 (d + 1)^2 below. Frequencies are equal-tempered from A4 = 440 Hz.
The harmonic weights are those of a string plucked at one point,
sin(n pi b) / n^2 for harmonic n, as a microphone hears the string's
displacement; a magnetic pickup senses the string's velocity instead, which
is n times its displacement, so with "pickups magnetic" they fall as 1 / n.
A string given "tilt T" has weights 1 / n^T instead, without the pluck point's
sin(n pi b): the model excites the string at the pluck point, which makes that
comb by itself, so the weights hold only how steeply the pluck's harmonics
fall as the pickups hear them (T = 1 is the ideal pluck through a magnetic
pickup; a smaller T a brighter attack). As with magnetic pickups, the table's
last weight is 0 then.

Usage: model_source.py MODEL -o OUT.txt
"""
import math
import sys

NOTES = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}


def note_frequency(name):
    letter = name[0].upper()
    if letter not in NOTES:
        raise ValueError("unknown note %r" % name)
    rest = name[1:]
    shift = 0
    while rest and rest[0] in "#b":
        shift += 1 if rest[0] == "#" else -1
        rest = rest[1:]
    octave = int(rest)
    semitones = NOTES[letter] + shift + 12 * (octave - 4)
    return 440.0 * 2.0 ** (semitones / 12.0)


def decay_from_t20(t20):
    if t20 <= 0:
        raise ValueError("T20 must be above 0")
    if t20 >= 3.0:
        return (t20 / 3.0 - 1.0) / 9.0
    return math.sqrt(t20 / 3.0) - 1.0


def number(text):
    value = float(text)
    if not math.isfinite(value):
        raise ValueError("not a finite number: %r" % text)
    return value


def fmt(value):
    text = "%.6f" % value
    text = text.rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def parse(text):
    model = {"body": None, "sympathy": [0.0, 0.0, 0.0, 0.0], "equalizer": [], "volume": 1.0,
             "scale": None, "frets": None, "pluck": None, "magnetic": False, "mics": {}, "strings": [], "notes": []}
    for number_, raw in enumerate(text.splitlines(), 1):
        line = raw.split("#", 1)[0].split()
        if not line:
            continue
        key, args = line[0], line[1:]
        where = "line %d: " % number_
        try:
            if key == "body" and len(args) == 1:
                model["body"] = args[0]
            elif key == "sympathy" and len(args) == 4:
                model["sympathy"] = [number(a) for a in args]
            elif key == "equalizer" and args and len(args) % 2 == 0:
                model["equalizer"] = [number(a) for a in args]
            elif key == "volume" and len(args) == 1:
                model["volume"] = number(args[0])
            elif key == "scale" and len(args) == 1:
                model["scale"] = number(args[0])
            elif key == "frets" and len(args) == 1:
                model["frets"] = int(args[0])
            elif key == "pluck" and len(args) == 1:
                model["pluck"] = number(args[0])
            elif key == "pickups" and args == ["magnetic"]:
                model["magnetic"] = True
            elif key == "mic" and len(args) == 3 and args[0] in ("1", "2", "3"):
                model["mics"][int(args[0]) - 1] = (number(args[1]), number(args[2]))
            elif key == "string" and len(args) in (6, 8, 10, 12):
                s = {"note": args[0], "freq": note_frequency(args[0]), "t20": number(args[1]),
                     "sharpness": number(args[2]), "volume": number(args[3]),
                     "windings": number(args[4]), "roughness": number(args[5])}
                extra = args[6:]
                while extra:
                    if extra[0] == "scale":
                        s["scale"] = number(extra[1])
                    elif extra[0] == "frets":
                        s["frets"] = int(extra[1])
                    elif extra[0] == "tilt":
                        s["tilt"] = number(extra[1])
                        if not 0 <= s["tilt"] <= 4:
                            raise ValueError("a tilt lies between 0 and 4")
                    else:
                        raise ValueError("unknown string option %r" % extra[0])
                    extra = extra[2:]
                model["strings"].append(s)
            else:
                raise ValueError("unknown or malformed line %r" % key)
        except ValueError as e:
            raise ValueError(where + str(e))
    for need in ("body", "scale", "frets", "pluck"):
        if model[need] is None:
            raise ValueError("the model has no %s" % need)
    if not model["strings"]:
        raise ValueError("the model has no strings")
    if not 0 < model["pluck"] < model["scale"]:
        raise ValueError("the pluck point lies outside the string")
    return model


def harmonic_weights(pluck, scale, magnetic=False, tilt=None):
    beta = pluck / scale
    out = []
    for n in range(1, 65):
        if tilt is not None:
            w = 1.0 / n ** tilt
        else:
            w = math.sin(n * math.pi * beta) / (n if magnetic else n * n)
        # The model gives every harmonic above the table the last weight; at
        # 1/n that would add a flat band as loud as the 64th harmonic over
        # every harmonic up to 149, so the table ends at 0 there.
        if (magnetic or tilt is not None) and n == 64:
            w = 0.0
        out.append(0.0 if abs(w) < 1e-9 else w)
    return out


def write(model, name):
    o = []
    o.append("# Written by tools/guitardata/model_source.py from %s; edit the model." % name)
    o.append("chunk IPHY 0")
    o.append("  chunk BODY 0")
    o.append("    byte isSimplifiedBody 1")
    o.append('    text name "%s"' % model["body"])
    o.append("    long apertureType 0")
    o.append("    float apertureScale 1")
    o.append("    float scale 1")
    o.append("    float thickness 1")
    o.append("    float hue 0")
    o.append("    float volume %s" % fmt(model["volume"]))
    for field, value in zip(("sympathyPower", "sympathyDecay", "sympathySharpness", "sympathyDetune"),
                            model["sympathy"]):
        o.append("    float %s %s" % (field, fmt(value)))
    o.append("    float IRSharpness 1")
    eq = model["equalizer"]
    o.append("    short nbeq %d" % (len(eq) // 2))
    if eq:
        o.append("    float equalizer " + " ".join(fmt(v) for v in eq))
    o.append("  end")
    o.append("  chunk STGS 0")
    o.append("    byte isSimplifiedStrings 0")
    o.append('    text stringSetName "%s"' % name)
    o.append("    byte isSimplifiedMicrophones 0")
    o.append("    short nbStrings %d" % len(model["strings"]))
    for i, s in enumerate(model["strings"]):
        scale = s.get("scale", model["scale"])
        frets = s.get("frets", model["frets"])
        o.append("    # string %d, %s, T20 %s s" % (i + 1, s["note"], fmt(s["t20"])))
        o.append("    chunk STRG %d" % i)
        o.append("      float emptyfreq %s" % fmt(s["freq"]))
        o.append("      float lengthincm %s" % fmt(scale))
        o.append("      float decay %s" % fmt(decay_from_t20(s["t20"])))
        o.append("      float volume %s" % fmt(s["volume"]))
        o.append("      float soundsharpness %s" % fmt(s["sharpness"]))
        o.append("      float traitdensity %s" % fmt(s["windings"]))
        o.append("      float traitroughness %s" % fmt(s["roughness"]))
        # The pluck point keeps its distance from the bridge on a shorter string.
        for n, w in enumerate(harmonic_weights(min(model["pluck"], scale / 2), scale, model["magnetic"],
                                                 s.get("tilt"))):
            o.append("      float harmotable.%d %s" % (n, fmt(w)))
        o.append("      short nbfrets %d" % (frets + 1))
        o.append("      float frets " + " ".join(fmt(2.0 ** (-k / 12.0)) for k in range(frets + 1)))
        o.append("    end")
    o.append("  end")
    o.append("  chunk MICS 0")
    o.append("    byte isSimplifiedMicrophones 0")
    for row in range(3):
        position, volume = model["mics"].get(row, (0.0, 0.0))
        o.append("    chunk MROW %d" % row)
        o.append("      short nbMics %d" % len(model["strings"]))
        for i in range(len(model["strings"])):
            o.append("      chunk MIC_ %d" % i)
            o.append("        float position %s" % fmt(position))
            o.append("        float volume %s" % fmt(volume))
            o.append("      end")
        o.append("    end")
    o.append("  end")
    o.append("end")
    # The sound base's instruments of these codes play without vibrato,
    # tremolo or effects; so does the model.
    o.append("chunk ADDS 0")
    o.append("  chunk VIBR 0")
    o.append("    short IsVibrato 0")
    o.append("  end")
    o.append("  chunk TREM 0")
    o.append("    short IsTremolo 0")
    o.append("  end")
    o.append("  chunk DGFX 0")
    o.append("    short IsFx 0")
    o.append("  end")
    o.append("end")
    return "\n".join(o) + "\n"


def main(argv):
    if len(argv) != 4 or argv[2] != "-o":
        sys.stderr.write("usage: model_source.py MODEL -o OUT.txt\n")
        return 2
    try:
        with open(argv[1], encoding="utf-8") as f:
            model = parse(f.read())
    except (OSError, ValueError) as e:
        sys.stderr.write("model_source.py: %s: %s\n" % (argv[1], e))
        return 1
    name = argv[1].rsplit("/", 1)[-1].rsplit(".", 1)[0]
    with open(argv[3], "w", encoding="utf-8") as f:
        f.write(write(model, name))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
