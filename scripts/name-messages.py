#!/usr/bin/env python3
"""Replaces message numbers in the sources by the catalogue's names.

Usage: name-messages.py [DIR...]   (default: src tests bench)

Rewrites MsgText(123), MsgTextIn(language, 123) and MsgCounted(123, n) into
msg::kName, and message constants of the form `constexpr int kMsgX = 123;`
into `= msg::kName`, so that a message's number lives only in the catalogue.
Run it after adding code that still names a message by its number.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CALL = re.compile(r'\b(MsgText|MsgCounted)\(\s*([0-9]+)\b')
CALL_IN = re.compile(r'\b(MsgTextIn)\(([^(),]+),\s*([0-9]+)\b')
CONST = re.compile(r"(constexpr int (?!kLastMsgId|kMsgCount)k\w*Msg\w*\s*=\s*)([0-9]+);")
CONST_IN_MSG_NAMESPACE = re.compile(r'(namespace \w*msg\w* \{.*?\n\})', re.S)
PLAIN_CONST = re.compile(r'(constexpr int k\w+\s*=\s*)([0-9]+);')


def read_names():
    names = {}
    with open(os.path.join(ROOT, 'src/app/catalogue.tsv'), encoding='utf-8') as f:
        for line in f:
            if line.startswith('#') or not line.strip():
                continue
            fields = line.split('\t')
            if fields[1]:
                names[int(fields[0])] = fields[1]
    return names


def rewrite(text, names, own_header_first=False):
    def name(number):
        return 'msg::' + names[int(number)] if int(number) in names else None

    def call(m):
        n = name(m.group(2))
        return f'{m.group(1)}({n}' if n else m.group(0)

    def call_in(m):
        n = name(m.group(3))
        return f'{m.group(1)}({m.group(2)}, {n}' if n else m.group(0)

    def const(m):
        n = name(m.group(2))
        return f'{m.group(1)}{n};' if n else m.group(0)

    text = CALL.sub(call, text)
    text = CALL_IN.sub(call_in, text)
    text = CONST.sub(const, text)
    text = CONST_IN_MSG_NAMESPACE.sub(lambda m: PLAIN_CONST.sub(const, m.group(1)), text)
    return with_names_header(text, own_header_first)


def with_names_header(text, own_header_first):
    """Includes uMsgIds.h where names are used without uLang.h (after a
    source's own header, which comes first)."""
    if 'msg::' not in text or '"uLang.h"' in text or '"uMsgIds.h"' in text:
        return text
    lines = text.split('\n')
    quoted = [i for i, line in enumerate(lines) if line.startswith('#include "')]
    include = '#include "uMsgIds.h"'
    if not quoted:
        at = next(i for i, line in enumerate(lines) if line.startswith('#pragma once')) + 1
        lines[at:at] = ['', include]
        return '\n'.join(lines)
    candidates = quoted[1:] if own_header_first else quoted
    later = [i for i in candidates if lines[i].lower() > include.lower()]
    at = later[0] if later else quoted[-1] + 1
    lines[at:at] = [include]
    return '\n'.join(lines)


def main():
    names = read_names()
    dirs = sys.argv[1:] or ['src', 'tests', 'bench']
    for top in dirs:
        for folder, _, files in os.walk(os.path.join(ROOT, top)):
            for file in files:
                if not file.endswith(('.cpp', '.h')):
                    continue
                path = os.path.join(folder, file)
                with open(path, encoding='utf-8') as f:
                    old = f.read()
                new = rewrite(old, names, file.endswith('.cpp'))
                if new != old:
                    with open(path, 'w', encoding='utf-8') as f:
                        f.write(new)
                    print(path)


if __name__ == '__main__':
    main()
