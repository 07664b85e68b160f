#!/usr/bin/env python3
"""The guide checks find what they are for, on a small tree of their own."""
import pathlib
import sys
import tempfile
import textwrap
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, str(pathlib.Path(__file__).parent))
import check_docs  # noqa: E402

SOURCE = textwrap.dedent('''
    long cap() { return readPositiveSetting("Server", "MaxSessions", 10); }
    std::chrono::seconds secondsSetting(const std::string& key, std::chrono::seconds fallback) {
        return std::chrono::seconds(readPositiveSetting("HTTP", key, fallback.count()));
    }
    auto t = secondsSetting("ConnectTimeout", 10s);
    auto name = readIniValue(configIni, "Server", "Database", "X");
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
''')

REFERENCE = textwrap.dedent('''
    # Operating

    ## Settings (config.ini)

    | Setting | Default | Meaning |
    |---|---|---|
    | `[Server] MaxSessions` | `10` | sessions |
    | `[Server] Database` | none | name |
    | `[Server] Retired` | none | no longer read |

    See [the guide](calling.md#urls-and-errors), [missing](nowhere.md),
    [a heading that moved](calling.md#gone) and [here](#settings-configini).
    `[not a link](nowhere.md)`
''')


class GuideChecks(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        root = self.root = pathlib.Path(self.dir.name)
        for folder in ("net", "docs", "tests", "build"):
            (root / folder).mkdir()
        (root / "net/client.cpp").write_text(SOURCE)
        # Tests and build trees may read anything.
        (root / "tests/t.cpp").write_text('readSetting("Test", "Only");')
        (root / "build/g.cpp").write_text('readSetting("Build", "Only");')
        (root / "README.md").write_text("[Operating](docs/operating.md)\n")
        (root / "docs/operating.md").write_text(REFERENCE)
        (root / "docs/calling.md").write_text("# Calling\n\n## URLs and errors\n")

    def tearDown(self):
        self.dir.cleanup()

    def test_settings_read_and_listed_must_match(self):
        problems = check_docs.check_settings(self.root)
        self.assertEqual(len(problems), 2, problems)
        self.assertIn("[HTTP] ConnectTimeout is read at net/client.cpp:4", problems[0])
        self.assertIn("[Server] Retired is listed in docs/operating.md but no code reads it", problems[1])

    def test_the_table_of_known_settings_must_hold_the_keys_read(self):
        (self.root / "common").mkdir()
        (self.root / "common/known_settings.cpp").write_text(textwrap.dedent('''
            constexpr KnownSetting table[] = {
                {"Server", "MaxSessions", K::Whole, 1, noLimit},
                {"Server", "Database", K::Text},
                {"Server", "Gone", K::Text},
            };
        '''))
        problems = check_docs.check_settings(self.root)
        self.assertIn("[HTTP] ConnectTimeout is read at net/client.cpp:4 but missing from common/known_settings.cpp: "
                      "--check would call it unknown", problems)
        self.assertIn("[Server] Gone is in common/known_settings.cpp but no code reads it", problems)

    def test_a_key_the_check_cannot_follow_is_reported(self):
        (self.root / "net/other.cpp").write_text('auto v = readSetting("HTTP", keys[i]);\n'
                                                'auto w = readSetting("HTTP", name);\n')
        problems = check_docs.check_settings(self.root)
        for line, key in ((1, "keys[i]"), (2, "name")):
            self.assertIn("net/other.cpp:%d: reads [HTTP] with a key this check cannot follow (%s)" % (line, key),
                          problems)

    def test_an_empty_reference_is_a_failure(self):
        (self.root / "docs/operating.md").write_text("# Operating\n")
        self.assertTrue(any("looks in the wrong place" in p for p in check_docs.check_settings(self.root)))

    def test_links_must_name_files_and_headings_that_exist(self):
        self.assertEqual(check_docs.check_links(self.root), [
            "docs/operating.md: link to nowhere.md: no such file",
            "docs/operating.md: link to calling.md#gone: no such heading",
        ])

    def test_the_packaged_config_lists_each_setting_under_its_section(self):
        (self.root / "packaging").mkdir()
        (self.root / "packaging/config.ini").write_text(textwrap.dedent('''
            [Server]
            # REST sessions held at most.
            ;MaxSessions=10
            Retired=1
            [HTTP]
            ;Database=X
        '''))
        self.assertEqual(check_docs.check_config(self.root), [
            "[Server] Database is missing from packaging/config.ini",
            "[HTTP] Database is in packaging/config.ini but not in the settings reference",
        ])


if __name__ == "__main__":
    unittest.main()
