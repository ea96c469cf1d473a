"""winget's manifests of a release, and their check.

usage:
  winget.py write RELEASE OUT
      writes the three manifests of RELEASE's version (ManifestVersion
      1.12.0) into OUT/IDENTIFIER/VERSION/: the version manifest, the
      installer manifest (each .msi, InstallerType wix, Scope machine, with
      the ProductCode and UpgradeCode read from its own Property table; each
      zip, InstallerType zip with timegaps.exe as a portable nested
      installer whose command is timegaps; each file by its address in the
      version's folder of the release and its SHA-256) and the default
      locale's (publisher, name, license and summary as
      packaging/package.cmake says them, the release notes from the
      changelog's entry). Nothing is written when a file is missing (which
      it says: a build of some of the files alone) or its hash or codes
      cannot be read (which fails).
  winget.py check REPOSITORY RELEASE
      checks the manifests in REPOSITORY against the signed RELEASE: every
      address and hash agrees with RELEASE's SHA256SUMS, every code with
      the .msi's own tables (msiinfo), they are what write makes of
      RELEASE, and yamllint finds nothing; names the field and the file
      that disagree.
"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

import manifests  # noqa: E402
from checks import dispatch, must, package_facts  # noqa: E402

MANIFEST_VERSION = "1.12.0"
ARCHITECTURE = {"32": "x86", "64": "x64"}


def identifier(facts):
    """PUBLISHER.timegaps: the publisher's words run together, each with a
    capital."""
    return "".join(w[0].upper() + w[1:] for w in facts["publisher"].split()) + ".timegaps"


def msi_codes(path):
    """The .msi's ProductCode and UpgradeCode, from its Property table."""
    table = subprocess.run(["msiinfo", "export", path, "Property"], capture_output=True,
                           text=True)
    if table.returncode != 0:
        sys.exit(f"{path}: msiinfo export Property failed: {table.stderr}")
    codes = dict(line.split("\t", 1) for line in table.stdout.splitlines() if "\t" in line)
    for code in ("ProductCode", "UpgradeCode"):
        if not re.fullmatch(r"\{[0-9A-F-]{36}\}", codes.get(code, "")):
            sys.exit(f"{path}: no {code} in its Property table")
    return codes["ProductCode"], codes["UpgradeCode"]


def quoted(text):
    """text as a YAML scalar in single quotes."""
    return "'" + text.replace("'", "''") + "'"


def manifests_of(release):
    """{file name: text} of the three manifests, and the folder they go in."""
    files, version = manifests.windows_files(release)
    facts = package_facts()
    package = identifier(facts)
    head = f"PackageIdentifier: {package}\nPackageVersion: {version}\n"
    tail = f"ManifestVersion: {MANIFEST_VERSION}\n"
    installers = []
    for bits in manifests.BITS:
        msi = files[(bits, "msi")]
        product, upgrade = msi_codes(os.path.join(release, msi))
        installers.append(
            f"  - Architecture: {ARCHITECTURE[bits]}\n"
            f"    InstallerType: wix\n"
            f"    Scope: machine\n"
            f"    InstallerUrl:\n      {manifests.url(version, msi)}\n"
            f"    InstallerSha256:\n      {manifests.sha256(os.path.join(release, msi)).upper()}\n"
            f"    ProductCode: {quoted(product)}\n"
            f"    AppsAndFeaturesEntries:\n"
            f"      - UpgradeCode: {quoted(upgrade)}\n")
    for bits in manifests.BITS:
        archive = files[(bits, "zip")]
        installers.append(
            f"  - Architecture: {ARCHITECTURE[bits]}\n"
            f"    InstallerType: zip\n"
            f"    NestedInstallerType: portable\n"
            f"    NestedInstallerFiles:\n"
            f"      - RelativeFilePath: timegaps.exe\n"
            f"        PortableCommandAlias: timegaps\n"
            f"    InstallerUrl:\n      {manifests.url(version, archive)}\n"
            f"    InstallerSha256:\n"
            f"      {manifests.sha256(os.path.join(release, archive)).upper()}\n")
    notes = "".join(f"  {line}\n" if line else "\n"
                    for line in manifests.changelog(version).split("\n"))
    texts = {
        f"{package}.yaml": f"---\n{head}DefaultLocale: en-US\nManifestType: version\n{tail}",
        f"{package}.installer.yaml": f"---\n{head}Installers:\n{''.join(installers)}"
                                     f"ManifestType: installer\n{tail}",
        f"{package}.locale.en-US.yaml": (
            f"---\n{head}PackageLocale: en-US\nPublisher: {quoted(facts['publisher'])}\n"
            f"PackageName: timegaps\nLicense: {facts['license']}\n"
            f"ShortDescription: {quoted(facts['summary'])}\nMoniker: timegaps\n"
            f"ReleaseNotes: |-\n{notes}ManifestType: defaultLocale\n{tail}"),
    }
    return texts, os.path.join(package, version)


def write(release, out):
    if not manifests.complete(release, "winget"):
        return
    texts, folder = manifests_of(release)
    for name, text in texts.items():
        manifests.write(os.path.join(out, folder, name), text)


def check(repository, release):
    texts, folder = manifests_of(release)
    sums = manifests.sums(release)
    for name, text in texts.items():
        path = os.path.join(repository, folder, name)
        with open(path, encoding="utf-8") as f:
            written = f.read()
        urls = re.findall(r"InstallerUrl:\n +(\S+)\n    InstallerSha256:\n +(\S+)", written)
        if len(urls) != (4 if name.endswith(".installer.yaml") else 0):
            sys.exit(f"{path}: {len(urls)} installers with an InstallerUrl and InstallerSha256")
        for address, digest in urls:
            file = address.rsplit("/", 1)[1]
            if sums.get(file, "").upper() != digest:
                sys.exit(f"{path}: InstallerSha256 of {file} is not SHA256SUMS's")
        codes = re.findall(r"ProductCode: '(\S+)'\n.*\n      - UpgradeCode: '(\S+)'", written)
        for product, upgrade in codes:
            msis = [n for n in sums if n.endswith(".msi")
                    and msi_codes(os.path.join(release, n)) == (product, upgrade)]
            if len(msis) != 1:
                sys.exit(f"{path}: ProductCode {product} and UpgradeCode {upgrade} are not one "
                         f".msi's")
        if written != text:
            sys.exit(f"{path}: not what the release's files make")
    must(["yamllint", "--strict", os.path.join(repository, folder)], "yamllint")
    print(f"winget: {', '.join(sorted(texts))} in {folder}: every address and hash is "
          f"SHA256SUMS's, every code its .msi's, yamllint clean")


if __name__ == "__main__":
    dispatch(__doc__, {"write": (write, "RELEASE OUT"), "check": (check, "REPOSITORY RELEASE")})
