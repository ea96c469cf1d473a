"""Checks of the Arch Linux packages and the pacman repository, for tools/package.

usage:
  check.py package PACKAGE BUILD_DIR
      checks an Arch package, timegaps-VERSION-1-ARCH.pkg.tar.zst, ARCH a
      pacman target's name in packaging/targets, made from the static build
      in BUILD_DIR: it holds the program, the compressed manual page and the
      license, and pacman's own three files; .PKGINFO names its version,
      architecture and license; its program is the target's static one (as
      in a tarball). Then pacman installs it into an empty root (-U), the
      whole pipe suite runs on the installed program through the target's
      emulator, and pacman removes it, leaving no file or folder of its own.
  check.py repository ARCH REPOSITORY NEWER KEY
      the repository check (packaging/repositories.py) with pacman in a
      new root of its own, the repository added as the README adds it: the
      release key KEY (armoured) added to the root's own key folder and
      locally signed there (pacman-key), a pacman.conf with SigLevel =
      Required DatabaseRequired naming REPOSITORY's ARCH folder as the
      [timegaps] repository's server; pacman -Sy timegaps, pacman -Syu to
      NEWER, pacman -R. Refused: a package changed by one byte, a database
      signed by another key, and a package whose signature is missing (its
      repository made again without it, the database signed by ours:
      TIMEGAPS_SIGNING_KEY and GNUPGHOME name our key).
"""

import glob
import os
import re
import shutil
import sys
import tempfile

PACMAN_DIR = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(PACMAN_DIR))

from checks import (LICENSE_NAME, PACMAN_OWN, PacmanRoot, changed_copy,  # noqa: E402
                    chroot_runner, describe_static, dispatch, install_run_remove, must, passed,
                    targets)
import repositories  # noqa: E402

REPOSITORY = os.path.join(PACMAN_DIR, "repository")
NAME = re.compile(r"timegaps-([^-]+)-1-([^-]+)\.pkg\.tar\.zst")


def target_of(arch):
    return targets.by("pacman", "pacman", arch, "pacman's architecture")


def check_package(path, build):
    found = NAME.fullmatch(os.path.basename(path))
    if found is None:
        sys.exit(f"{path}: not named timegaps-VERSION-1-ARCH.pkg.tar.zst")
    version, arch = found.groups()
    target = target_of(arch)
    listed = sorted(must(["bsdtar", "-tf", path], "bsdtar -t").split())
    wanted = sorted([".BUILDINFO", ".MTREE", ".PKGINFO", "usr/", "usr/bin/", "usr/bin/timegaps",
                     "usr/share/", "usr/share/licenses/", "usr/share/licenses/timegaps/",
                     "usr/share/licenses/timegaps/LICENSE", "usr/share/man/",
                     "usr/share/man/man1/", "usr/share/man/man1/timegaps.1.gz"])
    if listed != wanted:
        sys.exit(f"{path} holds {listed}, not {wanted}")
    info = must(["bsdtar", "-xOf", path, ".PKGINFO"], "bsdtar -x .PKGINFO")
    for field in ("pkgname = timegaps", f"pkgver = {version}-1", f"arch = {arch}",
                  f"license = {LICENSE_NAME}"):
        if f"\n{field}\n" not in info:
            sys.exit(f"{path}: .PKGINFO does not say {field!r}:\n{info}")
    scratch = tempfile.mkdtemp()
    try:
        system = PacmanRoot(scratch, arch, scratch)
        install_run_remove(f"{path}: pacman -R", system.root, target, build,
                           lambda: passed(system.pacman("-U", path), f"{path}: pacman -U"),
                           system.files, lambda: system.pacman("-R", "timegaps"), PACMAN_OWN,
                           shared=("/usr", "/usr/share"))
        if system.version() is not None:
            sys.exit(f"{path}: pacman -R left timegaps {system.version()} installed")
        print(f"{path}: {', '.join(wanted)}; {describe_static(target)}; pacman installs it into "
              f"an empty root, the pipe suite passes, pacman -R leaves nothing of its own")
    finally:
        shutil.rmtree(scratch)


class ReadmeRoot(PacmanRoot):
    """A root with the repository added as the README adds it: the key added
    and locally signed, the [timegaps] section with SigLevel = Required
    DatabaseRequired."""

    def __init__(self, scratch, arch, served, key):
        super().__init__(scratch, arch, served)
        self.what, self.key, self.served = f"pacman ({arch})", key, served
        self.runner = chroot_runner(self.root, target_of(arch))

    def add(self):
        self.trust(self.key)

    def install(self):
        return self.pacman("-Sy", "timegaps")

    def upgrade(self):
        return self.pacman("-Syu")

    def remove(self):
        return self.pacman("-R", "timegaps")

    def installed(self):
        return ""

    @staticmethod
    def refused(result):
        return [line for line in (result.stdout + result.stderr).splitlines()
                if line.startswith(("error:", "warning:")) or "signature" in line]


class Pacman:
    """The pacman repository of one architecture, for repositories.check."""

    def __init__(self, arch, key):
        self.arch, self.key = arch, key
        target_of(arch)

    def make(self, scratch):
        return ReadmeRoot(scratch, self.arch, os.path.join(scratch, "served"), self.key)

    def newest(self, folder):
        return NAME.fullmatch(os.path.basename(
            glob.glob(os.path.join(folder, self.arch, "*.pkg.tar.zst"))[0])).group(1)

    def tampered(self, repository, newer, scratch, other):
        """A package changed by one byte; the same package and its signature,
        in a repository whose database another key signs; and the package
        alone, in one ours signs."""
        package = glob.glob(os.path.join(repository, self.arch, "*.pkg.tar.zst"))[0]
        changed = os.path.join(scratch, "changed")
        shutil.copytree(repository, changed)
        shutil.copy(changed_copy(package, scratch),
                    os.path.join(changed, self.arch, os.path.basename(package)))
        other_key, unsigned = os.path.join(scratch, "other"), os.path.join(scratch, "unsigned")
        for made, files, made_env in ((other_key, [package, package + ".sig"], other),
                                      (unsigned, [package], None)):
            release = tempfile.mkdtemp(dir=scratch)
            for path in files:
                shutil.copy(path, release)
            must([REPOSITORY, release, made], "packaging/pacman/repository", env=made_env)
        return [("a package changed by one byte", changed),
                ("its database signed by another key", other_key),
                ("a package whose signature is missing", unsigned)]


def check_repository(arch, repository, newer, key):
    repositories.main(Pacman(arch, key), repository, newer)


if __name__ == "__main__":
    dispatch(__doc__, {"package": (check_package, "PACKAGE BUILD_DIR"),
                       "repository": (check_repository, "ARCH REPOSITORY NEWER KEY")})
