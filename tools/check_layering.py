#!/usr/bin/env python3
"""Checks the include rules the compiler cannot see.

1. A file of src/<a>/ includes "<b>/..." only when b is a, or b lies below a
   in the layering table that CMake writes (a's dependencies, transitively).
2. Only src/platform/ includes the headers of SDL2, cairo, FreeType, HarfBuzz,
   fontconfig, GTK, GLib, espeak-ng or libmpg123.
3. The POSIX file-system headers (<unistd.h>, <dirent.h>, <fcntl.h>,
   <sys/stat.h>, <sys/statvfs.h>, <sys/file.h>) appear only in src/platform/,
   src/foundation/files/ and src/foundation/resources/, so every file-system
   call of the layers lives in those groups.
4. An include "<b>/..." names a file under src/: one written for a file that
   moved into a group folder is refused with the file's place now.
"""
import re
import sys
from pathlib import Path

PLATFORM_ONLY = re.compile(r'#\s*include\s*[<"](SDL2?/|SDL\.h|cairo|ft2build|freetype|harfbuzz|hb\.h|hb-|fontconfig|gtk/|gdk/|gdk-pixbuf|glib|espeak|mpg123)')
POSIX_FILES = re.compile(r'#\s*include\s*<(unistd\.h|dirent\.h|fcntl\.h|sys/stat\.h|sys/statvfs\.h|sys/file\.h)>')
POSIX_FILES_ALLOWED = ('platform', 'foundation/files', 'foundation/resources')
LOCAL = re.compile(r'#\s*include\s*"(([a-z_]+)/[^"]*)"')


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
    for e in errors:
        print(e)
    print(f'layering: {len(errors)} problems')
    return 1 if errors else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2]))
