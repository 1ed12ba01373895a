"""Writes small type-1 MIDI files for the player's end-to-end test: a tempo
track and one piano track of short notes."""
import struct


def _var(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, (n & 0x7F) | 0x80)
        n >>= 7
    return bytes(out)


def _track(events):
    body = b''.join(events) + b'\x00\xff\x2f\x00'
    return b'MTrk' + struct.pack('>I', len(body)) + body


def write_midi(path, notes, beats_per_minute=240, division=480):
    """notes: (pitch, beats) pairs, played one after another, forte."""
    tempo = 60000000 // beats_per_minute
    conductor = _track([b'\x00\xff\x51\x03' + tempo.to_bytes(3, 'big'), b'\x00\xff\x58\x04\x04\x02\x18\x08'])
    events = [b'\x00\xc0\x00']
    for pitch, beats in notes:
        events.append(b'\x00' + bytes([0x90, pitch, 100]))
        events.append(_var(int(beats * division)) + bytes([0x80, pitch, 0]))
    data = b'MThd' + struct.pack('>IHHH', 6, 1, 2, division) + conductor + _track(events)
    with open(path, 'wb') as f:
        f.write(data)
