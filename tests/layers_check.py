#!/usr/bin/env python3
"""Fails when an #include "folder/..." or a target_link_libraries() of a
CMakeLists.txt crosses the order in docs/layers.txt: upward, or sideways
between two folders of one layer.

    layers_check.py SOURCE_DIR
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/')
SOURCES = ('.cpp', '.h', '.hpp', '.cc')
TARGET = re.compile(r'\badd_(?:library|executable)\(\s*([\w-]+)')
LINK = re.compile(r'\btarget_link_libraries\(\s*([\w-]+)([^)]*)\)', re.S)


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


def cmake_files(root, rank):
    for folder in sorted(rank):
        for current, dirs, files in os.walk(os.path.join(root, folder)):
            dirs[:] = sorted(d for d in dirs if not d.startswith('.'))
            if 'CMakeLists.txt' in files:
                path = os.path.join(current, 'CMakeLists.txt')
                with open(path, encoding='utf-8', errors='replace') as f:
                    yield folder, path, re.sub(r'#[^\n]*', '', f.read())


def link_violations(root, rank):
    """Links between the project's own targets, by the folder that adds each."""
    owner = {}
    files = list(cmake_files(root, rank))
    for folder, _, text in files:
        for match in TARGET.finditer(text):
            owner.setdefault(match.group(1), folder)
    found = []
    for folder, path, text in files:
        for match in LINK.finditer(text):
            source = owner.get(match.group(1), folder)
            for item in match.group(2).split():
                target = owner.get(item)
                if target is None or target == source:
                    continue
                if rank[target] <= rank[source]:
                    kind = 'up' if rank[target] < rank[source] else 'sideways'
                    where = os.path.relpath(path, root)
                    found.append(f'{where}: {match.group(1)} ({source}/) links {item} ({target}/) ({kind})')
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else '.'
    rank = read_layers(os.path.join(root, 'docs', 'layers.txt'))
    found = violations(root, rank) + link_violations(root, rank)
    for line in found:
        print(line)
    if found:
        print(f'{len(found)} include(s) or link(s) against docs/layers.txt')
        return 1
    print(f'{len(rank)} folders follow docs/layers.txt')
    return 0


if __name__ == '__main__':
    sys.exit(main())
