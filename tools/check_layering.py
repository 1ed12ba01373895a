#!/usr/bin/env python3
"""Checks the include rules the compiler cannot see.

1. A file of src/<a>/ includes "<b>/..." only when b is a, or b lies below a
   in the layering table that CMake writes (a's dependencies, transitively).
2. Only src/platform/ includes the headers of SDL2, cairo, FreeType, HarfBuzz,
   fontconfig, GTK, GLib, espeak-ng or libmpg123.
3. The POSIX file-system headers (<unistd.h>, <dirent.h>, <fcntl.h>,
   <sys/stat.h>, <sys/statvfs.h>, <sys/file.h>) appear only in src/platform/,
   src/foundation/files/ and src/foundation/resources/, so every file-system
   call of the layers lives in those groups; and in src/launcher/, which
   links no library of ours.
4. Inside one library no chain of includes returns to its start. A header and
   the source file of the same name count as one unit, so a.cpp including b.h
   while b.cpp includes a.h is a cycle. The libraries whose cycles are not cut
   yet are listed in CYCLES_LEFT with the number of units their cycles hold:
   that number may fall, never grow, and any other library has none.
5. An include "<b>/..." names a file under src/: one written for a file that
   moved into a group folder is refused with the file's place now.
6. Inside the player, the floors of PLAYER_FLOORS go one way down: a file
   includes only headers of its own floor or of a floor below it. A lower
   floor that must reach up calls through an installed table. The climbs
   not cut yet are listed in FLOOR_CLIMBS_LEFT (including unit, included
   unit): the list may shrink, never grow.
"""
import re
import sys
from collections import deque
from pathlib import Path

PLATFORM_ONLY = re.compile(r'#\s*include\s*[<"](SDL2?/|SDL\.h|cairo|ft2build|freetype|harfbuzz|hb\.h|hb-|fontconfig|gtk/|gdk/|gdk-pixbuf|glib|espeak|mpg123)')
POSIX_FILES = re.compile(r'#\s*include\s*<(unistd\.h|dirent\.h|fcntl\.h|sys/stat\.h|sys/statvfs\.h|sys/file\.h)>')
POSIX_FILES_ALLOWED = ('platform', 'foundation/files', 'foundation/resources', 'launcher')
LOCAL = re.compile(r'#\s*include\s*"(([a-z_]+)/[^"]*)"')
QUOTED = re.compile(r'#\s*include\s*"([^"]+)"')
SOURCES = ('.h', '.cpp', '.c', '.hpp')

# Units caught in include cycles, per library, until they are cut.
CYCLES_LEFT = {
    'engraving': 18, 'graphics': 23, 'import': 2, 'notation': 10, 'pictures': 2,
    'playback': 15, 'score': 36, 'synth': 9, 'text': 6,
}

# The player's floors, top first. A unit lies on the floor of the longest
# prefix it starts with: the root's own files are the ground floor, below
# the settings, except the program body at the top.
PLAYER_FLOORS = (
    ('start-up', ('player/player_startup',)),
    ('window', ('player/window/',)),
    ('view', ('player/view/',)),
    ('instance', ('player/instance/',)),
    ('printing', ('player/printing/',)),
    ('playlist', ('player/playlist/',)),
    ('settings', ('player/settings/',)),
    ('ground', ('player/',)),
)
# Every climb of the player is cut; a new one is cut, not listed here.
FLOOR_CLIMBS_LEFT = set()


def include_units(src_dir, library):
    """{unit: {included unit: (path, line number)}} for the library's own includes.

    A unit is a path below src_dir without its suffix ("foundation/files/files").
    """
    graph = {}
    root = Path(src_dir)
    for path in sorted((root / library).rglob('*')):
        if path.suffix not in SOURCES:
            continue
        unit = path.relative_to(root).with_suffix('').as_posix()
        edges = graph.setdefault(unit, {})
        for number, line in enumerate(path.read_text(errors='replace').splitlines(), 1):
            m = QUOTED.search(line)
            if not m or not m.group(1).startswith(library + '/'):
                continue
            target = m.group(1).rsplit('.', 1)[0]
            if target != unit:
                edges.setdefault(target, (path, number))
    return graph


def strong_components(graph):
    """The groups of more than one unit that reach each other (Tarjan, no recursion)."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph.get(start, {}))))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            unit, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph.get(child, {})))))
                    advanced = True
                    break
                if child in on_stack:
                    low[unit] = min(low[unit], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[unit])
            if low[unit] == index[unit]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == unit:
                        break
                if len(group) > 1:
                    groups.append(sorted(group))
    return groups


def shortest_cycle(graph, group):
    """Units from the group's first unit back to it, along include lines."""
    members = set(group)
    start = group[0]
    came_from = {}
    queue = deque([start])
    while queue:
        unit = queue.popleft()
        for child in sorted(graph.get(unit, {})):
            if child not in members:
                continue
            if child == start:
                chain = [unit]
                while chain[-1] != start:
                    chain.append(came_from[chain[-1]])
                return [start] + chain[::-1][1:] + [start]
            if child not in came_from:
                came_from[child] = unit
                queue.append(child)
    return [start]


def cycle_problems(src_dir, libraries, cycles_left):
    problems = []
    for library in sorted(libraries):
        if not (Path(src_dir) / library).is_dir():
            continue
        graph = include_units(src_dir, library)
        groups = strong_components(graph)
        caught = sum(len(g) for g in groups)
        allowed = cycles_left.get(library, 0)
        if caught <= allowed:
            continue
        problems.append(f'{library}: {caught} units in include cycles, at most {allowed} allowed')
        for group in groups:
            chain = shortest_cycle(graph, group)
            problems.append(f'  cycle of {len(group)} units: ' + ' -> '.join(chain))
            for a, b in zip(chain, chain[1:]):
                path, number = graph[a][b]
                problems.append(f'    {path}:{number}: {a} includes {b}')
    return problems


def floor_of(unit, floors):
    """(rank, name) of the floor whose longest prefix the unit starts with, or None."""
    best = None
    for rank, (name, prefixes) in enumerate(floors):
        for prefix in prefixes:
            if unit.startswith(prefix) and (best is None or len(prefix) > best[0]):
                best = (len(prefix), rank, name)
    return best[1:] if best else None


def floor_problems(src_dir, floors, climbs_left):
    """The includes from a floor up into a floor above it, less the climbs left."""
    problems = []
    seen = set()
    libraries = sorted({prefix.split('/', 1)[0] for _, prefixes in floors for prefix in prefixes})
    for library in libraries:
        if not (Path(src_dir) / library).is_dir():
            continue
        graph = include_units(src_dir, library)
        for unit in sorted(graph):
            here = floor_of(unit, floors)
            for target, (path, number) in sorted(graph[unit].items()):
                there = floor_of(target, floors)
                if here is None or there is None or there[0] >= here[0]:
                    continue
                if (unit, target) in climbs_left:
                    seen.add((unit, target))
                    continue
                problems.append(f'{path}:{number}: the {here[1]} floor may not include the {there[1]} floor '
                                f'above it ({unit} includes {target}); call up through an installed table')
    for unit, target in sorted(set(climbs_left) - seen):
        problems.append(f'{unit} no longer includes {target}: strike it from FLOOR_CLIMBS_LEFT')
    return problems


def main(src_dir, table_path):
    deps = {}
    for line in Path(table_path).read_text().splitlines():
        if ':' in line:
            name, rest = line.split(':', 1)
            deps[name.strip()] = rest.split()

    def below(name, seen=None):
        seen = set() if seen is None else seen
        for d in deps.get(name, []):
            if d not in seen:
                seen.add(d)
                below(d, seen)
        return seen

    errors = []
    for path in sorted(Path(src_dir).rglob('*')):
        if path.suffix not in ('.h', '.cpp', '.c', '.hpp'):
            continue
        subsystem = path.relative_to(src_dir).parts[0]
        allowed = below(subsystem) | {subsystem}
        relative = path.relative_to(src_dir).as_posix()
        posix_ok = any(relative.startswith(p + '/') for p in POSIX_FILES_ALLOWED)
        for number, line in enumerate(path.read_text(errors='replace').splitlines(), 1):
            if subsystem != 'platform' and PLATFORM_ONLY.search(line):
                errors.append(f'{path}:{number}: platform header outside src/platform: {line.strip()}')
            if not posix_ok and POSIX_FILES.search(line):
                errors.append(f'{path}:{number}: file-system header outside src/foundation/files, '
                              f'src/foundation/resources and src/platform: {line.strip()}')
            m = LOCAL.search(line)
            if m and m.group(2) in deps and m.group(2) not in allowed:
                errors.append(f'{path}:{number}: {subsystem} may not include {m.group(2)}: {line.strip()}')
            if m and m.group(2) in deps and not (Path(src_dir) / m.group(1)).is_file():
                name = Path(m.group(1)).name
                now = sorted(p.relative_to(src_dir).as_posix()
                             for p in (Path(src_dir) / m.group(2)).rglob(name))
                where = f' (now "{now[0]}")' if len(now) == 1 else ''
                errors.append(f'{path}:{number}: "{m.group(1)}" names no file under src/{where}')
    libraries = set(deps) | {p.name for p in Path(src_dir).iterdir() if p.is_dir()}
    errors.extend(cycle_problems(src_dir, libraries, CYCLES_LEFT))
    errors.extend(floor_problems(src_dir, PLAYER_FLOORS, FLOOR_CLIMBS_LEFT))
    for e in errors:
        print(e)
    print(f'layering: {len(errors)} problems')
    return 1 if errors else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2]))
