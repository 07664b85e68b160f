#!/usr/bin/env python3
"""Fails when an #include "folder/..." or a target_link_libraries() of a
CMakeLists.txt crosses the order in docs/layers.txt: upward, or sideways
between two folders of one layer; and when a target links one of the
project's libraries that none of its sources includes.

    layers_check.py SOURCE_DIR
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+/)[^"/]*"')
SOURCES = ('.cpp', '.h', '.hpp', '.cc')
TARGET = re.compile(r'\badd_(?:library|executable)\(\s*([\w-]+)')
SOURCES_OF = re.compile(r'\b(add_library|add_executable|target_sources)\(\s*([\w-]+)([^)]*)\)', re.S)
ANY_INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
LINK = re.compile(r'\btarget_link_libraries\(\s*([\w-]+)([^)]*)\)', re.S)


def read_layers(path):
    """Folder -> layer index (0 is the top). A subfolder named on a line of
    its own ("db/embedded") is a layer apart from its folder."""
    rank = {}
    layer = 0
    with open(path, encoding='utf-8') as f:
        for line in f:
            folders = [folder.strip('/') for folder in line.split('#', 1)[0].split()]
            if not folders:
                continue
            for folder in folders:
                if folder in rank:
                    raise SystemExit(f'{path}: {folder} is on two layers')
                rank[folder] = layer
            layer += 1
    return rank


def layer_of(path, rank):
    """The deepest folder of docs/layers.txt that holds a relative path, or None."""
    parts = path.replace(os.sep, '/').split('/')
    for end in range(len(parts), 0, -1):
        folder = '/'.join(parts[:end])
        if folder in rank:
            return folder
    return None


def walk(root, rank):
    """(layer, folder on disk, file names) of every folder under the top-level layers."""
    for top in sorted(folder for folder in rank if '/' not in folder):
        for current, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(d for d in dirs if not d.startswith('.'))
            yield layer_of(os.path.relpath(current, root), rank), current, files


def violations(root, rank):
    found = []
    for folder, current, files in walk(root, rank):
        for name in sorted(files):
            if not name.endswith(SOURCES):
                continue
            path = os.path.join(current, name)
            with open(path, encoding='utf-8', errors='replace') as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = layer_of(match.group(1), rank)
                    if target is None or target == folder:
                        continue
                    if rank[target] <= rank[folder]:
                        where = os.path.relpath(path, root)
                        kind = 'up' if rank[target] < rank[folder] else 'sideways'
                        found.append(f'{where}:{number}: {folder}/ includes {target}/ ({kind}): {line.strip()}')
    return found


def cmake_files(root, rank):
    for folder, current, files in walk(root, rank):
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


def target_sources(root, rank):
    """Target -> (is a library, its source paths relative to root)."""
    targets = {}
    for _, path, text in cmake_files(root, rank):
        base = os.path.relpath(os.path.dirname(path), root)
        for match in SOURCES_OF.finditer(text):
            kind, name = match.group(1), match.group(2)
            library, sources = targets.setdefault(name, (kind == 'add_library', []))
            sources += [os.path.normpath(os.path.join(base, item)) for item in match.group(3).split()
                        if item.endswith(SOURCES)]
    return targets


def header_owners(targets):
    """A header belongs to the library that builds its .cpp; a header of its
    own belongs to the libraries built in its folder."""
    by_stem, by_folder = {}, {}
    for name, (library, sources) in targets.items():
        for source in sources:
            by_stem.setdefault(os.path.splitext(source)[0], set()).add(name)
            if library:
                by_folder.setdefault(os.path.dirname(source), set()).add(name)

    def owners(header):
        stem = os.path.splitext(header)[0]
        return by_stem.get(stem) or by_folder.get(os.path.dirname(header), set())
    return owners


def included_targets(root, sources, name, owners):
    """The libraries whose headers the target's sources include, following
    the target's own headers."""
    pending = list(sources) + [os.path.splitext(s)[0] + '.h' for s in sources]
    seen, used = set(), set()
    while pending:
        path = pending.pop()
        if path in seen or not os.path.isfile(os.path.join(root, path)):
            continue
        seen.add(path)
        with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
            for header in ANY_INCLUDE.findall(f.read()):
                found = owners(header)
                used |= found
                if name in found:
                    pending.append(header)
    return used


def unused_links(root, rank):
    targets = target_sources(root, rank)
    owners = header_owners(targets)
    found = []
    for _, path, text in cmake_files(root, rank):
        for match in LINK.finditer(text):
            name = match.group(1)
            if name not in targets:
                continue
            used = included_targets(root, targets[name][1], name, owners)
            for item in match.group(2).split():
                if item in targets and targets[item][0] and item != name and item not in used:
                    where = os.path.relpath(path, root)
                    found.append(f'{where}: {name} links {item}, but none of its sources includes it (unused)')
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else '.'
    rank = read_layers(os.path.join(root, 'docs', 'layers.txt'))
    found = violations(root, rank) + link_violations(root, rank) + unused_links(root, rank)
    for line in found:
        print(line)
    if found:
        print(f'{len(found)} include(s) or link(s) against docs/layers.txt')
        return 1
    print(f'{len(rank)} folders follow docs/layers.txt')
    return 0


if __name__ == '__main__':
    sys.exit(main())
