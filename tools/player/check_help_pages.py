#!/usr/bin/env python3
"""Checks the built help pages of each language.

Usage: check_help_pages.py DOCS_FOLDER [--xmllint]

For "english" and "francais" under DOCS_FOLDER (the staged or installed
"Docs" folder): every page the contents of "printable.htm" link is there;
from "index.htm" the next links visit each of those pages once (the
printable file never among them) and the previous links walk the same way
back; every link and picture of every page resolves to a file; no template
key is left. With --xmllint each page is also given to `xmllint --html
--noout`, which must say nothing. Exit status 0 when all holds, 1 with the
faults listed otherwise.
"""
import re
import subprocess
import sys
from html.parser import HTMLParser
from pathlib import Path

LANGUAGES = ('english', 'francais')
KEYS = ('$$MENU$$', '$$HEADER$$', '$$TITLE$$', '$$CONTENT$$', '$$FOOTER$$')


class Links(HTMLParser):
    """The page's links and pictures, and the targets of the links that
    hold the previous and next pictures."""

    def __init__(self):
        super().__init__()
        self.hrefs, self.pictures = [], []
        self.previous = self.next = None
        self._open = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == 'a' and attrs.get('href'):
            self.hrefs.append(attrs['href'])
            self._open = attrs['href']
        if tag == 'img' and attrs.get('src'):
            self.pictures.append(attrs['src'])
            if self._open and attrs['src'].endswith('/previous.gif'):
                self.previous = self._open
            if self._open and attrs['src'].endswith('/next.gif'):
                self.next = self._open

    def handle_endtag(self, tag):
        if tag == 'a':
            self._open = None


def contents_links(printable):
    text = printable.read_text(encoding='utf-8')
    match = re.search(r'<!--\|summary\.txt\|[^|]*\|(.*?)<!--ENDPAGE-->', text, re.S)
    if not match:
        return None
    links = []
    for line in match.group(1).split('\n'):
        found = re.search(r'\(l=([^)]*)\)', line)
        if found and not line.strip().startswith('#'):
            links.append(found.group(1).strip())
    return links


def local(target):
    return not re.match(r'^[a-z]+:', target) and not target.startswith('#')


def check_language(folder, faults, xmllint):
    printable = folder / 'printable.htm'
    if not printable.is_file():
        faults.append(f'{folder}: no printable.htm')
        return 0
    listed = contents_links(printable)
    if not listed:
        faults.append(f'{printable}: no contents')
        return 0
    pages = [name for name in listed if name != 'printable.htm']
    parsed = {}
    for name in pages:
        path = folder / name
        if not path.is_file():
            faults.append(f'{folder.name}: {name} is listed but not built')
            continue
        html = path.read_text(encoding='utf-8')
        for key in KEYS:
            if key in html:
                faults.append(f'{folder.name}/{name}: {key} left')
        links = Links()
        links.feed(html)
        parsed[name] = links
        for target in links.hrefs + links.pictures:
            if local(target) and not (folder / target.split('#')[0]).is_file():
                faults.append(f'{folder.name}/{name}: {target} does not resolve')
    # The reading order: forward from the index, then back from the end.
    forward, name = [], 'index.htm'
    while name:
        if name in forward:
            faults.append(f'{folder.name}: the next links come back to {name}')
            break
        if name == 'printable.htm':
            faults.append(f'{folder.name}: a next link leads to printable.htm')
            break
        forward.append(name)
        name = parsed[name].next if name in parsed else None
    if forward != pages:
        faults.append(f'{folder.name}: next links visit {forward}, the contents list {pages}')
    backward, name = [], forward[-1] if forward else None
    while name and name not in backward:
        backward.insert(0, name)
        name = parsed[name].previous if name in parsed else None
    if backward != forward:
        faults.append(f'{folder.name}: previous links visit {backward}')
    if xmllint:
        files = [str(folder / name) for name in pages] + [str(printable)]
        run = subprocess.run(['xmllint', '--html', '--noout'] + files, capture_output=True, text=True, timeout=60)
        if run.returncode != 0 or run.stdout or run.stderr:
            faults.append(f'{folder.name}: xmllint: {run.stdout}{run.stderr}'.strip())
    return len(parsed)


def main():
    arguments = sys.argv[1:]
    xmllint = '--xmllint' in arguments
    arguments = [a for a in arguments if a != '--xmllint']
    if len(arguments) != 1:
        sys.exit(__doc__)
    docs = Path(arguments[0])
    faults, counts = [], []
    for language in LANGUAGES:
        counts.append(f'{language} {check_language(docs / language, faults, xmllint)} pages')
    for fault in faults:
        print(fault)
    print('; '.join(counts) + (': clean' if not faults else f': {len(faults)} faults'))
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
