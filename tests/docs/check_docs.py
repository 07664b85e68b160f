#!/usr/bin/env python3
"""Checks the guides against the code.

check_docs.py settings ROOT   every config.ini key the code reads is a row of
                              the settings reference, and every row is read;
                              the table of known settings that --check uses
                              (common/known_settings.cpp) holds the same keys
check_docs.py links ROOT      relative links between README.md and docs/*.md
                              name files and headings that exist
check_docs.py config ROOT     packaging/config.ini lists every setting of the
                              reference under its section, and no other
"""
import os
import pathlib
import re
import sys

SOURCE_SUFFIXES = {".cpp", ".cc", ".h", ".hpp"}
LITERAL = r'"(\w+)"'
IDENT = r"([A-Za-z_]\w*)"

# readSetting("Section", "Key", ...), readPositiveSetting(...), readSeconds(...)
DIRECT_READ = re.compile(r"\bread\w*\(\s*" + LITERAL + r"\s*,\s*" + LITERAL)
# readIniValue(file, "Section", "Key", ...): the window's own config.ini
FILE_READ = re.compile(r"\breadIniValue\(\s*[^,()]+,\s*" + LITERAL + r"\s*,\s*" + LITERAL)
# A helper that fixes the section and passes its caller's key on.
FORWARDED_READ = re.compile(r"\b(read\w*)\(\s*" + LITERAL + r"\s*,(?!\s*\")\s*([^,)]*?)\s*[,)]")
FUNCTION_HEAD = re.compile(r"\b(\w+)\s*\(([^()]*)\)\s*(?:const\s*)?\{")
REFERENCE_ROW = re.compile(r"^\|\s*`\[(\w+)\]\s+(\w+)`\s*\|", re.M)
# {"Section", "Key", K::Kind, ...} in the table of known settings
KNOWN_ROW = re.compile(r"^\s*\{\s*" + LITERAL + r"\s*,\s*" + LITERAL + r"\s*,\s*K::", re.M)
KNOWN_TABLE = "common/known_settings.cpp"


def guides(root):
    return [root / "README.md"] + sorted((root / "docs").glob("*.md"))


def source_files(root):
    for folder, subfolders, files in os.walk(root):
        if pathlib.Path(folder) == root:
            # Tests may read any setting; build trees hold generated copies.
            subfolders[:] = [d for d in subfolders if d != "tests" and not d.startswith(("build", "."))]
        subfolders.sort()
        for name in sorted(files):
            if pathlib.Path(name).suffix in SOURCE_SUFFIXES:
                yield pathlib.Path(folder) / name


def enclosing_helper(text, match):
    """The function around a forwarded read whose first parameter is the key."""
    helper = None
    for head in FUNCTION_HEAD.finditer(text, 0, match.start()):
        helper = head
    key = match.group(3)
    if helper and re.fullmatch(IDENT, key) and re.search(r"\b" + key + r"\s*$", helper.group(2).split(",")[0]):
        return helper.group(1)
    return None


def settings_read(root):
    read, problems = {}, []
    for path in source_files(root):
        text = path.read_text(encoding="utf-8", errors="replace")
        where = lambda m: "%s:%d" % (path.relative_to(root), text.count("\n", 0, m.start()) + 1)
        for pattern in (DIRECT_READ, FILE_READ):
            for m in pattern.finditer(text):
                read.setdefault((m.group(1), m.group(2)), where(m))
        forwarded = list(FORWARDED_READ.finditer(text))
        helpers = {m: enclosing_helper(text, m) for m in forwarded}
        for m in forwarded:
            if m.group(1) in helpers.values():
                continue  # a call of such a helper, found through the helper
            keys = re.findall(r"\b" + helpers[m] + r"\(\s*" + LITERAL, text) if helpers[m] else []
            if not keys:
                problems.append("%s: reads [%s] with a key this check cannot follow (%s)"
                                % (where(m), m.group(2), m.group(3)))
            for key in keys:
                read.setdefault((m.group(2), key), where(m))
    return read, problems


def settings_listed(root):
    listed = {}
    for guide in guides(root):
        for m in REFERENCE_ROW.finditer(guide.read_text(encoding="utf-8")):
            listed.setdefault((m.group(1), m.group(2)), guide.relative_to(root))
    return listed


def check_settings(root):
    read, problems = settings_read(root)
    listed = settings_listed(root)
    for (section, key), where in sorted(read.items()):
        if (section, key) not in listed:
            problems.append("[%s] %s is read at %s but missing from the settings reference"
                            % (section, key, where))
    for (section, key), guide in sorted(listed.items()):
        if (section, key) not in read:
            problems.append("[%s] %s is listed in %s but no code reads it" % (section, key, guide))
    known_table = root / KNOWN_TABLE
    if known_table.exists():
        known = set(KNOWN_ROW.findall(known_table.read_text(encoding="utf-8")))
        for (section, key), where in sorted(read.items()):
            if (section, key) not in known:
                problems.append("[%s] %s is read at %s but missing from %s: --check would call it unknown"
                                % (section, key, where, KNOWN_TABLE))
        for section, key in sorted(known - set(read)):
            problems.append("[%s] %s is in %s but no code reads it" % (section, key, KNOWN_TABLE))
    if not read or not listed:
        problems.append("found %d settings read and %d listed: the check looks in the wrong place"
                        % (len(read), len(listed)))
    return problems


def settings_in_config(path):
    """The [Section] Key pairs a config.ini names, set or commented out."""
    found, section = set(), None
    for line in path.read_text(encoding="utf-8").splitlines():
        m = re.match(r"^\[(\w+)\]\s*$", line)
        if m:
            section = m.group(1)
        m = re.match(r"^;?(\w+)=", line)
        if m:
            found.add((section, m.group(1)))
    return found


def check_config(root):
    config = root / "packaging" / "config.ini"
    listed, named = settings_listed(root), settings_in_config(config)
    problems = ["[%s] %s is missing from %s" % (s, k, config.relative_to(root))
                for s, k in sorted(set(listed) - named)]
    problems += ["[%s] %s is in %s but not in the settings reference" % (s, k, config.relative_to(root))
                 for s, k in sorted(named - set(listed), key=str)]
    return problems


def without_code(markdown):
    markdown = re.sub(r"^```.*?^```", "", markdown, flags=re.M | re.S)
    markdown = re.sub(r"^(?: {4}|\t).*$", "", markdown, flags=re.M)
    return re.sub(r"`[^`\n]*`", "", markdown)


def anchor(heading):
    """The id a Markdown renderer gives a heading (GitHub's rule)."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def anchors(path):
    found = set()
    for line in without_fences(path.read_text(encoding="utf-8")).splitlines():
        m = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if m:
            base = anchor(m.group(1))
            name, n = base, 1
            while name in found:
                name, n = "%s-%d" % (base, n), n + 1
            found.add(name)
    return found


def without_fences(markdown):
    return re.sub(r"^```.*?^```", "", markdown, flags=re.M | re.S)


def check_links(root):
    problems = []
    for guide in guides(root):
        text = without_code(guide.read_text(encoding="utf-8"))
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"^[a-z]+:", target):
                continue
            file_part, _, fragment = target.partition("#")
            path = (guide.parent / file_part).resolve() if file_part else guide
            name = guide.relative_to(root)
            if not path.exists():
                problems.append("%s: link to %s: no such file" % (name, target))
            elif fragment and path.suffix == ".md" and fragment not in anchors(path):
                problems.append("%s: link to %s: no such heading" % (name, target))
    return problems


def main(argv):
    checks = {"settings": check_settings, "links": check_links, "config": check_config}
    if len(argv) != 3 or argv[1] not in checks:
        print(__doc__, file=sys.stderr)
        return 2
    problems = checks[argv[1]](pathlib.Path(argv[2]).resolve())
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
