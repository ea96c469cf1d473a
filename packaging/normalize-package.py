"""Puts in a package made by cpack what the builder's account would otherwise
change in it, so that the same sources always give the same bytes: in a
Debian package, each member of its ar archive gets mode 0644, as dpkg-deb
gives them (CPack gives them the modes of the files it wrote, which follow
the umask); in a tarball and a zip, each entry is owned by root, user and
group 0 (CPack gives them the builder's). An .rpm and an .msi are left as
they are: rpmbuild gives every file the owner root itself, and an MSI
records no owner. Nothing else is touched: for a package that root made
under umask 0022 the bytes stay as they are.

usage: normalize-package.py PACKAGE...   (.deb, .tar.gz, .zip, .rpm or .msi)
"""

import gzip
import struct
import sys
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
        elif path.endswith((".rpm", ".msi")):
            continue
        else:
            fail(path, "not a .deb, .tar.gz, .zip, .rpm or .msi")
        with open(path, "wb") as package:
            package.write(data)


if __name__ == "__main__":
    main()
