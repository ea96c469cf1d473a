"""What the package managers' manifests share (packaging/winget,
packaging/scoop): the release's Windows files, each version's address, and
the changelog's entry for a version; the package's own facts are
checks.package_facts's.

Every version's files are published, and stay, at ADDRESS/release/VERSION/
(RELEASING.md), where a manifest names them; ADDRESS is the release's
address (packaging/format.sh's release_url, TIMEGAPS_RELEASE_URL where it is
set).
"""

import hashlib
import os
import re
import sys

import changelog as changelog_file
import facts
import targets

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ADDRESS = facts.RELEASE_URL
# The bits of each Windows target of the list of targets, in its order: a
# manifest names its zip and .msi, timegaps-VERSION-winBITS.
BITS = [target["bits"] for target in targets.TARGETS.values() if target["bits"]]
WINDOWS = re.compile(r"timegaps-([0-9][0-9.]*)-win([0-9]+)\.(zip|msi)")


def changelog(version):
    """The items of CHANGELOG.md's entry for version, as its lines."""
    return changelog_file.items(version)


def scan(release):
    """The release's Windows files, {(bits, kind): name}, the versions they
    are of, and whether they are every file a manifest names: a zip and an
    .msi of one version for each of BITS."""
    found = {}
    versions = set()
    for name in sorted(os.listdir(release)):
        match = WINDOWS.fullmatch(name)
        if match:
            versions.add(match.group(1))
            found[(match.group(2), match.group(3))] = name
    wanted = {(bits, kind) for bits in BITS for kind in ("zip", "msi")}
    return found, versions, set(found) == wanted and len(versions) == 1


def windows_files(release):
    """The release's Windows files: {(bits, kind): name}, and the version they
    are of; exits unless they are every file a manifest names (complete()
    asks first)."""
    found, versions, whole = scan(release)
    if not whole:
        sys.exit(f"{release}: the Windows files are {sorted(found.values())}, not a zip and an "
                 f".msi of one version for each of {', '.join('win' + b for b in BITS)}")
    return found, versions.pop()


def complete(release, what):
    """Whether release holds every Windows file a manifest names: where it
    does not (a build of some of them alone), says that no manifest of what
    is written, and why."""
    found, _, whole = scan(release)
    if not whole:
        print(f"{what}: no manifest of {release}, which holds the Windows files "
              f"{sorted(found.values())}, not a zip and an .msi for each of "
              f"{', '.join('win' + b for b in BITS)}")
    return whole


def sha256(path):
    """The file's SHA-256, in hex; exits, naming the file, when it cannot be
    read."""
    try:
        with open(path, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()
    except OSError as error:
        sys.exit(f"{path}: no hash: {error}")


def url(version, name):
    return f"{ADDRESS}/release/{version}/{name}"


def write(path, text):
    """text into path, made with its folders, as UTF-8 with LF line ends."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def sums(release):
    """SHA256SUMS of the release, {name: hash}."""
    with open(os.path.join(release, "SHA256SUMS")) as f:
        return {line.split("  ", 1)[1].rstrip("\n"): line.split("  ", 1)[0] for line in f}
