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


def _read_var(data, at):
    n = 0
    for _ in range(4):
        if at >= len(data):
            raise ValueError('a delta time runs past its track')
        b = data[at]
        at += 1
        n = (n << 7) | (b & 0x7F)
        if not b & 0x80:
            return n, at
    raise ValueError('a delta time longer than four bytes')


def cut_midi(source, path, beats):
    """Writes the first BEATS beats of the MIDI file SOURCE to PATH: each
    track keeps its events up to there and ends with notes-off on the
    channels it used. ValueError for a file this cannot read."""
    with open(source, 'rb') as f:
        data = f.read()
    try:
        tracks = _cut_tracks(data, beats)
    except IndexError:
        raise ValueError('a track ends inside an event') from None
    with open(path, 'wb') as f:
        f.write(tracks)


def _cut_tracks(data, beats):
    if data[:4] != b'MThd' or len(data) < 14:
        raise ValueError('not a MIDI file')
    header_length = struct.unpack('>I', data[4:8])[0]
    _, count, division = struct.unpack('>HHH', data[8:14])
    if division & 0x8000:
        raise ValueError('time code divisions are not cut here')
    limit = beats * division
    at = 8 + header_length
    tracks = []
    for _ in range(count):
        if data[at:at + 4] != b'MTrk':
            raise ValueError('a track is missing')
        length = struct.unpack('>I', data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + length]
        at += 8 + length
        out, i, now, status, channels = [], 0, 0, 0, set()
        while i < len(body):
            delta, i = _read_var(body, i)
            start = i
            if body[i] & 0x80:
                status = body[i]
                i += 1
            elif status == 0:
                raise ValueError('running status before any status')
            if status == 0xFF:
                kind = body[i]
                n, i = _read_var(body, i + 1)
                i += n
                if kind == 0x2F:
                    break
            elif status in (0xF0, 0xF7):
                n, i = _read_var(body, i)
                i += n
            else:
                i += 1 if status & 0xF0 in (0xC0, 0xD0) else 2
                channels.add(status & 0x0F)
            if i > len(body):
                raise ValueError('a track ends inside an event')
            if now + delta > limit:
                break
            now += delta
            # Each event written with its own status byte.
            event = body[start:i] if body[start] & 0x80 else bytes([status]) + body[start:i]
            out.append(_var(delta) + event)
        ends = [b'\x00' + bytes([0xB0 | c, 123, 0]) for c in sorted(channels)]
        tracks.append(_track([_var(max(0, limit - now)) + b'\xff\x01\x00'] if not out else out + ends))
    return b'MThd' + struct.pack('>IHHH', 6, 1 if count > 1 else 0, count, division) + b''.join(tracks)


def write_midi_parts(path, parts, beats, beats_per_minute=240, division=480):
    """parts: (name, pitch) pairs, each a track of its own on its own
    channel, holding one note forte for `beats`."""
    tempo = 60000000 // beats_per_minute
    conductor = _track([b'\x00\xff\x51\x03' + tempo.to_bytes(3, 'big'), b'\x00\xff\x58\x04\x04\x02\x18\x08'])
    tracks = b''
    for channel, (name, pitch) in enumerate(parts):
        label = name.encode('ascii')
        events = [b'\x00\xff\x03' + _var(len(label)) + label, b'\x00' + bytes([0xC0 | channel, 0]),
                  b'\x00' + bytes([0x90 | channel, pitch, 100]),
                  _var(int(beats * division)) + bytes([0x80 | channel, pitch, 0])]
        tracks += _track(events)
    data = b'MThd' + struct.pack('>IHHH', 6, 1, 1 + len(parts), division) + conductor + tracks
    with open(path, 'wb') as f:
        f.write(data)
