#!/usr/bin/env python3
"""The singing voice's phonetizer against espeak-ng: accuracy and speed.

Takes a fixed sample of a Debian word list (every k-th plain lower-case word,
2000 words), phonetizes it once with `cavelo-dump --phonemes LANG -` (one word
a line, as a lone word) and once with `espeak-ng -q -x -v VOICE` (each word as
its own clause), both pinned to one core, and prints:
  - the phoneme error rate of ours against espeak-ng's (edit distance over
    phonemes / espeak-ng's phonemes) and the share of words alike;
  - words per second of each, and our speed over espeak-ng's.
The two programs write phonemes differently; both are brought to SAMPA with
the mergers listed per language below (French: mid vowels e/E, o/O, 2/9 and
the a/A pair merged; the glide after a consonant counted as its vowel, as
espeak-ng writes it; gn as n j). Both timings include starting the program
and loading its data.

usage: bench/phonetize/phonetize.py [--dump PATH] [--lang eng-0|fre-0|spa-0|ita-0|ger-0|all] [--core N]
                                    [--words N] [--show N] [--common]
  --common takes the language's common lyric words (data/voice/common_words/) in place of the sample
  PATH defaults to build/release/app/Cavelo Player/cavelo-dump
"""
import argparse
import os
import re
import subprocess
import sys
import time

LANGS = {
    'fre-0': dict(voice='fr', words='/usr/share/dict/french', letters='a-zàâäçéèêëîïôöùûüÿœæ',
                  multi=['A~', 'E~', 'O~', 'W~', 'n^'],
                  espeak={'Y': '2', 'W': '9', 'r': 'R', 'A': 'a', 'A~': 'a~', 'E~': 'e~', 'O~': 'o~', 'W~': '9~',
                          'n^': ['n', 'j'], 'J': ['n', 'j']},
                  ours={'J': ['n', 'j'], '?': '@', 'H': 'y'},
                  merge={'E': 'e', 'O': 'o', '9': '2', 'A': 'a'}),
    'spa-0': dict(voice='es', words='/usr/share/dict/spanish', letters='a-záéíóúüñ',
                  multi=['R2', 'l^', 'n^', 'J^', 'tS', 'oI', 'aI', 'eI', 'uI'],
                  espeak={'R2': 'r', 'l^': 'j', 'n^': 'J', 'J^': 'j', '*': 'r', 'R': 'r', 'N': 'n', 'Q': 'G',
                          'E': 'e', 'O': 'o', 'I': 'i', 'U': 'u', 'oI': ['o', 'i'], 'aI': ['a', 'i'],
                          'eI': ['e', 'i'], 'uI': ['u', 'i'], 'z': 's', 'v': 'B'},
                  ours={'rr': 'r', 'jj': 'j', 'L': 'j'}, merge={}),
    'ita-0': dict(voice='it', words='/usr/share/dict/italian', letters='a-zàèéìíòóùú',
                  multi=['l^', 'n^', 'tS', 'dZ', 'ts', 'dz'],
                  espeak={'l^': 'L', 'n^': 'J', '*': 'r', 'R': 'r', 'I': 'i', 'U': 'u', 'N': 'n', '@': []},
                  ours={}, merge={'E': 'e', 'O': 'o'}, doubles=True),
    'eng-0': dict(voice='en-us', words='/usr/share/dict/american-english', letters='a-z', lengths=True,
                  before={'0': 'A:'},
                  multi=['aI@', 'aI3', 'aU@', 'i@3', 'o@r', 'e@r', 'A@r', 'O@r', 'U@r', 'e@', 'A@', 'O@', 'U@', 'o@', 'oU', 'O2', 't2', 't#', 'aa', 'aI', 'aU', 'eI', 'OI', 'A:',
                         '3:', 'i:', 'u:', 'O:', 'I2', 'I#', '@L', '@2', '@5', 'a#', 'tS', 'dZ'],
                  # espeak-ng's American phonemes as the lexicon's: its
                  # r-coloured schwa is the er vowel, a vowel before r keeps
                  # the r, the flap and the glottal stop are t, the
                  # vowel of on, not and long that of father.
                  espeak={'a': '{', 'oU': '@U', '3': '3:', 'i@3': ['I', 'r'], 'e@': ['e', 'r'],
                          'A@': ['A:', 'r'], 'O@': ['O:', 'r'], 'U@': ['U', 'r'], 'aI@': ['aI', '@'],
                          'aI3': ['aI', '3:'], 'aU@': ['aU', '@'], 'I2': 'I', 'I#': 'I', 'i': 'i:', '@L': ['@', 'l'],
                          '@2': '@', '@5': '@', 'a#': '@', 'E': 'e', '0': 'A:', 'A': 'A:', 'O': 'O:', '*': 't',
                          '?': 't', 'o@': ['O:', 'r'], 'o@r': ['O:', 'r'], 'e@r': ['e', 'r'], 'A@r': ['A:', 'r'], 'O@r': ['O:', 'r'],
                          'U@r': ['U', 'r'], 'O2': 'A:', 't2': 't', 't#': 't', 'aa': '{', '2': [], '5': []},
                  ours={'Q': 'A:', 'I@': ['I', 'r'], 'e@': ['e', 'r'], 'U@': ['U', 'r']}, merge={},
                  # Lenient: a vowel's length and its tense or lax pair count
                  # alike, V as schwa, and the American merger of lot and thought.
                  lenient={'i:': 'i', 'I': 'i', 'u:': 'u', 'U': 'u', 'V': '@', 'O:': 'A:'}),
    'ger-0': dict(voice='de', words='/usr/share/dict/ngerman', letters='a-zäöüß', capital=True,
                  multi=['aI', 'aU', 'OY', 'pf', 'ts', 'tS', 'dZ', 'i:', 'e:', 'E:', 'a:', 'A:', 'o:', 'u:', 'y:',
                         '2:', 'E2'],
                  espeak={'A:': 'a:', 'r': 'R', '3': '6', 'W': '9', 'E2': 'E', 'A': 'a', 'i': 'i:', 'u': 'u:',
                          'y': 'y:', 'o': 'o:', 'e': 'e:'},
                  ours={}, merge={}, lengths=True,
                  # Lenient: a vowel's length and its tense or lax pair count
                  # alike, and a vocalised r as the r espeak-ng writes.
                  lenient={'i:': 'i', 'I': 'i', 'e:': 'e', 'E': 'e', 'E:': 'e', 'a:': 'a', 'o:': 'o', 'O': 'o',
                           'u:': 'u', 'U': 'u', 'y:': 'y', 'Y': 'y', '2:': '2', '9': '2', '6': 'R'}),
}


def sample(cfg, count):
    pattern = re.compile('[%s%s][%s]+' % (cfg['letters'], 'A-ZÄÖÜ' if cfg.get('capital') else '', cfg['letters']))
    with open(cfg['words'], encoding='utf-8') as f:
        words = [w.strip() for w in f if pattern.fullmatch(w.strip())]
    step = max(1, len(words) // count)
    return words[::step][:count]


def espeak_tokens(text, cfg):
    text = re.sub(r'\([a-z]+\)', '', text)
    for a, b in cfg.get('before', {}).items():
        text = text.replace(a, b)
    text = re.sub(r"[',;_|!\-01]", '', text)
    if not cfg.get('lengths'):
        text = re.sub(r'[0-9]', '', text)
    text = re.sub(r'\*+', '*', text)
    out = []
    i = 0
    multi = sorted(cfg['multi'], key=len, reverse=True)
    while i < len(text):
        for m in multi:
            if text.startswith(m, i):
                out.append(m)
                i += len(m)
                break
        else:
            c = text[i]
            i += 1
            if c == ':':
                if out and cfg.get('doubles') and out[-1] not in 'aeiouEOIU':
                    out.append(out[-1])
                elif out and cfg.get('lengths') and not out[-1].endswith(':'):
                    out[-1] += ':'
                continue
            out.append(c)
    return normalise(out, cfg['espeak'], cfg)


def normalise(tokens, mapping, cfg):
    out = []
    for t in tokens:
        v = mapping.get(t, t)
        out += v if isinstance(v, list) else [v]
    out = [cfg['merge'].get(t, t) for t in out]
    merged = []
    for t in out:  # an affricate written as two phonemes counts as one
        if t == 's' and merged and merged[-1] == 't':
            merged[-1] = 'ts'
        else:
            merged.append(t)
    return merged


def distance(a, b):
    row = list(range(len(b) + 1))
    for i in range(1, len(a) + 1):
        previous, row[0] = row[:], i
        for j in range(1, len(b) + 1):
            row[j] = min(previous[j] + 1, row[j - 1] + 1, previous[j - 1] + (a[i - 1] != b[j - 1]))
    return row[-1]


def timed(command, text, core):
    start = time.perf_counter()
    result = subprocess.run(['taskset', '-c', str(core)] + command, input=text.encode('utf-8'),
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start, result.stdout.decode('utf-8', 'replace')


def common_words(code):
    """The language's common lyric words shipped in data/voice/common_words/."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'data', 'voice', 'common_words',
                        code + '.txt')
    with open(path, encoding='utf-8') as f:
        seen, words = set(), []
        for w in f.read().split():
            # The dump cuts a word at an apostrophe, as the voice lines do.
            if w not in seen and "'" not in w:
                seen.add(w)
                words.append(w)
    return words


def run(code, dump, core, count, show, common=False):
    cfg = LANGS[code]
    words = common_words(code) if common else sample(cfg, count)
    ours_time, ours = timed([dump, '--phonemes', code, '-'], '\n'.join(words) + '\n', core)
    peer_time, peer = timed(['espeak-ng', '-q', '-x', '-v', cfg['voice']], ''.join(w + '.\n' for w in words), core)
    ours_lines = [line.split('\t', 1)[1] if '\t' in line else '' for line in ours.split('\n')[:len(words)]]
    peer_lines = peer.split('\n')[:len(words)]
    if len(ours_lines) < len(words) or len(peer_lines) < len(words):
        sys.exit('%s: a program gave fewer lines than words' % code)
    errors = total = alike = lenient_errors = 0
    misses = []
    lenient = cfg.get('lenient', {})
    for word, mine, theirs in zip(words, ours_lines, peer_lines):
        ref = espeak_tokens(theirs, cfg)
        hyp = normalise([t for t in mine.split(' ') if t and not t.startswith('liaison')], cfg['ours'], cfg)
        d = distance(ref, hyp)
        lenient_errors += distance([lenient.get(t, t) for t in ref], [lenient.get(t, t) for t in hyp])
        errors += d
        total += len(ref)
        alike += d == 0
        if d:
            misses.append((word, ' '.join(ref), ' '.join(hyp)))
    print('%s: %d words; phoneme error rate %.2f %% (lenient %.2f %%), words alike %.1f %%' %
          (code, len(words), 100.0 * errors / max(total, 1), 100.0 * lenient_errors / max(total, 1),
           100.0 * alike / len(words)))
    print('  ours %.0f words/s, espeak-ng %.0f words/s: ours %.2f times as fast' %
          (len(words) / ours_time, len(words) / peer_time, peer_time / ours_time))
    for word, ref, hyp in misses[:show]:
        print('  %-24s espeak-ng %-28s ours %s' % (word, ref, hyp))


def main():
    parser = argparse.ArgumentParser(description='The phonetizer against espeak-ng.')
    parser.add_argument('--dump', default='build/release/app/Cavelo Player/cavelo-dump')
    parser.add_argument('--lang', default='all')
    parser.add_argument('--core', type=int, default=2)
    parser.add_argument('--words', type=int, default=2000)
    parser.add_argument('--show', type=int, default=0)
    parser.add_argument('--common', action='store_true',
                        help="the language's common lyric words (data/voice/common_words/) instead of a sample")
    args = parser.parse_args()
    if not os.path.exists(args.dump):
        sys.exit('no %s: build it first' % args.dump)
    for code in (LANGS if args.lang == 'all' else [args.lang]):
        run(code, args.dump, args.core, args.words, args.show, args.common)


if __name__ == '__main__':
    main()
