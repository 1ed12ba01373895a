#!/usr/bin/env python3
"""Checks a WAV that cavelo-render wrote: a RIFF header that describes its
data, 16-bit stereo at the given rate, and sound (not only silence)."""
import struct
import sys


def main(path, rate):
    data = open(path, 'rb').read()
    if data[:4] != b'RIFF' or data[8:12] != b'WAVE' or data[60:64] != b'data':
        print('not a WAV file this tool writes')
        return 1
    channels, hz = struct.unpack('<HI', data[22:28])
    bits = struct.unpack('<H', data[34:36])[0]
    size = struct.unpack('<I', data[64:68])[0]
    if (channels, hz, bits) != (2, int(rate), 16) or size != len(data) - 68:
        print('format', channels, hz, bits, 'size', size, len(data) - 68)
        return 1
    samples = struct.unpack('<%dh' % (size // 2), data[68:68 + size // 2 * 2])
    peak = max(abs(s) for s in samples)
    print('seconds %.2f peak %d' % (size / (4 * hz), peak))
    return 0 if peak > 1000 else 1


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2]))
