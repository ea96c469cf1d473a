"""CHANGELOG.md, read once for the build and for the checks: its entries,
newest first, each a heading "## VERSION (YYYY-MM-DD)" and items "- TEXT",
an item's further lines indented by two spaces. An item's text is taken as
it stands, whatever it holds (";", "$", "\\", quotes, brackets, non-ASCII).

usage:
  changelog.py cmake CHANGELOG OUT
      writes OUT/changelog.cmake, which sets changelog_entries to the
      entries' numbers (0 the newest) and, for each N, changelog_N_version,
      changelog_N_year, changelog_N_month (its number, 1 to 12),
      changelog_N_month_name ("Dec"), changelog_N_day ("16") and
      changelog_N_weekday ("Wed"); and OUT/changelog-N.txt, the entry's
      item lines as CHANGELOG.md has them, for a format to read whole with
      file(READ), so that no character of theirs means anything to CMake
      (a list would split at ";"). Exits non-zero, saying why, on a
      CHANGELOG that is not of that form.
"""

import collections
import datetime
import os
import re
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHANGELOG = os.path.join(TOP, "CHANGELOG.md")
HEADING = re.compile(r"## ([0-9][0-9.]*) \((\d{4})-(\d\d)-(\d\d)\)")

Entry = collections.namedtuple("Entry", "version date lines")
MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
WEEKDAYS = "Mon Tue Wed Thu Fri Sat Sun".split()


class Malformed(Exception):
    pass


def parse(text):
    """The entries of a changelog's text, newest first: each one's version,
    date and item lines ("- TEXT" and "  TEXT"). Raises Malformed."""
    entries = []
    for line in text.split("\n"):
        heading = HEADING.fullmatch(line)
        if heading:
            version, year, month, day = heading.groups()
            try:
                date = datetime.date(int(year), int(month), int(day))
            except ValueError as error:
                raise Malformed(f'"{line}": {error}') from None
            entries.append(Entry(version, date, []))
        elif line.startswith("## "):
            raise Malformed(f'"{line}" is not "## VERSION (YYYY-MM-DD)"')
        elif entries and (line.startswith("- ") or line.startswith("  ")):
            entries[-1].lines.append(line)
        elif entries and line != "":
            raise Malformed(f'"{line}" is neither an item ("- ") nor an item\'s further line '
                            f"(indented by two spaces)")
    if not entries:
        raise Malformed('no entry "## VERSION (YYYY-MM-DD)"')
    return entries


def entries(path=CHANGELOG):
    """The entries of the changelog at path; exits, saying why, when it is
    not of the form above."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    try:
        return parse(text)
    except Malformed as error:
        sys.exit(f"{os.path.basename(path)}: {error}")


def items(version, path=CHANGELOG):
    """The item lines of the entry for version, as one text."""
    for entry in entries(path):
        if entry.version == version:
            return "\n".join(entry.lines)
    sys.exit(f"{os.path.basename(path)} has no entry for {version}")


def difference(got, path=CHANGELOG):
    """What differs between a package's changelog, given as [(VERSION,
    LINES)] with its items' lines written back as CHANGELOG.md writes them,
    and the changelog at path: None where nothing does."""
    want = [(entry.version, entry.lines) for entry in entries(path)]
    for number, (have, should) in enumerate(zip(got, want)):
        if have[0] != should[0]:
            return f"entry {number} is {have[0]}, not {should[0]}"
        for line, (got_line, want_line) in enumerate(zip(have[1], should[1])):
            if got_line != want_line:
                return f"{should[0]}, line {line}: {got_line!r}, not {want_line!r}"
        if len(have[1]) != len(should[1]):
            return f"{should[0]} has {len(have[1])} lines, not {len(should[1])}"
    if len(got) != len(want):
        return f"{len(got)} entries, not {len(want)}"
    return None


def write_cmake(path, out):
    os.makedirs(out, exist_ok=True)
    found = entries(path)
    settings = [f"set(changelog_entries {' '.join(str(n) for n in range(len(found)))})"]
    for number, entry in enumerate(found):
        date = entry.date
        values = {"version": entry.version, "year": f"{date.year}", "month": f"{date.month}",
                  "month_name": MONTHS[date.month - 1], "day": f"{date.day:02}",
                  "weekday": WEEKDAYS[date.weekday()]}
        settings += [f'set(changelog_{number}_{name} "{value}")' for name, value in values.items()]
        with open(os.path.join(out, f"changelog-{number}.txt"), "w", encoding="utf-8") as f:
            f.write("\n".join(entry.lines))
    with open(os.path.join(out, "changelog.cmake"), "w", encoding="utf-8") as f:
        f.write("\n".join(settings) + "\n")


def main():
    if len(sys.argv) != 4 or sys.argv[1] != "cmake":
        sys.exit(__doc__.split("usage:", 1)[1])
    write_cmake(sys.argv[2], sys.argv[3])


if __name__ == "__main__":
    main()
