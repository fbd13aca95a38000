#!/usr/bin/env python3
"""Collects the Czech catalogue texts that a Markdown text quotes beside a
message identifier, so that the tests can hold the catalogue to them.

Usage: extract_czech_quotes.py TEXT.md [--lines] > tests/app/data/czech_quotes.tsv

Output: one line per (identifier, kind, text), tab-separated, sorted; kind is
"exact", or "prefix" where only the beginning of the text is quoted. Line
breaks stay written as \\r\\n, as in the catalogue table. With --lines the
source line number is added, for reviewing the result.

Recognised forms: `message 47 "..."`, `462 "..."`, `message 503: "..."`,
`message 432 (begins "...")`, `message 252 (Czech "...")`, `"..." (message 121)`,
`"..." (18)`, lists such as `messages 54, 55, 56 ("...", "...", "...")`,
`messages 570 to 583 (...)` and `"...", "..." (messages 495 to 497`, table
rows `| 6 | "Dotaz" |` where the quote's column is headed "Czech...", and
`message 397 formatted with ...: "..."`. English lists and quotes that are
known English texts are left out.
"""
import re
import sys

QUOTE = re.compile(r'"([^"\n]*)"')
IDS = r'(\d{1,3}(?:(?:\s+to\s+|\s*[–-]\s*)\d{1,3}|(?:,\s*\d{1,3})+)?)'
# identifier(s) right before a run of quotes, with what may stand between
BEGINS = (r'|\s*\((?:its Czech text |it )?(begins)\s+|\s*\([a-z]+;\s*(?:(begins)\s+)?'
          r'|\s*\(Czech\s+')
FORWARD_SINGLE = [
    # after "message", "menu", "(" ...: also "message 591, "..."" and "message 503: "...""
    re.compile(r'(?:\b(?:messages?|menu|hint|title|caption|and)\s+|\(\s*)'
               r'(\d{1,3})(\s*|\s*\(\s*|\s*:\s*|\)\s*:\s*|,\s*' + BEGINS + r')$'),
    # a bare number in a list or table cell: only directly before its quote
    re.compile(r'(?<![\w.−×-])(?<![×x] )(\d{1,3})(\s*|\s*\(\s*' + BEGINS + r')$'),
]
FORWARD_LIST = re.compile(r'(?<![\d.,×x])messages\s+' + IDS + r'[^"\d]{0,40}$')
BACKWARD = re.compile(r'^\s*\((?:messages?\s+)?' + IDS + r'(?=[);,])')
# Quotes beside a number that is no message identifier.
NOT_CATALOGUE = {(0, '.png')}
# "message 397 formatted with ... joined by ", ": "..."": the text after a colon
FORMATTED = re.compile(r'\bmessage\s+(\d{1,3})\s+formatted\b[^"]*"[^"\w]*"[^"]*:\s*$')
# a table cell holding only an identifier, right before the quote's cell
TABLE_CELL = re.compile(r'(?:^|\|)\s*(\d{1,3})\s*\|\s*$')


def expand(ids):
    m = re.fullmatch(r'(\d+)(?:\s+to\s+|\s*[–-]\s*)(\d+)', ids)
    if m:
        return list(range(int(m.group(1)), int(m.group(2)) + 1))
    return [int(x) for x in re.split(r',\s*', ids)]


def czech_column(lines, index, line_prefix):
    """True when, in the table around line index, the column that starts after
    line_prefix is headed "Czech..."."""
    while index >= 0 and lines[index].startswith('|'):
        index -= 1
    header = lines[index + 1].split('|')
    column = line_prefix.count('|')
    return len(header) > column and header[column].strip().startswith('Czech')


def english_lines(lines):
    """Indexes of the English catalogue list and of the English text lists."""
    skip, in_list = set(), False
    for n, line in enumerate(lines):
        if line.startswith('Catalogue: the English text'):
            in_list = True
        elif in_list and line and not line.startswith('- '):
            in_list = False
        if in_list or line.startswith('English texts of'):
            skip.add(n)
    return skip, english_texts(lines)


def english_texts(lines):
    texts = set()
    for line in lines:
        m = re.match(r'^- \d{1,3} "(.*)"$', line)
        if m:
            texts.add(m.group(1))
    return texts


def quote_runs(line):
    """Groups the quotes of a line into runs separated only by commas."""
    runs = []
    for m in QUOTE.finditer(line):
        if runs and re.fullmatch(r',\s*', line[runs[-1][-1].end():m.start()]):
            runs[-1].append(m)
        else:
            runs.append([m])
    return runs


def run_hits(line, runs, k, lines, n):
    run = runs[k]
    before = line[runs[k - 1][-1].end() if k else 0:run[0].start()]
    after = line[run[-1].end():runs[k + 1][0].start() if k + 1 < len(runs) else len(line)]
    texts = [m.group(1) for m in run]
    m = TABLE_CELL.search(before)
    if line.startswith('|') and m and czech_column(lines, n, line[:run[0].start()]):
        yield int(m.group(1)), 'exact', texts[0]
        return
    m = FORWARD_LIST.search(before)
    if m and len(expand(m.group(1))) == len(texts):
        yield from ((i, 'exact', t) for i, t in zip(expand(m.group(1)), texts))
        return
    m = next(filter(None, (r.search(before) for r in FORWARD_SINGLE)), None)
    if m:
        yield int(m.group(1)), 'prefix' if (m.group(3) or m.group(4)) else 'exact', texts[0]
        return
    m = FORMATTED.search(line[:run[0].start()])
    if m:
        yield int(m.group(1)), 'exact', texts[0]
        return
    m = BACKWARD.match(after)
    if m:
        ids = expand(m.group(1))
        if len(ids) == len(texts):
            yield from ((i, 'exact', t) for i, t in zip(ids, texts))
        elif len(ids) == 1:
            yield ids[0], 'exact', texts[-1]


def extract(lines):
    skip, english = english_lines(lines)
    found = set()
    for n, line in enumerate(lines):
        if n in skip:
            continue
        runs = quote_runs(line)
        for k in range(len(runs)):
            for ident, kind, text in run_hits(line, runs, k, lines, n):
                if ident > 621 or (text in english and 'English' in line) \
                        or (ident, text) in NOT_CATALOGUE:
                    continue
                found.add((ident, kind, text, n + 1))
    return found


def main():
    with open(sys.argv[1], encoding='utf-8') as f:
        lines = f.read().split('\n')
    found = extract(lines)
    if '--lines' in sys.argv:
        rows = sorted(found)
    else:
        rows = sorted({(i, k, t) for i, k, t, _ in found})
    for row in rows:
        print('\t'.join(str(x) for x in row))


if __name__ == '__main__':
    main()
