#!/usr/bin/env python3
"""Writes a language's combined help file, or reads one back for editing.

Usage: pack_help_pages.py pack SOURCE.txt PRINTABLE.htm LANG
       pack_help_pages.py unpack PRINTABLE.htm > SOURCE.txt

The combined file "printable.htm" (data/help/<language>/) is what the
player's help page builder splits into pages: each page a chunk
"<!--|name|title|text<!--ENDPAGE-->" inside an HTML comment, its text
escaped ('<' written '|', '>' a tab), the contents in the chunk
"summary.txt". The same file opened in a browser shows every page one after
the other, for printing: the packer writes each page's HTML after its chunk.

The readable source has a line "@contents" followed by the contents lines,
then per page a line "@page NAME | TITLE" followed by its HTML. A page's
HTML may hold neither '|', a tab, nor "--" (they would end or break the
comment).
"""
import re
import sys
from pathlib import Path

PAGE = re.compile(r'^@page\s+(\S+)\s*\|\s*(.*?)\s*$')


# The printable file's look: plain, the tables ruled, each page on a sheet of its own.
PRINT_STYLE = ('<style>body { font-family: "DejaVu Sans", sans-serif; font-size: 13px; } '
               'table { border-collapse: collapse; } th, td { border: 1px solid #bbb; padding: 2px 6px; '
               'text-align: left; vertical-align: top; } h1 { font-size: 20px; } '
               'hr { page-break-after: always; border: 0; }</style>')


def parse_source(text):
    contents, pages, current = [], [], None
    for number, line in enumerate(text.split('\n'), 1):
        if line.strip() == '@contents':
            current = contents
            continue
        match = PAGE.match(line)
        if match:
            pages.append((match.group(1), match.group(2), []))
            current = pages[-1][2]
            continue
        if line.startswith('@'):
            sys.exit(f'line {number}: unknown directive {line!r}')
        if current is None:
            if line.strip():
                sys.exit(f'line {number}: text before "@contents"')
            continue
        current.append(line)
    return contents, [(name, title, '\n'.join(body).strip('\n')) for name, title, body in pages]


def checked(text, where):
    for bad, what in (('|', 'a bar'), ('\t', 'a tab'), ('--', 'a double hyphen')):
        if bad in text:
            sys.exit(f'{where}: {what} cannot be written in a chunk')
    return text


def escape(html):
    return html.replace('<', '|').replace('>', '\t')


def pack(source, output, language):
    contents, pages = parse_source(Path(source).read_text(encoding='utf-8'))
    title = next((line.strip()[7:] for line in contents if line.strip().startswith('$title=')), 'Help')
    out = ['<!DOCTYPE html>', f'<html lang="{language}">', '<head>', '<meta charset="utf-8">',
           f'<title>{title}</title>', PRINT_STYLE, '</head>', '<body>']
    summary = '\n'.join(contents).strip('\n')
    checked(summary, 'the contents')
    out.append('<!--|summary.txt|Contents|\n' + summary + '\n<!--ENDPAGE-->')
    for name, page_title, html in pages:
        checked(html, name)
        checked(page_title, name)
        out.append(f'<!--|{name}|{escape(page_title)}|' + escape(html) + '<!--ENDPAGE-->')
        out.append(f'<h1>{page_title}</h1>')
        out.append(html)
        out.append('<hr>')
    out += ['</body>', '</html>', '']
    Path(output).write_text('\n'.join(out), encoding='utf-8')


def unpack(printable):
    text = Path(printable).read_text(encoding='utf-8')
    lines = []
    for chunk in re.findall(r'<!--\|(.*?)<!--ENDPAGE-->', text, re.S):
        name, title, body = (chunk.split('|', 2) + ['', ''])[:3]
        unescape = lambda s: s.replace('|', '<').replace('\t', '>')
        if name == 'summary.txt':
            lines += ['@contents', body.strip('\n'), '']
        else:
            lines += [f'@page {name} | {unescape(title)}', unescape(body), '']
    sys.stdout.write('\n'.join(lines))


def main():
    if len(sys.argv) == 5 and sys.argv[1] == 'pack':
        pack(sys.argv[2], sys.argv[3], sys.argv[4])
    elif len(sys.argv) == 3 and sys.argv[1] == 'unpack':
        unpack(sys.argv[2])
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main()
