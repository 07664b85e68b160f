#!/usr/bin/env python3
"""Fails when an #include "folder/..." crosses the order in docs/layers.txt:
upward, or sideways between two folders of one layer.

    layers_check.py SOURCE_DIR
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/')
SOURCES = ('.cpp', '.h', '.hpp', '.cc')


def read_layers(path):
    """Folder -> layer index (0 is the top)."""
    rank = {}
    layer = 0
    with open(path, encoding='utf-8') as f:
        for line in f:
            folders = line.split('#', 1)[0].replace('/', ' ').split()
            if not folders:
                continue
            for folder in folders:
                if folder in rank:
                    raise SystemExit(f'{path}: {folder} is on two layers')
                rank[folder] = layer
            layer += 1
    return rank


def violations(root, rank):
    found = []
    for folder in sorted(rank):
        base = os.path.join(root, folder)
        for current, dirs, files in os.walk(base):
            dirs[:] = sorted(d for d in dirs if not d.startswith('.'))
            for name in sorted(files):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(current, name)
                with open(path, encoding='utf-8', errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        target = match.group(1)
                        if target == folder or target not in rank:
                            continue
                        if rank[target] <= rank[folder]:
                            where = os.path.relpath(path, root)
                            kind = 'up' if rank[target] < rank[folder] else 'sideways'
                            found.append(f'{where}:{number}: {folder}/ includes {target}/ ({kind}): {line.strip()}')
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else '.'
    rank = read_layers(os.path.join(root, 'docs', 'layers.txt'))
    found = violations(root, rank)
    for line in found:
        print(line)
    if found:
        print(f'{len(found)} include(s) against docs/layers.txt')
        return 1
    print(f'{len(rank)} folders follow docs/layers.txt')
    return 0


if __name__ == '__main__':
    sys.exit(main())
