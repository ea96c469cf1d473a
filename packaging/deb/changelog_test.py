"""The .deb's changelog, for packaging/changelog_test.py: the tricky
changelog's every item as it stands, and one character changed found."""

import gzip
import os
import unittest


class DebChangelog(unittest.TestCase):
    fixture = None  # packaging/changelog_test.py's

    def test_the_deb_carries_every_item_as_it_stands(self):
        self.fixture.needs(self, "dpkg-deb", "dpkg-shlibdeps", "strip-nondeterminism")
        folder = self.fixture.build("deb")
        deb = [name for name in os.listdir(folder) if name.endswith(".deb")]
        self.assertEqual(len(deb), 1)
        root = self.fixture.folder("deb-root")
        self.fixture.run("dpkg-deb", "-x", os.path.join(folder, deb[0]), root)
        path = os.path.join(root, "usr", "share", "doc", "timegaps", "changelog.gz")
        with gzip.open(path, "rt", encoding="utf-8") as f:
            text = f.read()
        self.assertIn("  * Looked up whole; what is read is $HOME, ${HOME} and $(true), a \\",
                      text)
        check = self.fixture.check_of("deb")
        self.assertIsNone(self.fixture.difference(check.debian_changelog_entries(text)))
        # One character changed in an item is found.
        changed = check.debian_changelog_entries(text.replace("whole;", "whole,"))
        self.assertIn("line 0", self.fixture.difference(changed))
