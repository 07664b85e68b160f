#!/usr/bin/env python3
"""The catalogue check finds what it is for, on a small tree of its own."""
import json
import pathlib
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, str(pathlib.Path(__file__).parent))
import check_catalogues  # noqa: E402

FILES = {
    "operations/monitor_language.h": 'inline constexpr std::array<std::string_view, 2> monitorLanguages{"pt-BR", "en"};\n',
    "operations/monitor.cpp": 'return errorAnswer(404, "noExchange", "No exchange", {{"id", id}});\n'
                              'return errorAnswer(500, "", error.what());\n',
    "operations/monitor/index.html": '<!DOCTYPE html>\n<title data-i18n="page.title"></title>\n'
                                     '<option value="pt-BR" data-i18n="language.pt-BR"></option>\n'
                                     '<option value="en" data-i18n="language.en"></option>\n'
                                     '<input data-i18n-placeholder="filters.any">\n',
    "operations/monitor/monitor.js": 't("log.shown.none"); tn("log.shown", n); t("error." + code, body);\n',
}
CATALOGUE = {
    "page.title": "Monitor", "language.pt-BR": "Português", "language.en": "English", "filters.any": "qualquer",
    "log.shown.none": "Nada", "log.shown.one": "{#count} integração", "log.shown.other": "{#count} integrações",
    "error.noExchange": "A integração {id} não existe.",
}


class CatalogueChecks(unittest.TestCase):
    def tree(self, change=None):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        root = pathlib.Path(folder.name)
        files = dict(FILES)
        catalogues = {"pt-BR": dict(CATALOGUE), "en": dict(CATALOGUE)}
        if change:
            change(files, catalogues)
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text, encoding="utf-8")
        (root / "operations/monitor/i18n").mkdir()
        for language, catalogue in catalogues.items():
            text = catalogue if isinstance(catalogue, str) else json.dumps(catalogue, ensure_ascii=False)
            (root / f"operations/monitor/i18n/{language}.json").write_text(text, encoding="utf-8")
        return check_catalogues.problems(root)

    def test_a_complete_tree_passes(self):
        self.assertEqual(self.tree(), [])

    def test_each_fault_is_named(self):
        def drop(language, key):
            return lambda files, catalogues: catalogues[language].pop(key)

        def setting(language, key, text):
            return lambda files, catalogues: catalogues[language].__setitem__(key, text)

        def appending(name, text):
            return lambda files, catalogues: files.__setitem__(name, files[name] + text)

        def twice(files, catalogues):
            catalogues["en"] = '{"page.title": "a", "page.title": "b"}'

        cases = [
            (drop("en", "filters.any"), "en.json lacks filters.any"),
            (drop("pt-BR", "log.shown.other"), "pt-BR.json lacks log.shown.other"),
            (setting("en", "error.noExchange", "Exchange {ids} is not there."), "error.noExchange: the placeholders differ"),
            (setting("en", "log.shown.one", "{count} exchange"), "log.shown.one: the placeholders differ"),
            (setting("pt-BR", "page.title", " "), "pt-BR.json: page.title is no text"),
            (appending("operations/monitor/monitor.js", 't("log.gone");'), "monitor.js uses log.gone"),
            (appending("operations/monitor/index.html", '<b data-i18n-title="page.gone"></b>'), "index.html uses page.gone"),
            (appending("operations/monitor.cpp", 'errorAnswer(409, "busy", "Busy");'), "monitor.cpp (error code) uses error.busy"),
            (appending("operations/monitor/index.html", '<h1>Integration monitor</h1>'), "index.html has text of its own"),
            (setting("en", "page.unused", "x"), "page.unused is in the catalogues but nothing uses it"),
            (appending("operations/monitor/index.html", '<option value="es" data-i18n="language.es"></option>'),
             "the page's language switch offers"),
        ]
        for change, expected in cases:
            with self.subTest(expected=expected):
                found = self.tree(change)
                self.assertTrue(any(p.startswith(expected) for p in found), found)
        with self.assertRaises(SystemExit) as raised:
            self.tree(twice)
        self.assertIn("page.title appears twice", str(raised.exception))


if __name__ == "__main__":
    unittest.main()
