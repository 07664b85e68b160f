#!/usr/bin/env python3
"""The monitor page's message catalogues against the page, its script and the
server's error codes: every language has every key with the same
placeholders, and every key the page asks for exists.

    check_catalogues.py SOURCE_ROOT
"""
import json
import pathlib
import re
import sys

PAGE = pathlib.Path("operations/monitor")
PLACEHOLDER = re.compile(r"\{#?[\w-]+\}")
HTML_KEY = re.compile(r'data-i18n(?:-placeholder|-title|-aria-label)?="([^"]+)"')
SCRIPT_KEY = re.compile(r"""\b(tn?)\(\s*["']([^"']+)["']\s*[,)]""")
ERROR_CODE = re.compile(r'errorAnswer\(\s*\d+,\s*"(\w+)"|\{"code",\s*"(\w+)"\}')
LANGUAGES = re.compile(r"monitorLanguages\{([^}]*)\}")
OPTION = re.compile(r'<option value="([^"]+)"[^>]*data-i18n="language\.')


def unique_keys(pairs):
    result = {}
    for key, value in pairs:
        if key in result:
            raise ValueError(f"key {key} appears twice")
        result[key] = value
    return result


def read_catalogue(path):
    try:
        return json.loads(path.read_text(encoding="utf-8"), object_pairs_hook=unique_keys)
    except ValueError as error:
        raise SystemExit(f"{path}: {error}")


def used_keys(root):
    """Keys the page, the script and the server's error codes ask for, each with where."""
    used = {}
    page = (root / PAGE / "index.html").read_text(encoding="utf-8")
    for key in HTML_KEY.findall(page):
        used.setdefault(key, "index.html")
    script = (root / PAGE / "monitor.js").read_text(encoding="utf-8")
    for function, key in SCRIPT_KEY.findall(script):
        for full in ([key + ".one", key + ".other"] if function == "tn" else [key]):
            used.setdefault(full, "monitor.js")
    for source in sorted((root / "operations").glob("monitor*.cpp")):
        for code in filter(None, sum(ERROR_CODE.findall(source.read_text(encoding="utf-8")), ())):
            used.setdefault("error." + code, source.name + " (error code)")
    return used


def problems(root):
    root = pathlib.Path(root)
    found = []
    header = (root / "operations" / "monitor_language.h").read_text(encoding="utf-8")
    languages = re.findall(r'"([^"]+)"', LANGUAGES.search(header).group(1))
    offered = OPTION.findall((root / PAGE / "index.html").read_text(encoding="utf-8"))
    if offered != languages:
        found.append(f"the page's language switch offers {offered}, the server {languages}")
    folder = root / PAGE / "i18n"
    files = sorted(p.stem for p in folder.glob("*.json"))
    for extra in sorted(set(files) - set(languages)):
        found.append(f"i18n/{extra}.json is no language of the server's")
    catalogues = {}
    for language in languages:
        path = folder / f"{language}.json"
        if not path.exists():
            found.append(f"no catalogue i18n/{language}.json")
            continue
        catalogues[language] = read_catalogue(path)
    all_keys = set().union(*catalogues.values()) if catalogues else set()
    for language, catalogue in catalogues.items():
        for key in sorted(all_keys - set(catalogue)):
            found.append(f"{language}.json lacks {key}")
        for key, text in catalogue.items():
            if not isinstance(text, str) or not text.strip():
                found.append(f"{language}.json: {key} is no text")
    for key in sorted(all_keys):
        shapes = {language: sorted(PLACEHOLDER.findall(c[key]))
                  for language, c in catalogues.items() if isinstance(c.get(key), str)}
        if len({tuple(s) for s in shapes.values()}) > 1:
            found.append(f"{key}: the placeholders differ: {shapes}")
    page = (root / PAGE / "index.html").read_text(encoding="utf-8")
    words = re.sub(r"<!DOCTYPE[^>]*>|<[^>]+>", " ", page).split()
    if words:
        found.append(f"index.html has text of its own, not from a catalogue: {' '.join(words)[:80]}")
    used = used_keys(root)
    for key, where in sorted(used.items()):
        if key not in all_keys:
            found.append(f"{where} uses {key}, which no catalogue has")
    for key in sorted(all_keys - set(used)):
        found.append(f"{key} is in the catalogues but nothing uses it")
    return found


def main():
    found = problems(sys.argv[1])
    for problem in found:
        print(problem)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
