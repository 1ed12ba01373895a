#!/usr/bin/env python3
"""Groups a test program's or a library's source files into unity batches.

Usage: unity_batches.py --out DIR [--include DIR]... [--max-files N]
                        [--max-bytes N] SOURCE...

Prints, one a line, what the program compiles: a batch file (written to DIR,
only when its text changes) for every group of two or more sources, and each
source that stays alone. Then a line "--" and every project header read, so
that the build reruns this when one of them changes.

Files of one batch share one translation unit, so two files may share a batch
only when neither uses a name the other declares for itself: its
anonymous-namespace and static helpers, its own types, aliases, constants and
macros. The check is on names, not on meaning, and leans to caution: a name
one file declares that the other merely mentions (or finds in a project header
it includes) keeps them apart. Macros a file defines are undefined after it.
A file stays alone if it could change how the next one reads: a using
directive or a pragma at namespace scope, or a macro defined before an include.
"""

import argparse
import os
import re
import sys

KEYWORDS = set("""
alignas alignof and asm auto bool break case catch char char8_t char16_t
char32_t class co_await co_return co_yield concept const consteval constexpr
constinit const_cast continue decltype default delete do double dynamic_cast
else enum explicit export extern false final float for friend goto if inline
int long mutable namespace new noexcept not nullptr operator or override
private protected public register reinterpret_cast requires return short
signed sizeof static static_assert static_cast struct switch template this
thread_local throw true try typedef typeid typename union unsigned using
virtual void volatile wchar_t while
""".split())

# Test macros whose expansions are named after both arguments: two programs'
# worth of the same pair would not link, so they declare nothing file-local.
TEST_MACROS = {"TEST", "TEST_F", "TEST_P", "TYPED_TEST", "TYPED_TEST_P", "GTEST_TEST"}

TOKEN = re.compile(r"""
    (?P<ws>\s+)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^(\s]*)\(.*?\)(?P=delim)")
  | (?P<str>(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")
  | (?P<chr>(?:u8|u|U|L)?'(?:\\.|[^'\\\n])*')
  | (?P<num>\.?\d(?:[\w.']|[eEpP][+-])*)
  | (?P<id>[A-Za-z_]\w*)
  | (?P<punct>::|->|\.\.\.|<=>|[<>=!+\-*/%&|^]=|&&|\|\||<<|>>|\+\+|--|.)
""", re.S | re.X)


class ParseError(Exception):
    pass


def strip_preprocessor(text):
    """Splits the text into code (directive lines blanked) and directives."""
    text = text.replace("\\\n", " ")
    code, directives = [], []
    for line in text.split("\n"):
        stripped = line.lstrip()
        if stripped.startswith("#"):
            directives.append((len(code), stripped[1:].strip()))
            code.append("")
        else:
            code.append(line)
    return "\n".join(code), directives


def tokenize(code):
    tokens = []
    for m in TOKEN.finditer(code):
        kind = m.lastgroup
        if kind in ("ws", "comment"):
            continue
        if kind == "delim":
            kind = "raw"
        if kind in ("raw", "str", "chr", "num"):
            tokens.append(("lit", m.group()))
        else:
            tokens.append((kind, m.group()))
    return tokens


CLOSE = {"(": ")", "[": "]", "{": "}"}


def skip_group(tokens, i):
    """Index after the bracket group opening at tokens[i]."""
    stack = [CLOSE[tokens[i][1]]]
    i += 1
    while stack:
        if i >= len(tokens):
            raise ParseError("unbalanced brackets")
        t = tokens[i][1]
        if t in CLOSE:
            stack.append(CLOSE[t])
        elif t in (")", "]", "}"):
            if t != stack.pop():
                raise ParseError("mismatched brackets")
        i += 1
    return i


def skip_angles(tokens, i):
    """Index after the template argument list opening at tokens[i] ('<')."""
    depth = 0
    while i < len(tokens):
        t = tokens[i][1]
        if t in CLOSE:
            i = skip_group(tokens, i)
            continue
        if t == "<":
            depth += 1
        elif t == ">":
            depth -= 1
        elif t == ">>":
            depth -= 2
        i += 1
        if depth <= 0:
            return i
    raise ParseError("unbalanced template brackets")


def split_top(tokens, separator):
    """Splits a token list at separators outside any brackets."""
    parts, current, i = [], [], 0
    initializer = False  # past '=': a '<' there is a comparison
    while i < len(tokens):
        t = tokens[i][1]
        j = None
        if t in CLOSE:
            j = skip_group(tokens, i)
        elif t == "<" and not initializer and current and current[-1][0] == "id":
            try:
                j = skip_angles(tokens, i)
            except ParseError:
                pass
        if j is not None:
            current.extend(tokens[i:j])
            i = j
            continue
        if t == separator:
            parts.append(current)
            current = []
            initializer = False
        else:
            initializer = initializer or t == "="
            current.append(tokens[i])
        i += 1
    parts.append(current)
    return parts


def top_level(tokens):
    """The tokens outside any brackets, each group kept as its two brackets."""
    out, i = [], 0
    while i < len(tokens):
        if tokens[i][1] in CLOSE:
            j = skip_group(tokens, i)
            out += [tokens[i], tokens[j - 1]]
            i = j
        else:
            out.append(tokens[i])
            i += 1
    return out


def identifiers(tokens, unqualified=False):
    names = set()
    for k, (kind, text) in enumerate(tokens):
        if kind != "id" or text in KEYWORDS:
            continue
        if unqualified and ((k > 0 and tokens[k - 1][1] == "::") or
                            (k + 1 < len(tokens) and tokens[k + 1][1] == "::")):
            continue
        names.add(text)
    return names


class Declarations:
    def __init__(self):
        self.names = set()      # file-local names
        self.operators = set()  # operators overloaded at namespace scope
        self.alone = None       # why the file must be compiled alone


def declarator_name(segment):
    """The name a declarator segment declares, or None if it is unclear."""
    i = 0
    while i < len(segment):
        kind, text = segment[i]
        if text in ("(", "=", "[", "{") or (text == ":" and i > 0):
            break
        if text == "<" and i > 0 and segment[i - 1][0] == "id":
            i = skip_angles(segment, i)
            continue
        i += 1
    head = segment[:i]
    if i < len(segment) and segment[i][1] == "(":
        named = [t for t in head if t[0] == "id" and t[1] not in KEYWORDS]
        if not named:  # a pointer to function: void (*name)(...)
            inner = segment[i + 1:skip_group(segment, i) - 1]
            named = [t for t in inner if t[0] == "id" and t[1] not in KEYWORDS]
            return named[-1][1] if named else None
    for k in range(len(head) - 1, -1, -1):
        kind, text = head[k]
        if kind == "id" and text not in KEYWORDS:
            if k > 0 and head[k - 1][1] == "::":
                return ""  # a member or a name declared elsewhere
            return text
    return None


def strip_prefix(stmt):
    """A statement without its template heads and attributes, and whether it had a head."""
    i = 0
    while i < len(stmt):
        if stmt[i][1] == "template" and i + 1 < len(stmt) and stmt[i + 1][1] == "<":
            i = skip_angles(stmt, i + 1)
        elif stmt[i][1] == "[" and i + 1 < len(stmt) and stmt[i + 1][1] == "[":
            i = skip_group(stmt, i)
        else:
            break
    return stmt[i:], i > 0 and stmt[0][1] == "template"


def is_aggregate(stmt):
    head = [t[1] for t in stmt[:3]]
    return any(w in head for w in ("class", "struct", "union", "enum")) and "(" not in head


def declare_statement(stmt, body, tail, anonymous, decls):
    """Records what one namespace-scope statement declares."""
    stmt, templated = strip_prefix(stmt)
    tail = tail or []
    if not stmt:
        return
    first = stmt[0][1]
    words = {t[1] for t in stmt if t[0] == "id"}
    if first == "using":
        if len(stmt) > 1 and stmt[1][1] == "namespace":
            decls.alone = "a using directive at namespace scope"
            return
        if len(stmt) > 2 and stmt[2][1] == "=":
            decls.names.add(stmt[1][1])
        else:
            decls.names |= {t[1] for t in stmt[-1:] if t[0] == "id"}
        return
    if first == "namespace":  # an alias: namespace fs = std::filesystem;
        decls.names.add(stmt[1][1])
        return
    if first == "static_assert":
        return
    if first == "typedef":
        decls.names |= identifiers(stmt, unqualified=True)
        return
    if stmt[0][0] == "id" and re.fullmatch(r"[A-Z][A-Z0-9_]+", first) and \
            len(stmt) > 1 and stmt[1][1] == "(":
        if first not in TEST_MACROS:  # a macro that may declare its arguments
            decls.names |= identifiers(stmt[2:skip_group(stmt, 1) - 1], unqualified=True)
        return
    if is_aggregate(stmt):
        k = next(n for n, t in enumerate(stmt) if t[1] in ("class", "struct", "union", "enum"))
        kind = stmt[k][1]
        rest = stmt[k + 1:]
        scoped = kind == "enum" and rest and rest[0][1] in ("class", "struct")
        if scoped:
            rest = rest[1:]
        decls.names |= {t[1] for t in rest[:1] if t[0] == "id" and t[1] not in KEYWORDS}
        if kind == "enum" and not scoped and body:
            for item in split_top(body, ","):
                if item and item[0][0] == "id":
                    decls.names.add(item[0][1])
        for segment in split_top(tail, ","):
            name = declarator_name(segment)
            if name:
                decls.names.add(name)
        return
    if "operator" in words:
        k = next(n for n, t in enumerate(stmt) if t[1] == "operator")
        op = "".join(t[1] for t in stmt[k + 1:k + 3] if t[1] != "(")
        decls.operators.add("operator" + op)
        return
    # Functions and variables. Outside an anonymous namespace a plain function
    # or variable has external linkage: a second definition would not link, so
    # only what stays in its file counts (static, const, inline, templates).
    local = anonymous or templated or words & {"static", "const", "constexpr", "inline"}
    is_function = body is not None
    if is_function and not local:
        return
    for segment in split_top(stmt + tail, ","):
        name = declarator_name(segment)
        if name is None:
            decls.names |= identifiers(segment, unqualified=True)
        elif name:
            decls.names.add(name)
        if is_function:
            break


def scan(tokens, decls):
    """Walks namespace scope, recording each statement's declarations."""
    i = 0
    scopes = []  # True for an anonymous namespace
    stmt = []
    while i < len(tokens):
        kind, text = tokens[i]
        anonymous = any(scopes)
        if not stmt and text == "namespace":
            j = i + 1
            while j < len(tokens) and tokens[j][1] not in ("{", "=", ";"):
                j += 1
            if j < len(tokens) and tokens[j][1] == "{":
                scopes.append(j == i + 1)
                i = j + 1
                continue
        if not stmt and text == "extern" and i + 2 < len(tokens) and \
                tokens[i + 1][0] == "lit" and tokens[i + 2][1] == "{":
            scopes.append(anonymous)
            i += 3
            continue
        if text == "}" and not stmt:
            if not scopes:
                raise ParseError("unbalanced namespace")
            scopes.pop()
            i += 1
            continue
        if text == ";":
            declare_statement(stmt, None, None, anonymous, decls)
            stmt = []
            i += 1
            continue
        if text in ("(", "["):
            j = skip_group(tokens, i)
            stmt.extend(tokens[i:j])
            i = j
            continue
        if text == "{":
            j = skip_group(tokens, i)
            body = tokens[i + 1:j - 1]
            head = [t[1] for t in top_level(stmt)]
            aggregate = is_aggregate(strip_prefix(stmt)[0])
            if aggregate or "=" in head or (head and head[-1] not in (")", "const", "override",
                                                                     "noexcept", "final")
                                            and "->" not in head):
                # A class body or a brace initializer: the statement runs to ';'.
                k = j
                while k < len(tokens) and tokens[k][1] != ";":
                    k = skip_group(tokens, k) if tokens[k][1] in CLOSE else k + 1
                if k >= len(tokens):
                    raise ParseError("statement without ';'")
                tail = tokens[j:k]
                if aggregate:
                    declare_statement(stmt, body, tail, anonymous, decls)
                else:
                    declare_statement(stmt + tokens[i:k], None, None, anonymous, decls)
                stmt = []
                i = k + 1
                continue
            declare_statement(stmt, body, [], anonymous, decls)  # a function
            stmt = []
            i = j
            continue
        stmt.append(tokens[i])
        i += 1
    if stmt or scopes:
        raise ParseError("file ends inside a declaration")


class Source:
    def __init__(self, path, include_dirs, header_cache):
        self.path = path
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        self.size = len(text)
        code, directives = strip_preprocessor(text)
        code_tokens = tokenize(code)
        tokens = list(code_tokens)
        self.decls = Declarations()
        self.macros = []
        self.headers = set()
        last_include = max((line for line, d in directives if d.startswith("include")), default=-1)
        for line, d in directives:
            m = re.match(r"(\w+)\s*(.*)", d)
            if not m:
                continue
            word, rest = m.groups()
            if word == "define" and re.match(r"\w", rest):
                name = re.match(r"\w+", rest).group()
                self.macros.append(name)
                self.decls.names.add(name)
                tokens += tokenize(rest)
                if line < last_include:
                    self.decls.alone = "a macro defined before an include"
            elif word == "pragma" and not rest.startswith("once"):
                self.decls.alone = "a pragma"
            elif word == "include":
                inc = re.match(r'"([^"]+)"', rest)
                if inc:
                    self.headers |= find_headers(inc.group(1), os.path.dirname(path),
                                                 include_dirs, header_cache)
            elif word in ("if", "ifdef", "ifndef", "elif", "undef"):
                tokens += tokenize(rest)
        try:
            scan(code_tokens, self.decls)
        except (ParseError, IndexError, StopIteration) as e:
            self.decls.alone = "not understood (%s)" % (e or type(e).__name__)
        self.uses = identifiers(tokens)
        for h in self.headers:
            self.uses |= header_cache[h][0]

    def conflicts(self, other):
        return bool(self.decls.names & other.uses or other.decls.names & self.uses or
                    self.decls.operators & other.decls.operators)


def find_headers(name, here, include_dirs, cache):
    """The project headers an include names, with those they include."""
    for d in [here] + include_dirs:
        path = os.path.normpath(os.path.join(d, name))
        if os.path.isfile(path):
            break
    else:
        return set()  # not ours
    found = {path}
    if path not in cache:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        code, _ = strip_preprocessor(text)
        cache[path] = (identifiers(tokenize(code)), set())
        deps = set()
        for inc in re.findall(r'^\s*#\s*include\s*"([^"]+)"', text, re.M):
            deps |= find_headers(inc, os.path.dirname(path), include_dirs, cache)
        names = set(cache[path][0])
        for dep in deps:
            names |= cache[dep][0]
        cache[path] = (names, deps)
    return found | cache[path][1]


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--include", action="append", default=[])
    parser.add_argument("--max-files", type=int, default=8)
    parser.add_argument("--max-bytes", type=int, default=48000)
    parser.add_argument("--explain", action="store_true")
    parser.add_argument("sources", nargs="+")
    args = parser.parse_args()

    cache = {}
    sources = [Source(p, args.include, cache) for p in sorted(args.sources)]
    batches = []
    alone = []
    for s in sources:
        if s.decls.alone:
            if args.explain:
                print("alone: %s: %s" % (s.path, s.decls.alone), file=sys.stderr)
            alone.append(s)
            continue
        for batch in batches:  # first fit keeps a folder's files together
            if len(batch) < args.max_files and \
                    sum(b.size for b in batch) + s.size <= args.max_bytes and \
                    not any(s.conflicts(b) for b in batch):
                batch.append(s)
                break
        else:
            batches.append([s])

    os.makedirs(args.out, exist_ok=True)
    compiled = [s.path for s in alone]
    written = set()
    for n, batch in enumerate(batches):
        if len(batch) == 1:
            compiled.append(batch[0].path)
            continue
        lines = ["// Generated by cmake/unity_batches.py: one translation unit for"
                 " these files.\n"]
        for s in batch:
            lines.append('#include "%s"\n' % s.path)
            lines.extend("#undef %s\n" % m for m in s.macros)
        name = os.path.join(args.out, "batch_%d.cpp" % n)
        write_if_changed(name, "".join(lines))
        written.add(name)
        compiled.append(name)
    for old in os.listdir(args.out):
        path = os.path.join(args.out, old)
        if old.startswith("batch_") and path not in written:
            os.remove(path)
    if args.explain:
        for n, batch in enumerate(batches):
            print("batch %d: %s" % (n, " ".join(os.path.basename(s.path) for s in batch)),
                  file=sys.stderr)
    print("\n".join(compiled))
    print("--")
    print("\n".join(sorted(cache)))


if __name__ == "__main__":
    main()
