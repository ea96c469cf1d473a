"""Puts in a package made by cpack what the builder's account would otherwise
change in it, so that the same sources always give the same bytes: in a
Debian package, each member of its ar archive gets mode 0644, as dpkg-deb
gives them (CPack gives them the modes of the files it wrote, which follow
the umask); in a tarball and a zip, each entry is owned by root, user and
group 0 (CPack gives them the builder's). An .rpm is left as it is:
rpmbuild gives every file the owner root itself. In an .msi (which records
no owner), wixl draws the package code at random and stamps the time of the
build: the times become SOURCE_DATE_EPOCH's, where it is set, and the
package code one made from the package's own bytes, so that two packages
share one only when they are the same. Nothing else is touched: for a .deb,
tarball or zip that root made under umask 0022 the bytes stay as they are.

usage: normalize-package.py PACKAGE...   (.deb, .tar.gz, .zip, .rpm or .msi)
"""

import gzip
import hashlib
import os
import struct
import sys
import uuid
import zlib

BLOCK = 512


def fail(path, why):
    sys.exit(f"normalize-package: {path}: {why}")


def debian_package(path, data):
    magic = b"!<arch>\n"
    if not data.startswith(magic):
        fail(path, "not an ar archive")
    at = len(magic)
    while at < len(data):
        # name 16, time 12, owner 6, group 6, mode 8, size 10, then "`\n"
        if data[at + 58:at + 60] != b"`\n":
            fail(path, "an ar member's header is cut short")
        data[at + 40:at + 48] = b"100644".ljust(8)
        size = int(data[at + 48:at + 58])
        at += 60 + size + size % 2
    return data


def tar_owned_by_root(path, tar):
    at = 0
    while at + BLOCK <= len(tar) and any(tar[at:at + BLOCK]):
        header = tar[at:at + BLOCK]
        if header[257:263] != b"ustar\0":
            fail(path, "an entry is not in the ustar format")
        if header[156:157] in (b"x", b"g"):
            fail(path, "an entry has extended (pax) headers, which may name an owner")
        header[108:116] = header[116:124] = b"000000 \0"
        header[265:297] = header[297:329] = b"root".ljust(32, b"\0")
        header[148:156] = b" " * 8
        header[148:156] = b"%06o\0 " % sum(header)
        tar[at:at + BLOCK] = header
        size = int(header[124:136].rstrip(b"\0 ") or b"0", 8)
        at += BLOCK + -(-size // BLOCK) * BLOCK
    return tar


def tarball(path, data):
    # Compressed again as libarchive compresses it for CPack: zlib's default
    # level, no name and no time in the header, made on Unix.
    tar = tar_owned_by_root(path, bytearray(gzip.decompress(bytes(data))))
    packer = zlib.compressobj(6, zlib.DEFLATED, -zlib.MAX_WBITS, 8)
    body = packer.compress(bytes(tar)) + packer.flush()
    trailer = struct.pack("<II", zlib.crc32(tar), len(tar) & 0xFFFFFFFF)
    return bytearray(b"\x1f\x8b\x08\0\0\0\0\0\0\x03" + body + trailer)


def zip_owner_fields(path, data, start, size):
    """Sets the user and group of the Info-ZIP Unix extra field (0x7875) in
    the extra fields data[start:start + size] to 0."""
    end = start + size
    while start + 4 <= end:
        tag, length = struct.unpack_from("<HH", data, start)
        field = start + 4
        if tag == 0x7875:
            if data[field] != 1:
                fail(path, "a Unix extra field of an unknown version")
            at = field + 1
            for _ in range(2):  # the user, then the group: a size, then the id
                width = data[at]
                data[at + 1:at + 1 + width] = bytes(width)
                at += 1 + width
        start = field + length


def zip_archive(path, data):
    end = data.rfind(b"PK\x05\x06")
    if end < 0:
        fail(path, "no end of central directory")
    entries, _, directory = struct.unpack_from("<HII", data, end + 10)
    at = directory
    for _ in range(entries):
        if data[at:at + 4] != b"PK\x01\x02":
            fail(path, "a central directory entry is not where it should be")
        name, extra, comment = struct.unpack_from("<HHH", data, at + 28)
        local = struct.unpack_from("<I", data, at + 42)[0]
        zip_owner_fields(path, data, at + 46 + name, extra)
        if data[local:local + 4] != b"PK\x03\x04":
            fail(path, "an entry is not where the central directory says")
        local_name, local_extra = struct.unpack_from("<HH", data, local + 26)
        zip_owner_fields(path, data, local + 30 + local_name, local_extra)
        at += 46 + name + extra + comment
    return data


# A Windows Installer package is an OLE compound file: sectors of 512 bytes
# (by its header) chained through a table, and small streams in 64-byte
# sectors of a mini stream, chained through a table of their own.
COMPOUND_FILE = bytes.fromhex("d0cf11e0a1b11ae1")
LAST_SECTOR = 0xFFFFFFFA  # numbers from here on end a chain or mark a free sector
SUMMARY = "\x05SummaryInformation"
PACKAGE_CODE, CREATED, LAST_SAVED = 9, 12, 13  # property ids in the summary
LPSTR, FILETIME = 0x1E, 0x40  # their types
FILETIME_EPOCH = 11644473600  # seconds from 1601 (Windows's epoch) to 1970


def stream_offsets(path, data, wanted):
    """The offset in data of each byte of the stream named wanted."""
    sector = 1 << struct.unpack_from("<H", data, 0x1E)[0]
    mini = 1 << struct.unpack_from("<H", data, 0x20)[0]
    first_directory = struct.unpack_from("<I", data, 0x30)[0]
    cutoff, first_mini_table, _, first_more, more = struct.unpack_from("<5I", data, 0x38)

    def start(number):
        return (number + 1) * sector

    def numbers(number):
        return struct.unpack_from(f"<{sector // 4}I", data, start(number))

    table_sectors = list(struct.unpack_from("<109I", data, 0x4C))
    for _ in range(more):
        table_sectors += numbers(first_more)[:-1]
        first_more = numbers(first_more)[-1]
    table = [n for s in table_sectors if s < LAST_SECTOR for n in numbers(s)]

    def chain(number):
        found = []
        while number < LAST_SECTOR:
            found.append(number)
            number = table[number]
        return found

    entries = [start(s) + at for s in chain(first_directory) for at in range(0, sector, 128)]
    mini_stream = chain(struct.unpack_from("<I", data, entries[0] + 0x74)[0])
    mini_table = [n for s in chain(first_mini_table) for n in numbers(s)]
    for entry in entries:
        length = struct.unpack_from("<H", data, entry + 0x40)[0]
        if length < 2 or data[entry:entry + length - 2].decode("utf-16-le") != wanted:
            continue
        first, size = struct.unpack_from("<IQ", data, entry + 0x74)
        if size >= cutoff:
            return [start(s) + i for s in chain(first) for i in range(sector)][:size]
        offsets = []
        while first < LAST_SECTOR:
            for i in range(first * mini, (first + 1) * mini):
                offsets.append(start(mini_stream[i // sector]) + i % sector)
            first = mini_table[first]
        return offsets[:size]
    fail(path, f"no {wanted!r} stream")


def windows_installer(path, data):
    if not data.startswith(COMPOUND_FILE):
        fail(path, "not an OLE compound file")
    offsets = stream_offsets(path, data, SUMMARY)
    summary = bytes(data[at] for at in offsets)

    def put(at, value):
        for i, byte in enumerate(value):
            data[offsets[at + i]] = byte

    section = struct.unpack_from("<I", summary, 28 + 16)[0]
    count = struct.unpack_from("<I", summary, section + 4)[0]
    properties = dict(struct.unpack_from(f"<{2 * count}I", summary, section + 8)[i:i + 2]
                      for i in range(0, 2 * count, 2))
    code = None
    for pid, at in properties.items():
        at += section
        kind = struct.unpack_from("<I", summary, at)[0]
        if pid in (CREATED, LAST_SAVED) and "SOURCE_DATE_EPOCH" in os.environ:
            if kind != FILETIME:
                fail(path, "a time in the summary is not a FILETIME")
            seconds = int(os.environ["SOURCE_DATE_EPOCH"]) + FILETIME_EPOCH
            put(at + 4, struct.pack("<Q", seconds * 10**7))
        elif pid == PACKAGE_CODE:
            if kind != LPSTR or struct.unpack_from("<I", summary, at + 4)[0] != 39:
                fail(path, "the package code is not a GUID in braces")
            code = at + 8
    if code is None:
        fail(path, "no package code in the summary")
    put(code, b"{00000000-0000-0000-0000-000000000000}")
    # A GUID of the random kind (version 4), its bits from the package's hash.
    guid = uuid.UUID(bytes=hashlib.sha256(data).digest()[:16], version=4)
    put(code, b"{%s}" % str(guid).upper().encode())
    return data


def main():
    for path in sys.argv[1:]:
        with open(path, "rb") as package:
            data = bytearray(package.read())
        if path.endswith(".deb"):
            data = debian_package(path, data)
        elif path.endswith(".tar.gz"):
            data = tarball(path, data)
        elif path.endswith(".zip"):
            data = zip_archive(path, data)
        elif path.endswith(".msi"):
            data = windows_installer(path, data)
        elif path.endswith(".rpm"):
            continue
        else:
            fail(path, "not a .deb, .tar.gz, .zip, .rpm or .msi")
        with open(path, "wb") as package:
            package.write(data)


if __name__ == "__main__":
    main()
