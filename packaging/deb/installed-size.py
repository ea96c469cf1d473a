"""The .deb's Installed-Size, the same on every file system.

CPack 3.25 adds up the sizes of the staged files and of their folders, and
a folder's size is what its file system says (4 KiB on ext4, less on tmpfs
or btrfs): the same files gave another Installed-Size, and other bytes, when
built on another file system. Run on each .deb once cpack has made it
(packaging/deb/CMakeLists.txt), this sets the control file's Installed-Size
to what dpkg-gencontrol computes (deb-substvars(5)) from the package's data:
each regular file and symlink its size rounded up to a KiB, and a KiB for
any other entry; it writes control.tar.gz anew, entries and their metadata
as they were, and the .deb's other members as they are.

usage: installed-size.py DEB
"""

import gzip
import io
import re
import sys
import tarfile

AR_MAGIC = b"!<arch>\n"


def members(data):
    """The ar archive's members: [(header, content)], header the 60 bytes."""
    if not data.startswith(AR_MAGIC):
        sys.exit("installed-size.py: not an ar archive")
    found, at = [], len(AR_MAGIC)
    while at < len(data):
        header = data[at:at + 60]
        size = int(header[48:58].decode().strip())
        found.append((header, data[at + 60:at + 60 + size]))
        at += 60 + size + size % 2
    return found


def installed_size(data_tar):
    """What dpkg-gencontrol gives for the files of data_tar, in KiB."""
    total = 0
    with tarfile.open(fileobj=io.BytesIO(data_tar)) as archive:
        for entry in archive:
            total += (entry.size + 1023) // 1024 if entry.isreg() or entry.issym() else 1
    return total


def with_size(control_tar, size):
    """control_tar (a gzipped tar) with its control file's Installed-Size
    set to size, every entry otherwise as it was."""
    out = io.BytesIO()
    with tarfile.open(fileobj=io.BytesIO(control_tar), mode="r:gz") as archive, \
            gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=0, compresslevel=9) as packed, \
            tarfile.open(fileobj=packed, mode="w", format=tarfile.GNU_FORMAT) as written:
        for entry in archive:
            content = archive.extractfile(entry).read() if entry.isreg() else None
            if entry.name in ("./control", "control"):
                text, count = re.subn(r"^Installed-Size: \d+$", f"Installed-Size: {size}",
                                      content.decode(), flags=re.M)
                if count != 1:
                    sys.exit("installed-size.py: no one Installed-Size in the control file")
                content = text.encode()
                entry.size = len(content)
            written.addfile(entry, io.BytesIO(content) if content is not None else None)
    return out.getvalue()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.split("usage:", 1)[1].strip())
    path = sys.argv[1]
    with open(path, "rb") as f:
        found = members(f.read())
    names = [header[:16].decode().strip().rstrip("/") for header, _ in found]
    data = next(content for name, (_, content) in zip(names, found) if name.startswith("data.tar"))
    size = installed_size(data)
    out = bytearray(AR_MAGIC)
    for name, (header, content) in zip(names, found):
        if name == "control.tar.gz":
            content = with_size(content, size)
            header = header[:48] + str(len(content)).ljust(10).encode() + header[58:]
        out += header + content + (b"\n" if len(content) % 2 else b"")
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
