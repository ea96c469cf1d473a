"""The changelog as the packages carry it: a changelog whose items hold what
a list or a macro would take for its own (";", "$", "\\", quotes, brackets,
"%", non-ASCII) is written into the .deb and the .rpm as it stands, which
their checks' comparison with the changelog finds; a package whose
changelog differs by one character is found out; a malformed changelog
stops the build.

usage: changelog_test.py WORK
    builds in WORK (made anew). Exits 77 (skipped) without dpkg-deb or
    rpmbuild.
"""

import gzip
import importlib.util
import os
import shutil
import subprocess
import sys
import unittest

PACKAGING = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(PACKAGING)
sys.path.insert(0, PACKAGING)

import changelog  # noqa: E402

TRICKY = """# Changelog

## 1.0.0 (2026-12-16)

- Looked up whole; what is read is $HOME, ${HOME} and $(true), a \\ and \\n,
  "double" and 'single' quotes, [brackets] {braces} (parens), 100% and
  non-ASCII: \u00e9 \u00fc \u2014.
- A second item.

## 0.9.0 (2026-02-01)

- An older entry; a semicolon at the end;
"""

WORK = None


def load(name, path):
    found = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def run(*args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kwargs)


def build(name, changelog_path, *options):
    """A Release build of the tree in WORK/name, with changelog_path as its
    changelog, and its package of the format name (cpack); returns the
    folder that holds the package."""
    folder = os.path.join(WORK, name)
    run("cmake", "-S", TOP, "-B", folder, "-DBUILD_TESTING=OFF",
        f"-DTIMEGAPS_CHANGELOG={changelog_path}", f"-DTIMEGAPS_FORMATS={name}", *options)
    run("cmake", "--build", folder, "-j4")
    packages = os.path.join(folder, "package", name)
    run("cpack", cwd=packages)
    return packages


class PackagedChangelog(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.changelog = os.path.join(WORK, "CHANGELOG.md")
        with open(cls.changelog, "w", encoding="utf-8") as f:
            f.write(TRICKY)
        cls.deb_check = load("deb_check", os.path.join(PACKAGING, "deb", "check.py"))
        cls.rpm_check = load("rpm_check", os.path.join(PACKAGING, "rpm", "check.py"))

    def test_the_deb_carries_every_item_as_it_stands(self):
        folder = build("deb", self.changelog)
        deb = [name for name in os.listdir(folder) if name.endswith(".deb")]
        self.assertEqual(len(deb), 1)
        root = os.path.join(WORK, "deb-root")
        run("dpkg-deb", "-x", os.path.join(folder, deb[0]), root)
        path = os.path.join(root, "usr", "share", "doc", "timegaps", "changelog.gz")
        with gzip.open(path, "rt", encoding="utf-8") as f:
            text = f.read()
        self.assertIn("  * Looked up whole; what is read is $HOME, ${HOME} and $(true), a \\",
                      text)
        entries = self.deb_check.debian_changelog_entries(text)
        self.assertIsNone(changelog.difference(entries, self.changelog))
        # One character changed in an item is found.
        changed = self.deb_check.debian_changelog_entries(text.replace("whole;", "whole,"))
        self.assertIn("line 0", changelog.difference(changed, self.changelog))

    def test_the_rpm_carries_every_item_as_it_stands(self):
        folder = build("rpm", self.changelog, "-DTIMEGAPS_STATIC=ON")
        rpm = [name for name in os.listdir(folder) if name.endswith(".rpm")]
        self.assertEqual(len(rpm), 1)
        lines = run("rpm", "-qp", "--changelog", os.path.join(folder, rpm[0])).stdout.split("\n")
        self.assertIn("  \"double\" and 'single' quotes, [brackets] {braces} (parens), 100% and",
                      lines)
        entries = self.rpm_check.rpm_changelog_entries(lines)
        self.assertIsNone(changelog.difference(entries, self.changelog))
        changed = self.rpm_check.rpm_changelog_entries(
            [line.replace("100%", "100%%") for line in lines])
        self.assertIn("line 1", changelog.difference(changed, self.changelog))
        # An entry missing is found too.
        self.assertIn("1 entries, not 2", changelog.difference(entries[:1], self.changelog))

    def test_a_malformed_changelog_stops_the_build(self):
        for text, says in (("## 1.0.0 (2026-12-16)\n\nFirst release.\n", "neither an item"),
                           ("## 1.0.0 (2026-13-16)\n\n- An item.\n", "month must be"),
                           ("- An item.\n", "no entry")):
            path = os.path.join(WORK, "malformed.md")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            configured = subprocess.run(
                ["cmake", "-S", TOP, "-B", os.path.join(WORK, "malformed"), "-DBUILD_TESTING=OFF",
                 f"-DTIMEGAPS_CHANGELOG={path}"], capture_output=True, text=True)
            self.assertNotEqual(configured.returncode, 0, text)
            self.assertIn(says, configured.stdout + configured.stderr, text)


def main():
    global WORK
    if len(sys.argv) != 2:
        sys.exit(__doc__.split("usage:", 1)[1])
    if shutil.which("dpkg-deb") is None or shutil.which("rpmbuild") is None:
        print("skipped: needs dpkg-deb and rpmbuild")
        sys.exit(77)
    WORK = sys.argv[1]
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    # The builds' own time, as a release's.
    os.environ.setdefault("SOURCE_DATE_EPOCH", "1765843200")
    result = unittest.main(argv=[sys.argv[0]], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
