"""The .rpm's changelog, for packaging/changelog_test.py: the tricky
changelog's every item as it stands, and one character changed and an
entry missing found."""

import os
import unittest


class RpmChangelog(unittest.TestCase):
    fixture = None  # packaging/changelog_test.py's

    def test_the_rpm_carries_every_item_as_it_stands(self):
        self.fixture.needs(self, "rpmbuild", "rpm")
        folder = self.fixture.build("rpm", "-DTIMEGAPS_STATIC=ON")
        rpm = [name for name in os.listdir(folder) if name.endswith(".rpm")]
        self.assertEqual(len(rpm), 1)
        lines = self.fixture.run("rpm", "-qp", "--changelog",
                                 os.path.join(folder, rpm[0])).stdout.split("\n")
        self.assertIn("  \"double\" and 'single' quotes, [brackets] {braces} (parens), 100% and",
                      lines)
        check = self.fixture.check_of("rpm")
        entries = check.rpm_changelog_entries(lines)
        self.assertIsNone(self.fixture.difference(entries))
        changed = check.rpm_changelog_entries([line.replace("100%", "100%%") for line in lines])
        self.assertIn("line 1", self.fixture.difference(changed))
        # An entry missing is found too.
        self.assertIn("1 entries, not 2", self.fixture.difference(entries[:1]))
