"""Sets the mode of each member of a Debian package's ar archive to 0644, as
dpkg-deb writes them. CPack gives each member the mode of the file it wrote it
from, which follows the builder's umask, so that without this one package
would have two sets of bytes.

usage: deb-member-modes.py PACKAGE...
"""

import sys

MAGIC = b"!<arch>\n"
HEADER = 60  # name 16, time 12, owner 6, group 6, mode 8, size 10, end 2
MODE = slice(40, 48)
SIZE = slice(48, 58)


def set_modes(path):
    with open(path, "r+b") as package:
        data = bytearray(package.read())
        if not data.startswith(MAGIC):
            sys.exit(f"deb-member-modes: {path}: not an ar archive")
        at = len(MAGIC)
        while at < len(data):
            header = data[at:at + HEADER]
            if len(header) != HEADER or header[58:60] != b"`\n":
                sys.exit(f"deb-member-modes: {path}: a member's header is cut short")
            header[MODE] = b"100644".ljust(8)
            data[at:at + HEADER] = header
            size = int(header[SIZE])
            at += HEADER + size + size % 2
        package.seek(0)
        package.write(data)


def main():
    for path in sys.argv[1:]:
        set_modes(path)


if __name__ == "__main__":
    main()
