"""Scoop's manifest of a release, and its check.

usage:
  scoop.py write RELEASE OUT
      writes OUT/timegaps.json, the bucket manifest of RELEASE's version:
      its version, description, homepage (the release's address) and
      license as packaging/package.cmake says them, the 64-bit and the
      32-bit zip each by its address in the version's folder of the release
      and its SHA-256, timegaps.exe as its command, and checkver and
      autoupdate, which find a newer version in the release's SHA256SUMS
      and take its hashes from that version's. Nothing is written when a
      file is missing (which it says: a build of some of the files alone)
      or its hash cannot be read (which fails).
  scoop.py check REPOSITORY RELEASE
      checks REPOSITORY/timegaps.json against the signed RELEASE: every
      address and hash agrees with RELEASE's SHA256SUMS, and it is what
      write makes of RELEASE; names the field and the file that disagree.
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

import manifests  # noqa: E402
from checks import dispatch, package_facts  # noqa: E402

ARCHITECTURE = {"64": "64bit", "32": "32bit"}
# The widest first, as Scoop's manifests list them, and the one whose zip
# checkver finds.
WIDEST_FIRST = sorted(manifests.BITS, key=int, reverse=True)


def manifest_of(release):
    files, version = manifests.windows_files(release)
    facts = package_facts()
    latest = f"{manifests.ADDRESS}/release"
    return {
        "version": version,
        "description": facts["summary"],
        "homepage": manifests.ADDRESS,
        "license": facts["license"],
        "architecture": {
            ARCHITECTURE[bits]: {
                "url": manifests.url(version, files[(bits, "zip")]),
                "hash": manifests.sha256(os.path.join(release, files[(bits, "zip")])),
            } for bits in WIDEST_FIRST},
        "bin": "timegaps.exe",
        "checkver": {"url": f"{latest}/SHA256SUMS", "regex": r"timegaps-([\d.]+)-win" + WIDEST_FIRST[0] + r"\.zip"},
        "autoupdate": {
            "architecture": {
                ARCHITECTURE[bits]: {
                    "url": f"{latest}/$version/timegaps-$version-win{bits}.zip"
                } for bits in WIDEST_FIRST},
            "hash": {"url": "$baseurl/SHA256SUMS"},
        },
    }


def text_of(manifest):
    return json.dumps(manifest, indent=4) + "\n"


def write(release, out):
    if not manifests.complete(release, "scoop"):
        return
    manifests.write(os.path.join(out, "timegaps.json"), text_of(manifest_of(release)))


def check(repository, release):
    path = os.path.join(repository, "timegaps.json")
    with open(path, encoding="utf-8") as f:
        written = f.read()
    shipped = json.loads(written)
    sums = manifests.sums(release)
    for arch, entry in shipped.get("architecture", {}).items():
        name = entry.get("url", "").rsplit("/", 1)[-1]
        if sums.get(name) != entry.get("hash"):
            sys.exit(f"{path}: architecture.{arch}.hash of {name} is not SHA256SUMS's")
        if entry.get("url") != manifests.url(shipped.get("version"), name):
            sys.exit(f"{path}: architecture.{arch}.url is not {name}'s address")
    if written != text_of(manifest_of(release)):
        sys.exit(f"{path}: not what the release's files make")
    print(f"scoop: {path}: version {shipped['version']}, the 64-bit and 32-bit zips' addresses "
          f"and hashes SHA256SUMS's")


if __name__ == "__main__":
    dispatch(__doc__, {"write": (write, "RELEASE OUT"), "check": (check, "REPOSITORY RELEASE")})
