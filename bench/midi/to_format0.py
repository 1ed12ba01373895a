#!/usr/bin/env python3
"""Writes a format 0 copy of a format 1 MIDI file: every track's events in
one track, in time order (events of one time in track order), through
Debian's midicsv and csvmidi. The peer comparison then has real General
MIDI files in both formats (planetblupi-music-midi ships format 1 only).

    to_format0.py IN.mid OUT.mid
"""
import subprocess
import sys


def main(source, target):
    rows = subprocess.run(['midicsv', source], capture_output=True, text=True, errors='replace',
                          check=True).stdout.splitlines()
    header, events, end = None, [], 0
    for order, line in enumerate(rows):
        fields = [f.strip() for f in line.split(',', 3)]
        if len(fields) < 3:
            continue
        track, tick, kind = int(fields[0]), int(fields[1]), fields[2]
        rest = fields[3] if len(fields) > 3 else None
        if kind == 'Header':
            division = rest.split(',')[-1].strip()
            header = f'0, 0, Header, 0, 1, {division}'
        elif kind == 'End_track':
            end = max(end, tick)
        elif kind not in ('Start_track', 'End_of_file'):
            events.append((tick, track, order, kind, rest))
    if header is None:
        sys.exit(f'{source}: no header')
    events.sort(key=lambda e: (e[0], e[1], e[2]))
    out = [header, '1, 0, Start_track']
    for tick, _, _, kind, rest in events:
        out.append(f'1, {tick}, {kind}' + (f', {rest}' if rest is not None else ''))
    out += [f'1, {end}, End_track', '0, 0, End_of_file']
    subprocess.run(['csvmidi', '-', target], input='\n'.join(out) + '\n', text=True, check=True)


if __name__ == '__main__':
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
