"""The changelog as the packages carry it: a malformed changelog stops the
build; and each format's test, packaging/FORMAT/changelog_test.py, finds
that a changelog whose items hold what a list or a macro would take for its
own (";", "$", "\\", quotes, brackets, "%", non-ASCII) is written into its
package as it stands, which its check's comparison with the changelog
finds, and that a package whose changelog differs by one character is found
out. A format's test is a unittest.TestCase whose class is given a Fixture
as its fixture.

usage: changelog_test.py WORK
    builds in WORK (made anew). Exits 77 (skipped) where no format's test
    ran, for want of its tools.
"""

import glob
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


class Fixture:
    """What a format's changelog test (packaging/FORMAT/changelog_test.py)
    is given as its class's fixture: the tricky changelog, builds with it,
    the format's own check.py, and the comparison with the changelog."""

    def __init__(self):
        self.changelog = os.path.join(WORK, "CHANGELOG.md")
        with open(self.changelog, "w", encoding="utf-8") as f:
            f.write(TRICKY)

    def build(self, name, *options):
        """The format name's package of a build with the changelog: the
        folder that holds it."""
        return build(name, self.changelog, *options)

    @staticmethod
    def folder(name):
        """A folder of WORK's own for name."""
        return os.path.join(WORK, name)

    @staticmethod
    def run(*args):
        return run(*args)

    @staticmethod
    def check_of(name):
        return load(f"{name}_check", os.path.join(PACKAGING, name, "check.py"))

    def difference(self, entries):
        return changelog.difference(entries, self.changelog)

    @staticmethod
    def needs(case, *programs):
        missing = [program for program in programs if shutil.which(program) is None]
        if missing:
            case.skipTest(f"needs {', '.join(missing)}")


class MalformedChangelog(unittest.TestCase):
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
    WORK = sys.argv[1]
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    # The builds' own time, as a release's.
    os.environ.setdefault("SOURCE_DATE_EPOCH", "1765843200")
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(MalformedChangelog)
    fixture = Fixture()
    formats = unittest.TestSuite()
    for path in sorted(glob.glob(os.path.join(PACKAGING, "*", "changelog_test.py"))):
        module = load(f"{os.path.basename(os.path.dirname(path))}_changelog_test", path)
        for case in vars(module).values():
            if isinstance(case, type) and issubclass(case, unittest.TestCase):
                case.fixture = fixture
                formats.addTests(unittest.defaultTestLoader.loadTestsFromTestCase(case))
    suite.addTests(formats)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    # Only a format's test skips, for want of its tools.
    if len(result.skipped) == formats.countTestCases():
        print("skipped: no format's changelog was checked")
        sys.exit(77)


if __name__ == "__main__":
    main()
