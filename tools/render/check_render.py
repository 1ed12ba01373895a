#!/usr/bin/env python3
"""Checks a WAV that cavelo-render wrote: a RIFF header that describes its
data, 16-bit stereo at the given rate, the plain 16-byte PCM format chunk up
to 44100 Hz (so Python's wave module opens it) and the extensible one above,
and sound (not only silence)."""
import struct
import sys
import wave


def chunks(data):
    at = 12
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack('<I', data[at + 4:at + 8])[0]
        yield tag, at + 8, size
        at += 8 + size + (size & 1)


def main(path, rate):
    data = open(path, 'rb').read()
    if data[:4] != b'RIFF' or data[8:12] != b'WAVE':
        print('not a WAV file')
        return 1
    if struct.unpack('<I', data[4:8])[0] != len(data) - 8:
        print('RIFF size', struct.unpack('<I', data[4:8])[0], 'for', len(data) - 8)
        return 1
    found = {tag: (at, size) for tag, at, size in chunks(data)}
    if b'fmt ' not in found or b'data' not in found:
        print('chunks', list(found))
        return 1
    at, fmt_size = found[b'fmt ']
    tag, channels, hz = struct.unpack('<HHI', data[at:at + 8])
    bits = struct.unpack('<H', data[at + 14:at + 16])[0]
    plain = int(rate) <= 44100
    if (tag, fmt_size) != ((1, 16) if plain else (0xFFFE, 40)):
        print('format tag', tag, 'size', fmt_size, 'at', rate, 'Hz')
        return 1
    at, size = found[b'data']
    if (channels, hz, bits) != (2, int(rate), 16) or size != len(data) - at:
        print('format', channels, hz, bits, 'size', size, len(data) - at)
        return 1
    if plain:
        with wave.open(path, 'rb') as w:
            if w.getnframes() != size // 4:
                print('wave module frames', w.getnframes())
                return 1
    samples = struct.unpack('<%dh' % (size // 2), data[at:at + size // 2 * 2])
    peak = max(abs(s) for s in samples)
    print('seconds %.2f peak %d' % (size / (4 * hz), peak))
    return 0 if peak > 1000 else 1


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2]))
