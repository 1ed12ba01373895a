#!/usr/bin/env python3
"""Checks that docs/architecture.md describes the folders under src/ as they are.

Usage: check_folders.py SRC_DIR ARCHITECTURE_MD [TESTS_DIR FUZZ_DIR]

1. The library table (header "| library | may call | why |") names every
   folder directly under src/, and nothing else.
2. The group tables (header "| folder | what lives there |") name folders that
   exist: `lib/` (root) or `lib/group/`; every folder below a library is named
   there or in a table of folders to come ("| folder | what will live there |"),
   whose folders may not exist yet.
3. No library, folder or upward table (header "| table | declared in |") has
   two rows.
4. No folder under src/ holds more than MAX_ROOT_FILES source files directly.
5. A file of a concern that has a folder lives in that folder: no source file
   beside src/lib/group/ is named `group` or `group_*`, nor after a prefix
   the group's row gives in backquotes (`mod_*`).
6. With TESTS_DIR and FUZZ_DIR: below tests/lib/ and fuzz/lib/ every folder
   mirrors a folder of src/lib/ (the fixtures of tests/lib/fixtures/, the
   seeds of fuzz/lib/corpus/ and a last folder naming how the tests run,
   xvfb/ or e2e/, aside), and a test or fuzz target named after a unit it
   includes (`page_layout_test.cpp` including `engraving/layout/page_layout.h`)
   sits in the mirror of that unit's folder. Folders beside the libraries
   (tests/support/, the tools' tests) are not mirrors.
"""
import re
import sys
from pathlib import Path

MAX_ROOT_FILES = 45
SOURCE_SUFFIXES = ('.h', '.hpp', '.c', '.cpp')
LIBRARY_HEADER = re.compile(r'^\|\s*library\s*\|\s*may call\s*\|')
GROUP_HEADER = re.compile(r'^\|\s*folder\s*\|\s*what lives there\s*\|')
PLANNED_HEADER = re.compile(r'^\|\s*folder\s*\|\s*what will live there\s*\|')
CALLS_HEADER = re.compile(r'^\|\s*table\s*\|\s*declared in\s*\|')
FIRST_CELL = re.compile(r'^\|\s*`([^`]+)`[^|]*\|([^|]*)')
PREFIX = re.compile(r'`([a-z0-9_]+)\*`')
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
TEST_NAME = re.compile(r'^(.+?)(?:_xvfb)?_(?:test|fuzz)$')

# What the library folders of tests/ and fuzz/ keep at their root beside the
# mirrored folders, and the folders that say how a folder's tests run.
SHARED_ROOT_FOLDER = {'tests': 'fixtures', 'fuzz': 'corpus'}
RUN_KIND_FOLDERS = ('xvfb', 'e2e')

# Targets named after what they read rather than after the unit of that name.
NAMESAKES = {
    # the native reader's page-object block, not score/objects/page_objects
    'fuzz/score/native/page_objects_fuzz.cpp',
}


def read_tables(doc_text):
    """The rows of the library, group, planned and upward tables: (line, first cell, second cell)."""
    tables = {'library': [], 'group': [], 'planned': [], 'calls': []}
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
        elif CALLS_HEADER.match(line):
            current = 'calls'
        elif current:
            m = FIRST_CELL.match(line)
            if m:
                tables[current].append((number, m.group(1), m.group(2)))
    return tables


def repeated_rows(doc, rows, what, key=lambda cell: cell):
    first, errors = {}, []
    for number, cell, _ in rows:
        name = key(cell)
        if name in first:
            errors.append(f'{doc}:{number}: {what} `{cell}` is listed again (first at line {first[name]})')
        else:
            first[name] = number
    return errors


def is_of_concern(stem, prefix):
    return stem == prefix or stem.startswith(prefix + '_')


def misplaced_concern_files(src, prefixes):
    """Source files beside a folder whose name or documented prefix they carry."""
    errors = []
    for folder in [p for p in sorted(src.rglob('*')) if p.is_dir()]:
        groups = [g for g in sorted(folder.iterdir()) if g.is_dir()]
        if not groups:
            continue
        for path in sorted(p for p in folder.iterdir() if p.is_file() and p.suffix in SOURCE_SUFFIXES):
            for group in groups:
                relative = group.relative_to(src).as_posix()
                hit = next((p for p in [group.name] + prefixes.get(relative, []) if is_of_concern(path.stem, p)), None)
                if hit:
                    errors.append(f'src/{path.relative_to(src).as_posix()} is of the concern of src/{relative}/ '
                                  f'(its name starts with "{hit}"): move it there')
                    break
    return errors


def mirror_folder(relative_parts):
    """The src/ folder a folder of tests/ or fuzz/ stands for."""
    parts = list(relative_parts)
    if parts and parts[-1] in RUN_KIND_FOLDERS:
        parts.pop()
    return '/'.join(parts)


def unmirrored_tests(src, top, top_name):
    """Folders of tests/lib/ or fuzz/lib/ with no src/lib/ twin, and tests away from the unit they name."""
    errors = []
    libraries = sorted(p.name for p in src.iterdir() if p.is_dir())
    shared = SHARED_ROOT_FOLDER.get(top_name)
    for library in libraries:
        base = top / library
        if not base.is_dir():
            continue
        for path in sorted(base.rglob('*')):
            parts = path.relative_to(top).parts
            if len(parts) > 1 and parts[1] == shared:
                continue
            if path.is_dir():
                if not (src / mirror_folder(parts)).is_dir():
                    errors.append(f'{top_name}/{"/".join(parts)}/ mirrors no folder: '
                                  f'src/{mirror_folder(parts)}/ does not exist')
                continue
            name = TEST_NAME.match(path.stem)
            relative = '/'.join(parts)
            if path.suffix != '.cpp' or not name or f'{top_name}/{relative}' in NAMESAKES:
                continue
            here = mirror_folder(parts[:-1])
            homes = sorted({Path(i).parent.as_posix() for i in INCLUDE.findall(path.read_text(errors='replace'))
                            if Path(i).stem == name.group(1) and (src / i).is_file()})
            if homes and here not in homes:
                errors.append(f'{top_name}/{relative} tests src/{homes[0]}/{name.group(1)}: '
                              f'move it to {top_name}/{homes[0]}/')
    return errors


def check(src_dir, doc_path, tests_dir=None, fuzz_dir=None):
    src = Path(src_dir)
    doc = Path(doc_path)
    tables = read_tables(doc.read_text(encoding='utf-8'))
    errors = []

    errors += repeated_rows(doc, tables['library'], 'library', key=lambda cell: cell.strip('/'))
    errors += repeated_rows(doc, tables['group'], 'folder', key=lambda cell: cell.rstrip('/'))
    errors += repeated_rows(doc, tables['planned'], 'folder', key=lambda cell: cell.rstrip('/'))
    errors += repeated_rows(doc, tables['calls'], 'table')

    libraries_on_disk = {p.name for p in src.iterdir() if p.is_dir()}
    libraries_in_doc = {}
    for number, name, _ in tables['library']:
        libraries_in_doc.setdefault(name.strip('/'), number)
    for name in sorted(libraries_on_disk - set(libraries_in_doc)):
        errors.append(f'{doc}: src/{name}/ has no row in the library table')
    for name in sorted(set(libraries_in_doc) - libraries_on_disk):
        errors.append(f'{doc}:{libraries_in_doc[name]}: library `{name}` has no folder src/{name}/')

    described, planned, prefixes = {}, {}, {}
    for kind, into in (('group', described), ('planned', planned)):
        for number, cell, what in tables[kind]:
            if not cell.endswith('/'):
                errors.append(f'{doc}:{number}: `{cell}` is not a folder (end it with "/")')
                continue
            into.setdefault(cell.rstrip('/'), number)
            prefixes.setdefault(cell.rstrip('/'), []).extend(p.rstrip('_') for p in PREFIX.findall(what))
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

    for folder in sorted(p for p in src.rglob('*') if p.is_dir()):
        count = sum(1 for p in folder.iterdir() if p.is_file() and p.suffix in SOURCE_SUFFIXES)
        if count > MAX_ROOT_FILES:
            errors.append(f'src/{folder.relative_to(src).as_posix()}/ holds {count} source files at its '
                          f'root (at most {MAX_ROOT_FILES}): group them by concern')

    errors += misplaced_concern_files(src, prefixes)
    for top, top_name in ((tests_dir, 'tests'), (fuzz_dir, 'fuzz')):
        if top is not None:
            errors += unmirrored_tests(src, Path(top), top_name)
    return errors


def main(argv):
    if len(argv) not in (3, 5):
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    errors = check(*argv[1:])
    for e in errors:
        print(e)
    print(f'folders: {len(errors)} problems')
    return 1 if errors else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
