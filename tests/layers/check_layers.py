#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own, or when a file outside
the terminal folder includes curses.

Usage: check_layers.py SOURCE_DIR    (the repository's top folder)

Each folder of src/ is a layer; ALLOWED says which folders its files may include from. A folder
that is not in the table fails too, so that a new one is placed deliberately."""
import os
import re
import sys

ALLOWED = {
    'text': {'text'},
    'sys': {'sys', 'text'},
    'catalogue': {'catalogue', 'text', 'sys'},
    'devices': {'devices', 'text', 'sys'},
    'seismicity': {'seismicity', 'text', 'sys'},
    'query': {'query', 'seismicity', 'catalogue', 'text', 'sys'},
    'terminal': {'terminal', 'devices', 'text', 'sys'},
    'app': {'app', 'query', 'catalogue', 'devices', 'terminal', 'text', 'sys'},
    'ntsearch': {'ntsearch', 'query', 'seismicity', 'catalogue', 'text', 'sys'},
    'ntimport': {'ntimport', 'catalogue', 'text', 'sys'},
    'ntserve': {'ntserve', 'query', 'seismicity', 'catalogue', 'text', 'sys'},
}
CURSES_FOLDERS = {'terminal'}
QUOTED = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
ANGLED = re.compile(r'^\s*#\s*include\s*<([^>]+)>', re.M)
CURSES = re.compile(r'^(n?cursesw?/)?(n?curses|cursesw|term|curses)\.h$|^ncursesw?/')


def problems(src):
    found = []
    for folder in sorted(os.listdir(src)):
        path = os.path.join(src, folder)
        if not os.path.isdir(path):
            continue
        if folder not in ALLOWED:
            found.append('src/%s: a folder that is not a known layer (place it in ALLOWED)' % folder)
            continue
        for d, _, files in os.walk(path):
            for f in sorted(files):
                if not f.endswith(('.h', '.hpp', '.cpp', '.cc')):
                    continue
                name = os.path.relpath(os.path.join(d, f), os.path.dirname(src))
                text = open(os.path.join(d, f), encoding='utf-8', errors='replace').read()
                for header in QUOTED.findall(text):
                    top = header.split('/')[0] if '/' in header else folder
                    if top in ALLOWED and top not in ALLOWED[folder]:
                        found.append('%s includes "%s": %s is not below %s' % (name, header, top, folder))
                for header in ANGLED.findall(text):
                    if CURSES.search(header) and folder not in CURSES_FOLDERS:
                        found.append('%s includes <%s>: curses belongs to src/terminal alone' % (name, header))
    return found


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    found = problems(os.path.join(sys.argv[1], 'src'))
    for line in found:
        print(line, file=sys.stderr)
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
