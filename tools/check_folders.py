#!/usr/bin/env python3
"""Checks that docs/architecture.md describes the folders under src/ as they are.

Usage: check_folders.py SRC_DIR ARCHITECTURE_MD

1. The library table (header "| library | may call | why |") names every
   folder directly under src/, and nothing else.
2. The group tables (header "| folder | what lives there |") name folders that
   exist: `lib/` (root) or `lib/group/`; every folder below a library is named
   there or in a table of folders to come ("| folder | what will live there |"),
   whose folders may not exist yet.
3. No folder under src/ holds more than MAX_ROOT_FILES source files directly.
"""
import re
import sys
from pathlib import Path

MAX_ROOT_FILES = 45
SOURCE_SUFFIXES = ('.h', '.hpp', '.c', '.cpp')
LIBRARY_HEADER = re.compile(r'^\|\s*library\s*\|\s*may call\s*\|')
GROUP_HEADER = re.compile(r'^\|\s*folder\s*\|\s*what lives there\s*\|')
PLANNED_HEADER = re.compile(r'^\|\s*folder\s*\|\s*what will live there\s*\|')
FIRST_CELL = re.compile(r'^\|\s*`([^`]+)`')


def read_tables(doc_text):
    """The first cells of the library, group and planned tables, with line numbers."""
    tables = {'library': [], 'group': [], 'planned': []}
    current = None
    for number, line in enumerate(doc_text.splitlines(), 1):
        if not line.startswith('|'):
            current = None
            continue
        if LIBRARY_HEADER.match(line):
            current = 'library'
        elif GROUP_HEADER.match(line):
            current = 'group'
        elif PLANNED_HEADER.match(line):
            current = 'planned'
        elif current:
            m = FIRST_CELL.match(line)
            if m:
                tables[current].append((number, m.group(1)))
    return tables


def check(src_dir, doc_path):
    src = Path(src_dir)
    doc = Path(doc_path)
    tables = read_tables(doc.read_text(encoding='utf-8'))
    errors = []

    libraries_on_disk = {p.name for p in src.iterdir() if p.is_dir()}
    libraries_in_doc = {}
    for number, name in tables['library']:
        libraries_in_doc[name.strip('/')] = number
    for name in sorted(libraries_on_disk - set(libraries_in_doc)):
        errors.append(f'{doc}: src/{name}/ has no row in the library table')
    for name in sorted(set(libraries_in_doc) - libraries_on_disk):
        errors.append(f'{doc}:{libraries_in_doc[name]}: library `{name}` has no folder src/{name}/')

    described, planned = {}, {}
    for kind, into in (('group', described), ('planned', planned)):
        for number, cell in tables[kind]:
            if not cell.endswith('/'):
                errors.append(f'{doc}:{number}: `{cell}` is not a folder (end it with "/")')
                continue
            into[cell.rstrip('/')] = number
    for folder, number in sorted(described.items()):
        if folder in planned:
            errors.append(f'{doc}:{number}: `{folder}/` is both built and to come')
        if not (src / folder).is_dir():
            errors.append(f'{doc}:{number}: `{folder}/` names no folder under src/')

    for path in sorted(src.rglob('*')):
        if not path.is_dir():
            continue
        relative = path.relative_to(src).as_posix()
        if '/' in relative and relative not in described and relative not in planned:
            errors.append(f'src/{relative}/ is not in a folder table of {doc}')

    for folder in [src] + sorted(p for p in src.rglob('*') if p.is_dir()):
        if folder == src:
            continue
        count = sum(1 for p in folder.iterdir() if p.is_file() and p.suffix in SOURCE_SUFFIXES)
        if count > MAX_ROOT_FILES:
            errors.append(f'src/{folder.relative_to(src).as_posix()}/ holds {count} source files at its '
                          f'root (at most {MAX_ROOT_FILES}): group them by concern')
    return errors


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    errors = check(argv[1], argv[2])
    for e in errors:
        print(e)
    print(f'folders: {len(errors)} problems')
    return 1 if errors else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
