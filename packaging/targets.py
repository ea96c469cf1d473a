"""The list of targets, packaging/targets, for Python and the shell.

usage: packaging/targets.py FORMAT
           the targets that FORMAT's files are made for (deb, tarball, rpm,
           pacman, windows), or every Linux family for "linux", one a line,
           in the list's order
       packaging/targets.py formats
           every format that a target names, in the list's order
       packaging/targets.py all
           every target, in the list's order
       packaging/targets.py native
           this machine's own family: the Linux target with no toolchain
       packaging/targets.py get TARGET KEY
           TARGET's KEY, empty where it has none
"""

import argparse
import configparser
import os
import sys

LIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "targets")


class Target:
    """One section of the list; a key it does not set reads as empty."""

    def __init__(self, name, fields):
        self.name = name
        self.fields = dict(fields)

    def __getitem__(self, key):
        return self.fields.get(key, "")

    @property
    def formats(self):
        return self["formats"].split()

    @property
    def emulator(self):
        """qemu-user's program that runs its programs here; None for this
        machine's own."""
        return f"qemu-{self['qemu']}-static" if self["qemu"] else None

    @property
    def cpus(self):
        return self["cpus"].split()

    @property
    def static_pie(self):
        return self["static-pie"] == "yes"

    @property
    def stack_runs_code(self):
        return self["stack-runs-code"] == "yes"


def load():
    parser = configparser.ConfigParser(interpolation=None, inline_comment_prefixes=None)
    with open(LIST) as f:
        parser.read_file(f)
    return {name: Target(name, parser[name]) for name in parser.sections()}


TARGETS = load()


def of_format(name):
    """The targets of a format, or every Linux family for "linux"."""
    if name == "linux":
        return [t for t in TARGETS.values() if t["system"] == "linux"]
    return [t for t in TARGETS.values() if name in t.formats]


def by(format_name, key, value, what):
    """The one target of the format whose key is value (its name, its rpm
    name, its cpu...); exits, naming what, where there is not one."""
    found = [t for t in of_format(format_name) if (t.name if key == "name" else t[key]) == value]
    if len(found) != 1:
        sys.exit(f"{what}: {value!r} is not the {key} of one {format_name} target of "
                 f"packaging/targets: {[t.name for t in of_format(format_name)]}")
    return found[0]


def native():
    """This machine's own family: the one Linux target built without a
    toolchain file."""
    found = [t for t in of_format("linux") if not t["toolchain"]]
    if len(found) != 1:
        raise KeyError(f"not one Linux target without a toolchain: {[t.name for t in found]}")
    return found[0]


def formats():
    """Every format a target names, each once, in the list's order."""
    return list(dict.fromkeys(f for t in TARGETS.values() for f in t.formats))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("what", help="a format, linux, formats, all, native or get")
    parser.add_argument("target", nargs="?", help="with get: the target")
    parser.add_argument("key", nargs="?", help="with get: the key")
    args = parser.parse_args()
    if args.what == "get":
        if args.key is None or args.target not in TARGETS:
            parser.error(f"get TARGET KEY, TARGET one of {list(TARGETS)}")
        print(TARGETS[args.target][args.key])
        return
    if args.target is not None:
        parser.error(f"{args.what} takes nothing more")
    if args.what == "native":
        print(native().name)
    elif args.what == "all":
        print("\n".join(TARGETS))
    elif args.what == "formats":
        print("\n".join(formats()))
    else:
        names = [t.name for t in of_format(args.what)]
        if not names:
            sys.exit(f"targets.py: no targets of the format {args.what!r}")
        print("\n".join(names))


if __name__ == "__main__":
    main()
