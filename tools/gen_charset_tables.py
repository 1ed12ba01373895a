#!/usr/bin/env python3
"""Generates the text-conversion tables of the foundation layer.

    tools/gen_charset_tables.py            writes the two files below
    tools/gen_charset_tables.py --check    fails when they are out of date

Outputs:
    src/foundation/text/charset_tables.cpp                 the tables the converters use
    tests/foundation/fixtures/charset_reference.txt   the raw codec value of every
        byte 32..254 of every character set, before our departures, for the tests

Sources: Python's codecs (which follow the published vendor mappings), glibc
iconv for IBM 851, Debian's unicode-data for the case pairs, and three small
published mappings written out below (Atari ST, IBM 853, Kamenicky 895) that
neither Python nor glibc carry.
"""
import argparse
import ctypes
import ctypes.util
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
UNICODE_DATA = "/usr/share/unicode/UnicodeData.txt"
DERIVED_AGE = "/usr/share/unicode/DerivedAge.txt"
UNDEFINED = None

# ---- Mappings that neither Python nor glibc carry (upper halves, 0x80..0xFF) ----

ATARI_ST = [  # Unicode's VENDORS/MISC/ATARIST.TXT
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x00DF, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x00E3, 0x00F5, 0x00D8, 0x00F8, 0x0153, 0x0152, 0x00C0, 0x00C3, 0x00D5, 0x00A8, 0x00B4, 0x2020, 0x00B6, 0x00A9, 0x00AE, 0x2122,
    0x0133, 0x0132, 0x05D0, 0x05D1, 0x05D2, 0x05D3, 0x05D4, 0x05D5, 0x05D6, 0x05D7, 0x05D8, 0x05D9, 0x05DB, 0x05DC, 0x05DE, 0x05E0,
    0x05E1, 0x05E2, 0x05E4, 0x05E6, 0x05E7, 0x05E8, 0x05E9, 0x05EA, 0x05DF, 0x05DA, 0x05DD, 0x05E3, 0x05E5, 0x00A7, 0x2227, 0x221E,
    0x03B1, 0x03B2, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x222E, 0x03C6, 0x2208, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x00B3, 0x00AF,
]

IBM853 = [  # IBM code page 853 (Latin 3); None = unassigned
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x0109, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x0108,
    0x00C9, 0x010B, 0x010A, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x0130, 0x00D6, 0x00DC, 0x011D, 0x00A3, 0x011C, 0x00D7, 0x0135,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x011E, 0x011F, 0x0124, 0x0125, None, 0x00BD, 0x0134, 0x015F, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, 0x015E, 0x2563, 0x2551, 0x2557, 0x255D, 0x017B, 0x017C, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x015C, 0x015D, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    None, None, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, None, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x0120, 0x0121, 0x00B5, 0x0126, 0x0127, 0x00DA, 0x00DB, 0x00D9, 0x016C, 0x016D, None, 0x00B4,
    0x00AD, None, 0x2113, 0x0149, 0x02D8, 0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x02D9, None, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
]

KAMENICKY_LOW = [  # Kamenicky (KEYBCS2) 0x80..0xAF; from 0xB0 on it equals code page 437
    0x010C, 0x00FC, 0x00E9, 0x010F, 0x00E4, 0x010E, 0x0164, 0x010D, 0x011B, 0x011A, 0x0139, 0x00CD, 0x013E, 0x013A, 0x00C4, 0x00C1,
    0x00C9, 0x017E, 0x017D, 0x00F4, 0x00F6, 0x00D3, 0x016F, 0x00DA, 0x00FD, 0x00D6, 0x00DC, 0x0160, 0x013D, 0x00DD, 0x0158, 0x0165,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x0148, 0x0147, 0x016E, 0x00D4, 0x0161, 0x0159, 0x0155, 0x0154, 0x00BC, 0x00A7, 0x00AB, 0x00BB,
]

# ---- Character sets: (name, source) in table order ----
# Sources: "python:<codec>", "iconv:<glibc name>", "table:<name>", or "rule:<utf-8|shift_jis>".
CHARSETS = [
    ("UTF-8", "rule:utf-8"),
    ("Shift-Jis", "rule:shift_jis"),
    ("Macintosh Roman-Croatian", "python:mac_croatian"),
    ("Macintosh Cyrillic", "python:mac_cyrillic"),
    ("Macintosh Greek extended for Macintosh", "python:mac_greek"),
    ("Macintosh Greek", "python:mac_greek"),
    ("Macintosh Roman-Icelandic and Faroese", "python:mac_iceland"),
    ("Macintosh Roman", "python:mac_roman"),
    ("Macintosh Roman-Romanian", "python:mac_romanian"),
    ("Macintosh Roman-Turkish", "python:mac_turkish"),
    ("Atari ST/TT Character Encoding", "table:atari_st"),
    ("Windows-1250 (EE)", "python:cp1250"),
    ("Windows-1251 (Cyrl)", "python:cp1251"),
    ("Windows-1252 (ANSI)", "python:cp1252"),
    ("Windows-1253 (Greek)", "python:cp1253"),
    ("Windows-1254 (Turk)", "python:cp1254"),
    ("Windows-1255 (Hebr)", "python:cp1255"),
    ("Windows-1256 (Arab)", "python:cp1256"),
    ("Windows-1257 (BaltRim)", "python:cp1257"),
    ("Windows-1258 (Viet)", "python:cp1258"),
    ("MS-DOS-437 (US)", "python:cp437"),
    ("MS-DOS-737 (Greek IBM PC)", "python:cp737"),
    ("MS-DOS-775 (BaltRim)", "python:cp775"),
    ("MS-DOS-850 (Multilingual Latin 1)", "python:cp850"),
    ("MS-DOS-851 (Greece) - obsolete", "iconv:IBM851"),
    ("MS-DOS-852 (Multilingual Latin 2)", "python:cp852"),
    ("MS-DOS-853 (Multilingual Latin 3)", "table:ibm853"),
    ("MS-DOS-855 (Russia)", "python:cp855"),
    ("MS-DOS-857 (Multilingual Latin 5)", "python:cp857"),
    ("MS-DOS-860 (Portugal)", "python:cp860"),
    ("MS-DOS-861 (Iceland)", "python:cp861"),
    ("MS-DOS-862 (Israel)", "python:cp862"),
    ("MS-DOS-863 (French Canadian)", "python:cp863"),
    ("MS-DOS-864 (Arabic)", "python:cp864"),
    ("MS-DOS-865 (Norway)", "python:cp865"),
    ("MS-DOS-866 (Russia)", "python:cp866"),
    ("MS-DOS-869 (Greece)", "python:cp869"),
    ("MS-DOS-874 (Thai)", "python:cp874"),
    ("MS-DOS-895 (Kamenicky CS)", "table:kamenicky"),
    ("HP Roman-8", "python:hp_roman8"),
    ("ISO 8859-1 Latin Alphabet No. 1", "python:iso8859_1"),
    ("ISO 8859-10 Latin Alphabet No. 6", "python:iso8859_10"),
    ("ISO 8859-13 Latin Alphabet No. 7 (Baltic Rim)", "python:iso8859_13"),
    ("ISO 8859-14 Latin Alphabet No. 8 (Celtic)", "python:iso8859_14"),
    ("ISO 8859-15 Latin Alphabet No. 9", "python:iso8859_15"),
    ("ISO 8859-2 Latin Alphabet No. 2", "python:iso8859_2"),
    ("ISO 8859-3 Latin Alphabet No. 3", "python:iso8859_3"),
    ("ISO 8859-4 Latin Alphabet No. 4", "python:iso8859_4"),
    ("ISO 8859-5 Latin/Cyrillic Alphabet", "python:iso8859_5"),
    ("ISO 8859-6 Latin/Arabic Alphabet", "python:iso8859_6"),
    ("ISO 8859-7 Latin/Greek Alphabet", "python:iso8859_7"),
    ("ISO 8859-8 Latin/Hebrew Alphabet", "python:iso8859_8"),
    ("ISO 8859-9 Latin Alphabet No. 5", "python:iso8859_9"),
    ("koi8-r (Russian U*IX encoding)", "python:koi8_r"),
]

# glibc names used to cross-check a Python-sourced set at test time, kept only
# when glibc agrees with Python on every byte 32..254.
GLIBC_NAMES = {
    "cp1250": "CP1250", "cp1251": "CP1251", "cp1252": "CP1252", "cp1253": "CP1253",
    "cp1254": "CP1254", "cp1255": "CP1255", "cp1256": "CP1256", "cp1257": "CP1257",
    "cp1258": "CP1258", "cp437": "CP437", "cp737": "CP737", "cp775": "CP775",
    "cp850": "CP850", "cp852": "CP852", "cp855": "CP855", "cp857": "CP857",
    "cp860": "CP860", "cp861": "CP861", "cp862": "CP862", "cp863": "CP863",
    "cp864": "CP864", "cp865": "CP865", "cp866": "CP866", "cp869": "CP869",
    "cp874": "CP874", "hp_roman8": "HP-ROMAN8", "mac_cyrillic": "MACCYRILLIC",
    "mac_roman": "MACINTOSH", "mac_iceland": "MAC-IS", "koi8_r": "KOI8-R",
    "iso8859_1": "ISO-8859-1", "iso8859_2": "ISO-8859-2", "iso8859_3": "ISO-8859-3",
    "iso8859_4": "ISO-8859-4", "iso8859_5": "ISO-8859-5", "iso8859_6": "ISO-8859-6",
    "iso8859_7": "ISO-8859-7", "iso8859_8": "ISO-8859-8", "iso8859_9": "ISO-8859-9",
    "iso8859_10": "ISO-8859-10", "iso8859_13": "ISO-8859-13",
    "iso8859_14": "ISO-8859-14", "iso8859_15": "ISO-8859-15",
}

# Departures that belong to the sets: {set: {byte: value or UNDEFINED}}.
def Departures():
    d = {i: {} for i in range(len(CHARSETS))}
    for s in (2, 3, 6, 7, 8, 9):  # Apple's older Macintosh tables
        d[s][0xA5] = 0x2219
        d[s][0xC9] = 0x22EF
    d[2][0xB4] = 0x0394
    for s in (3, 6, 7, 8, 9):
        d[s][0xC6] = 0x0394
    for s in (2, 6, 7, 8, 9):
        d[s][0xF6] = 0x0302
        d[s][0xF7] = 0x0303
    for s in (2, 6, 7, 8):
        d[s][0xDB] = 0x00A4
    d[2][0xD8] = UNDEFINED
    for s in (6, 7, 8, 9):
        d[s][0xF0] = UNDEFINED
    d[9][0xF5] = UNDEFINED
    d[3][0xA2] = 0x00A2
    d[3][0xB6] = 0x2202
    d[8].update({0xAF: 0x015E, 0xBF: 0x015F, 0xDE: 0x0162, 0xDF: 0x0163})
    d[11].update({0xBC: 0x0178, 0xBE: 0x013D})
    d[18][0xDA] = 0x0154
    d[19].update({0xCC: 0x0340, 0xEC: 0x0341})
    d[25][0xAA] = UNDEFINED
    d[39].update({0xA9: 0x0300, 0xAA: 0x0302, 0xAC: 0x0303, 0xF6: 0x00AD})
    d[50].update({0xA4: UNDEFINED, 0xA5: UNDEFINED, 0xAA: UNDEFINED})
    return d


_libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
_libc.iconv_open.restype = ctypes.c_void_p
_libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
_libc.iconv.restype = ctypes.c_size_t
_libc.iconv.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
_libc.iconv_close.argtypes = [ctypes.c_void_p]


def IconvRange(name):
    """glibc iconv's UTF-16 value of each byte 32..254 (None where it has none)."""
    cd = _libc.iconv_open(b"UTF-16LE", name.encode())
    if cd is None or cd == ctypes.c_void_p(-1).value:
        raise SystemExit("glibc iconv has no " + name)
    failed = ctypes.c_size_t(-1).value
    values = []
    for byte in range(32, 255):
        inbuf = ctypes.create_string_buffer(bytes([byte]), 1)
        outbuf = ctypes.create_string_buffer(8)
        inp = ctypes.c_char_p(ctypes.addressof(inbuf))
        outp = ctypes.c_char_p(ctypes.addressof(outbuf))
        inleft = ctypes.c_size_t(1)
        outleft = ctypes.c_size_t(8)
        _libc.iconv(cd, None, None, None, None)
        r = _libc.iconv(cd, ctypes.byref(inp), ctypes.byref(inleft), ctypes.byref(outp), ctypes.byref(outleft))
        if r != failed:  # stateful converters (CP1255) hold a letter until flushed
            r = _libc.iconv(cd, None, None, ctypes.byref(outp), ctypes.byref(outleft))
        produced = 8 - outleft.value
        values.append(int.from_bytes(outbuf.raw[:2], "little") if r != failed and produced == 2 else UNDEFINED)
    _libc.iconv_close(cd)
    return values


def PythonByte(codec, byte):
    try:
        text = bytes([byte]).decode(codec)
    except UnicodeDecodeError:
        return UNDEFINED
    return ord(text) if len(text) == 1 else UNDEFINED


def RawValues(source):
    """Value of each byte 32..254 as the source gives it, before any rule of ours."""
    kind, name = source.split(":")
    if kind == "python":
        return [PythonByte(name, b) for b in range(32, 255)]
    if kind == "iconv":
        return IconvRange(name)
    if kind == "rule":
        return [ord(bytes([b]).decode(name, "replace")[0]) for b in range(32, 255)]
    upper = {"atari_st": ATARI_ST, "ibm853": IBM853,
             "kamenicky": KAMENICKY_LOW + [PythonByte("cp437", b) for b in range(0xB0, 0x100)]}[name]
    return [b if b < 0x80 else upper[b - 0x80] for b in range(32, 255)]


def TableValues(index, raw, departures):
    """The stored values: undefined for 0x7F, for C1 controls and where the codec has none."""
    if CHARSETS[index][1].startswith("rule:"):
        return [UNDEFINED] * 223  # converted by their own rules
    values = []
    for b in range(32, 255):
        v = raw[b - 32]
        if b == 0x7F or (v is not None and 0x80 <= v <= 0x9F):
            v = UNDEFINED
        if b in departures:
            v = departures[b]
        values.append(v)
    return values

# ---- Code-page tables of the three byte encodings ----

def CodePage(codec, first):
    out = []
    for b in range(first, 0x100):
        v = PythonByte(codec, b)
        out.append(0xFFFD if v is None or b == 0x7F else v)
    return out

# ---- Shift-JIS, with the extensions of the Mac OS Japanese encoding ----

def JisIndexToSjis(s):
    row, col = divmod(s, 94)
    row += 0x21
    lead = (row + 1) // 2 + (0x70 if row <= 0x5E else 0xB0)
    if row & 1:
        trail = col + 0x40
        if trail >= 0x7F:
            trail += 1
    else:
        trail = col + 0x9F
    return lead * 256 + trail

# Mac OS Japanese rows 0x85..0x88 and 0xEB..0xED, by JIS index (row-0x21)*94+col.
MAC_RUNS = [(0x02F0, 0x0303, 0x2460), (0x030E, 0x0321, 0x2474), (0x032C, 0x0334, 0x2776),
            (0x0341, 0x0349, 0x2488), (0x034E, 0x0359, 0x2160), (0x0362, 0x036D, 0x2170),
            (0x038A, 0x03A3, 0x249C)]
MAC_SEQUENCES = [0x0340, 0x035A, 0x035B, 0x035C, 0x036E, 0x036F, 0x0370]  # several characters each
MAC_MAPS = [
    (0x03AC, [0x339C, 0x339F, 0x339D, 0x33A0, 0x33A4, 0xFF4D, 0x33A1, 0x33A5, 0x339E, 0x33A2, 0x338E, 0xFF47,
              0x338F, 0x33C4, 0x3396, 0x3397, 0x2113, 0x3398, 0x33B3, 0x33B2, 0x33B1, 0x33B0, 0x2109, 0x33D4,
              0x33CB, 0x3390, 0x3385, 0x3386, 0x3387, -1]),
    (0x0406, [0x2116, 0x33CD, 0x2121, -1, 0x2664, 0x2667, 0x2661, 0x2662, 0x2660, 0x2663, 0x2665, 0x2666,
              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3020, 0x260E, 0x3004]),
    (0x0432, [0x261E, 0x261C, 0x261D, 0x261F, 0x21C6, 0x21C4, 0x21C5, -1, 0x21E8, 0x21E6, 0x21E7, 0x21E9,
              -1, -1, -1, -1]),
    (0x0468, [0x3230, 0x322A, 0x322B, 0x322C, 0x322D, 0x322E, 0x322F, 0x3240, 0x3237, 0x3242, 0x3243, 0x3239,
              0x323A, 0x3231, 0x323E, 0x3234, 0x3232, 0x323B, 0x3236, 0x3233, 0x3235, 0x323C, 0x323D, 0x323F,
              0x3238]),
    (0x04B8, [-1, -1, 0x32A4, 0x32A5, 0x32A6, 0x32A7, 0x32A8, 0x32A9, 0x3296, 0x329D, 0x3298, 0x329E,
              -1, 0x3299, 0x3349, 0x3322, 0x334D, 0x3314, 0x3316, 0x3305, 0x3333, 0x334E, 0x3303, 0x3336,
              0x3318, 0x3315, 0x3327, 0x3351, 0x334A, 0x3339, 0x3357, 0x330D, 0x3342, 0x3323, 0x3326, 0x333B,
              0x332B, 0, 0, 0, 0, 0, 0, 0, 0x3300, 0x331E, 0x332A, 0x3331, 0x3347]),
    (0x050C, [0x337E, 0x337D, 0x337C, 0x337B] + [0] * 17 + [0x337F, -1, -1, 0x222E, 0x221F, 0x22BF] + [0] * 17 +
             [0x301D, 0x301F] + [0] * 18 + [0x3094, 0, 0x30F7, 0x30F8, 0x30F9, 0x30FA]),
]
# Vertical forms: these positions exist; only those with a presentation form from
# U+FE30 keep a character.
MAC_VERTICAL = [
    (0x1ED9, [1, 1] + [0] * 13 + [1, 0xFE33] + [0] * 9 + [1, 0xFE31, 1, 0, 0, 1, 1, 1, 1, 0xFE30, 0, 0, 0, 0,
              0xFE35, 0xFE36, 0xFE39, 0xFE3A, 1, 1, 0xFE37, 0xFE38, 0xFE3F, 0xFE40, 0xFE3D, 0xFE3E,
              0xFE41, 0xFE42, 0xFE43, 0xFE44, 0xFE3B, 0xFE3C, 0, 0, 0, 0, 0, 1]),
]
# Small kana and the like of row 0xEC/0xED in vertical form: positions only.
MAC_VERTICAL_KANA = [0x1FF2, 0x1FF4, 0x1FF6, 0x1FF8, 0x1FFA, 0x2014, 0x2034, 0x2036, 0x2038, 0x203F,
                     0x2050, 0x2052, 0x2054, 0x2056, 0x2058, 0x2072, 0x2092, 0x2094, 0x2096, 0x209D,
                     0x20A4, 0x20A5]


def ShiftJisPairs():
    pairs = {}
    for b in range(0x20, 0x7F):
        pairs[b] = b
    pairs[0x5C] = 0x00A5
    pairs[0x80] = 0x005C
    pairs[0xA0] = 0x00A0
    for b in range(0xA1, 0xE0):
        pairs[b] = ord(bytes([b]).decode("shift_jis"))
    pairs[0xFD] = 0x00A9
    pairs[0xFE] = 0x2122
    pairs[0xFF] = 0xFFFD
    for lead in list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD)):
        for trail in range(0x40, 0xFD):
            try:
                text = bytes([lead, trail]).decode("shift_jis")
            except UnicodeDecodeError:
                continue
            if len(text) == 1:
                pairs[lead * 256 + trail] = ord(text)
    pairs[0x815C] = 0x2014
    extension = {}
    for first, last, base in MAC_RUNS:
        for s in range(first, last + 1):
            extension[s] = base + s - first
    for s in MAC_SEQUENCES:
        extension[s] = 0xFFFD
    for first, values in MAC_MAPS:
        for i, v in enumerate(values):
            if v:
                extension[first + i] = 0xFFFD if v < 0 else v
    for first, values in MAC_VERTICAL:
        for i, v in enumerate(values):
            if v:
                extension[first + i] = v if v >= 0xFE30 else 0xFFFD
    for s in MAC_VERTICAL_KANA:
        extension[s] = 0xFFFD
    for s, v in extension.items():
        code = JisIndexToSjis(s)
        assert code not in pairs, hex(code)
        pairs[code] = v
    return sorted(pairs.items())

# ---- HTML entities, in table order ----

HTML_ENTITIES = """quot 34, amp 38, apos 39, lt 60, gt 62, nbsp 160, Agrave 192, agrave 224, Aacute 193,
aacute 225, Acirc 194, acirc 226, Atilde 195, atilde 227, Auml 196, auml 228, Aring 197, aring 229,
AElig 198, aelig 230, Ccedil 199, ccedil 231, ETH 208, eth 240, Egrave 200, egrave 232, Eacute 201,
eacute 233, Ecirc 202, ecirc 234, Euml 203, euml 235, Igrave 204, igrave 236, Iacute 205, iacute 237,
Icirc 206, icirc 238, Iuml 207, iuml 239, micro 181, Ntilde 209, ntilde 241, Ograve 210, ograve 242,
Oacute 211, oacute 243, Ocirc 212, ocirc 244, Otilde 213, otilde 245, Ouml 214, ouml 246, Oslash 216,
oslash 248, szlig 223, THORN 222, thorn 254, Ugrave 217, ugrave 249, Uacute 218, uacute 250, Ucirc 219,
ucirc 251, Uuml 220, uuml 252, Yacute 221, yacute 253, yuml 255, uml 168, macr 175, acute 180, cedil 184,
iexcl 161, iquest 191, middot 183, brvbar 166, laquo 171, raquo 187, para 182, sect 167, copy 169,
reg 174, sup1 185, sup2 178, sup3 179, shy 173, times 215, divide 247, frac14 188, frac12 189,
frac34 190, ordf 170, ordm 186, not 172, deg 176, plusmn 177, curren 164, cent 162, pound 163, yen 165,
Delta 916, fnof 402, Omega 937, OElig 338, oelig 339, Scaron 352, scaron 353, Yuml 376, inodot 305,
circ 710, caron 711, breve 728, dot 729, ring 730, ogon 731, tilde 732, dblac 733, ndash 8211,
mdash 8212, dagger 8224, Dagger 8225, bull 8226, hellip 8230, lsquo 8216, rsquo 8217, lsquor 8218,
ldquo 8220, rdquo 8221, ldquor 8222, lsaquo 8249, rsaquo 8250, euro 8364, trade 8482, radic 8730,
infin 8734, int 8747, part 8706, ap 8773, ne 8800, le 8804, ge 8805, sum 931, permil 8240, prod 8719,
pi 960, loz 9674"""


def HtmlEntities():
    out = []
    for item in HTML_ENTITIES.replace("\n", " ").split(","):
        name, value = item.split()
        assert len(name) <= 7
        out.append((name, int(value)))
    return out

# ---- Case pairs: simple upper-case mappings as they stood before Unicode 5.0 ----

CASE_BLOCKS = [(0x0000, 0x05FF), (0x1E00, 0x1FFF), (0x2100, 0x24FF), (0x2C00, 0x2DFF), (0xFF00, 0xFFFF)]
TITLE_CASE = [(0x01C4, 0x01C5), (0x01C7, 0x01C8), (0x01CA, 0x01CB), (0x01F1, 0x01F2)]


def Ages():
    ages = {}
    for line in open(DERIVED_AGE, encoding="utf-8"):
        line = line.split("#")[0].strip()
        if not line:
            continue
        span, age = [x.strip() for x in line.split(";")]
        lo, _, hi = span.partition("..")
        for c in range(int(lo, 16), int(hi or lo, 16) + 1):
            ages[c] = tuple(int(x) for x in age.split("."))
    return ages


def CaseData():
    ages = Ages()
    upper, lower = {}, {}
    for line in open(UNICODE_DATA, encoding="utf-8"):
        f = line.split(";")
        c = int(f[0], 16)
        if c > 0xFFFF or not any(lo <= c <= hi for lo, hi in CASE_BLOCKS):
            continue
        old = lambda x: ages.get(x, (99,)) < (5, 0)
        if f[12] and old(c) and old(int(f[12], 16)):
            upper[c] = int(f[12], 16)
        if f[13] and old(c) and old(int(f[13], 16)):
            lower[c] = int(f[13], 16)
    pairs = {c: u for c, u in upper.items()}
    for first, title in TITLE_CASE:
        for c in (first, first + 1, first + 2):
            pairs[c] = title
    pairs[0x0294] = 0x0241  # Unicode 4.1's pairing of the glottal stop
    lower[0x0241] = 0x0294
    table = sorted(pairs.items())
    # Where the first pair with a given upper is not that letter's own lower
    # case, though its own lower case pairs with it too (U+0399 would give
    # U+0345, U+03A3 the final sigma, U+01C5 the capital U+01C4), lower-casing
    # takes its own. A letter that no pair names as upper (U+212A Kelvin,
    # U+0130) stays as it is.
    exceptions = []
    for u in sorted(set(v for _, v in table)):
        partners = [lo for lo, up in table if up == u]
        want = lower.get(u)
        if want is not None and want in partners and want != partners[0]:
            exceptions.append((u, want))
    return table, exceptions

# ---- Output ----

def Hex(v):
    return "0x%04X" % v


def Signed(v):
    if v is None:
        return "-1"
    return str(v - 0x10000) if v >= 0x8000 else Hex(v)


def Rows(items, per_line, indent="    "):
    lines = []
    for i in range(0, len(items), per_line):
        lines.append(indent + ", ".join(items[i:i + per_line]) + ",")
    return "\n".join(lines)


def DepartureLines(departures):
    out = []
    for index, changes in departures.items():
        if not changes:
            continue
        items = ", ".join("%02X=%s" % (b, "undefined" if v is None else "U+%04X" % v)
                          for b, v in sorted(changes.items()))
        out.append("//   set %d (%s): %s" % (index, CHARSETS[index][0], items))
    return "\n".join(out)


def GenerateTables():
    departures = Departures()
    raws = [RawValues(source) for _, source in CHARSETS]
    sets = [TableValues(i, raws[i], departures[i]) for i in range(len(CHARSETS))]
    sjis = ShiftJisPairs()
    entities = HtmlEntities()
    cases, lower_exceptions = CaseData()
    assert len(sjis) == 7355, len(sjis)
    assert len(entities) == 147, len(entities)
    assert len(cases) == 866, len(cases)

    cp437 = CodePage("cp437", 0x80)
    mac_roman = CodePage("mac_roman", 0x80)
    win1252 = CodePage("cp1252", 0x7F)

    out = []
    out.append("""// GENERATED by tools/gen_charset_tables.py: do not edit; run the script instead.
//
// Sources: Python %s codecs (published vendor mappings), glibc iconv (IBM851),
// Unicode's ATARIST.TXT, IBM code page 853, Kamenicky (KEYBCS2), Debian's
// unicode-data (case pairs, limited to characters older than Unicode 5.0).
//
// Departures from those references, by design:
// - Every character set: 0x7F is undefined, and so are bytes whose reference
//   value is a C1 control (U+0080..U+009F: the ISO 8859 sets, HP Roman-8).
//   Values are signed: every value from 0x8000 up (the Mac ligatures U+FB01 and
//   U+FB02, U+F8FF, the Arabic presentation forms of MS-DOS-864) reads as
//   undefined too.
// - The sets' own departures (older Macintosh tables and the like):
%s
// - Sets 0 (UTF-8) and 1 (Shift-Jis) hold no values; their own rules convert them.
// - Code-page tables: byte 0x7F and the unassigned bytes of Windows-1252 are
//   U+FFFD; Mac Roman is Apple's current form (0xDB U+20AC, 0xF0 U+F8FF).
// - Shift-JIS: JIS X 0208 as Python's shift_jis has it, with 0x815C as U+2014,
//   the one-byte codes of the Mac OS Japanese encoding (0x5C U+00A5, 0x80 U+005C,
//   0xA0 U+00A0, 0xFD U+00A9, 0xFE U+2122, 0xFF U+FFFD), its rows 0x85..0x88
//   (U+FFFD where it gives a sequence of several characters) and its vertical
//   forms in rows 0xEB..0xED (U+FE30.. where one exists, else U+FFFD).
// - Case pairs: the title-case digraphs map to their title-case letter, and
//   (U+0294, U+0241) is kept from Unicode 4.1.
#include "foundation/text/charset_tables.h"

// clang-format off
""" % (".".join(map(str, sys.version_info[:2])), DepartureLines(departures)))

    out.append("const uint16_t kCp437Table[128] = {\n%s\n};\n" % Rows([Hex(v) for v in cp437], 12))
    out.append("const uint16_t kMacRomanTable[128] = {\n%s\n};\n" % Rows([Hex(v) for v in mac_roman], 12))
    out.append("// From 0x7F: the reverse search starts there, so U+FFFD encodes as 0x7F.\n"
               "const uint16_t kWindows1252Table[129] = {\n%s\n};\n" % Rows([Hex(v) for v in win1252], 12))

    out.append("const CharsetEntry CharsetTable[kCharsetCount] = {")
    for i, (name, _) in enumerate(CHARSETS):
        if CHARSETS[i][1].startswith("rule:"):
            out.append('    {"%s", {}},  // converted by its own rule' % name)
            continue
        out.append('    {"%s", {' % name)
        out.append(Rows([Signed(v) for v in sets[i]], 16, "        "))
        out.append("    }},")
    out.append("};\n")

    out.append("const ShiftJisPair ShiftJisPairTable[kShiftJisPairCount + 1] = {")
    out.append(Rows(["{%s, %s}" % (Hex(c), Hex(u)) for c, u in sjis] + ["{0xFFFF, 0xFFFF}"], 8))
    out.append("};\n")

    out.append("const HtmlEntity HtmlEntityTable[kHtmlEntityCount + 1] = {")
    out.append(Rows(['{%d, "%s"}' % (v, n) for n, v in entities] + ['{0, ""}'], 8))
    out.append("};\n")

    out.append("const UnicodeCasePair UnicodeCasePairs[kUnicodeCasePairCount + 1] = {")
    out.append(Rows(["{%s, %s}" % (Hex(lo), Hex(up)) for lo, up in cases] + ["{0, 0}"], 8))
    out.append("};\n")

    out.append("const UnicodeCasePair kLowerCaseExceptions[kLowerCaseExceptionCount] = {  // {upper, lower}")
    out.append(Rows(["{%s, %s}" % (Hex(u), Hex(lo)) for u, lo in lower_exceptions], 8))
    out.append("};")
    out.append("// clang-format on\n")
    tables = "\n".join(out)

    ref = ["# GENERATED by tools/gen_charset_tables.py: the value of each byte 32..254 of",
           "# each character set as its reference gives it (before any departure; ---- = none).",
           "# Columns: set index, reference, glibc name that agrees with it (or -), 223 values."]
    for i, (name, source) in enumerate(CHARSETS):
        glibc = "-"
        kind, codec = source.split(":")
        if kind == "python" and codec in GLIBC_NAMES and IconvRange(GLIBC_NAMES[codec]) == raws[i]:
            glibc = GLIBC_NAMES[codec]
        if kind == "iconv":
            glibc = codec
        ref.append("%d %s %s %s" % (i, source, glibc,
                                    " ".join("----" if v is None else "%04X" % v for v in raws[i])))
    return tables, "\n".join(ref) + "\n", len(lower_exceptions)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    tables, reference, exceptions = GenerateTables()
    # The counts are constants of src/foundation/text/charset_tables.h.
    assert exceptions == 7, exceptions
    outputs = {
        os.path.join(ROOT, "src/foundation/text/charset_tables.cpp"): tables,
        os.path.join(ROOT, "tests/foundation/fixtures/charset_reference.txt"): reference,
    }
    stale = []
    for path, text in outputs.items():
        old = open(path, encoding="utf-8").read() if os.path.exists(path) else None
        if old != text:
            stale.append(path)
            if not args.check:
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
    if args.check and stale:
        print("out of date: " + ", ".join(stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
