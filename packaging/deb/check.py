"""Checks of the .debs and the apt repository, for tools/package.

usage:
  check.py package PACKAGE LIBRARIES
      checks a Debian package, timegaps_VERSION_ARCH.deb: lintian finds no
      tag at all, informational and pedantic ones included, but the one for
      fortified calls (only calls of a size the compiler knows count, and
      ours have none); its program is hardened (hardening-check: PIE, stack
      protector, read-only relocations, immediate binding) and has no
      .comment section. Then it is installed into an empty root together
      with exactly the library packages its Depends names, taken from
      LIBRARIES (made by libraries for ARCH), each of a version that the
      Depends allows, and the whole pipe suite runs on the installed
      /usr/bin/timegaps in that root (chroot), through ARCH's emulator where
      ARCH is not this machine's: a library the program needs and the
      Depends does not name is not there. Its changelog is CHANGELOG.md's,
      every entry and item, the text as it stands; its Installed-Size is
      what dpkg-gencontrol counts of its files.
  check.py apt SUITE REPOSITORY NEWER KEYRING
      the repository check (packaging/repositories.py) with apt in a
      fresh Debian SUITE root made here with mmdebstrap (this machine's
      architecture, apt and man-db, no sources of its own), the repository
      added as the README adds it (KEYRING in /etc/apt/keyrings, a .sources
      file), installed from with the README's commands, upgraded to NEWER,
      removed, its manual page found by man -w. Refused: the repository
      made again (repository) and signed by another key, a byte of its
      Packages changed, its .deb swapped for another. Needs root.
  check.py apt-download REPOSITORY KEYRING
      for each of REPOSITORY's architectures but this machine's: apt, with a state of
      its own and that architecture's (tools/apt-state), reads REPOSITORY
      with its signature checked by KEYRING, and apt-get download
      timegaps:ARCH gives the very .deb of its pool.
"""

import glob
import gzip
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from checks import (KEYRING_FILE, TOP, chroot_runner, command, debian_root, dispatch, must,  # noqa: E402
                    readelf, run_pipe_suite_in_root, targets)
import changelog  # noqa: E402
import repositories  # noqa: E402

# installed-size.py, which sets the .debs' Installed-Size, counts it here too.
_found = importlib.util.spec_from_file_location(
    "installed_size", os.path.join(os.path.dirname(os.path.abspath(__file__)), "installed-size.py"))
INSTALLED_SIZE = importlib.util.module_from_spec(_found)
_found.loader.exec_module(INSTALLED_SIZE)

REPOSITORY = os.path.join(TOP, "packaging", "deb", "repository")
APT_STATE = os.path.join(TOP, "tools", "apt-state")
NATIVE = targets.native()
# Fortified calls are shown but not asked for, as only calls with a size
# the compiler knows count.
FORTIFY_TAG = "hardening-no-fortify-functions"


def field(package, name):
    return must(["dpkg-deb", "-f", package, name], f"dpkg-deb -f {name}").strip()


def depends(package):
    """(name, relation, version) for each package a .deb's Depends names;
    relation and version are None where it sets no version."""
    found = []
    for item in filter(None, (part.strip() for part in field(package, "Depends").split(","))):
        match = re.fullmatch(r"([a-z0-9][a-z0-9+.-]*)(?: \((<<|<=|=|>=|>>) ([^)]+)\))?", item)
        if match is None:
            sys.exit(f"{package}: Depends item {item!r} is not NAME or NAME (RELATION VERSION)")
        found.append(match.groups())
    return found


DEBIAN_ENTRY = re.compile(r"timegaps \(([^)]+)\) unstable; urgency=medium")


def debian_changelog_entries(text):
    """A Debian changelog's entries, [(VERSION, LINES)], their items' lines
    written back as CHANGELOG.md writes them ("  * TEXT" as "- TEXT",
    "    TEXT" as "  TEXT")."""
    found = []
    for line in text.split("\n"):
        heading = DEBIAN_ENTRY.fullmatch(line)
        if heading:
            found.append((heading.group(1), []))
        elif found and line.startswith("  * "):
            found[-1][1].append("- " + line[4:])
        elif found and line.startswith("    "):
            found[-1][1].append("  " + line[4:])
    return found


def check_changelog(package, root):
    """The .deb's changelog against CHANGELOG.md, entry by entry, item by
    item, its text as it stands."""
    with gzip.open(os.path.join(root, "usr", "share", "doc", "timegaps", "changelog.gz"),
                   "rt", encoding="utf-8") as f:
        differs = changelog.difference(debian_changelog_entries(f.read()))
    if differs is not None:
        sys.exit(f"{package}: its changelog is not CHANGELOG.md's: {differs}")


def check_installed_size(package):
    """Installed-Size as dpkg-gencontrol counts the package's files, which
    no file system it was built on changes."""
    data = subprocess.run(["dpkg-deb", "--fsys-tarfile", package], capture_output=True,
                          check=True).stdout
    wanted = INSTALLED_SIZE.installed_size(data)
    if field(package, "Installed-Size") != str(wanted):
        sys.exit(f"{package}: Installed-Size is {field(package, 'Installed-Size')}, not "
                 f"{wanted}, as dpkg-gencontrol counts its files")
    print(f"{os.path.basename(package)}: Installed-Size: {wanted}, as dpkg-gencontrol counts "
          f"its files")


def check_package(package, libraries):
    arch = field(package, "Architecture")
    target = targets.by("deb", "name", arch, package)
    print(f"{os.path.basename(package)}: Depends: {field(package, 'Depends')}")
    check_installed_size(package)
    lint = command(["lintian", "--display-info", "--pedantic", "--suppress-tags", FORTIFY_TAG,
                    "--fail-on", "error,warning,info,pedantic", package])
    if lint.returncode != 0:
        sys.exit(f"{package}: lintian ({lint.returncode}):\n{lint.stdout}{lint.stderr}")
    print(f"{os.path.basename(package)}: lintian: no tags but {FORTIFY_TAG}")
    root = tempfile.mkdtemp()
    try:
        must(["dpkg-deb", "-x", package, root], "dpkg-deb -x")
        check_changelog(package, root)
        program = os.path.join(root, "usr", "bin", "timegaps")
        # hardening-check exits non-zero when one it checks is missing; Debian
        # 12's cannot judge fortified calls (above) or control-flow
        # protection, which only x86 has, and has no switch for stack-clash
        # protection, whose "unknown" does not fail.
        print(must(["hardening-check", "--nofortify", "--nocfprotection", program],
                   f"{package}: hardening-check").rstrip())
        if ".comment" in readelf("-S", program):
            sys.exit(f"{package}: the packaged program has a .comment section")
        names = []
        for name, relation, version in depends(package):
            debs = glob.glob(os.path.join(libraries, "debs", f"{name}_*_{arch}.deb"))
            if len(debs) != 1:
                sys.exit(f"{package}: Depends names {name}, of which {libraries} has "
                         f"{len(debs)} packages for {arch}")
            have = field(debs[0], "Version")
            if relation is not None and command(
                    ["dpkg", "--compare-versions", have, relation, version]).returncode != 0:
                sys.exit(f"{package}: Depends asks {name} ({relation} {version}); "
                         f"the archive has {have}")
            must(["dpkg-deb", "-x", debs[0], root], "dpkg-deb -x")
            names.append(f"{name} {have}")
        how = "natively" if target.emulator is None else f"under {target.emulator}"
        run_pipe_suite_in_root(chroot_runner(root, target),
                               f"{package}, installed {how} with {', '.join(names)}")
        print(f"{package}: installed with {', '.join(names)} alone, the pipe suite passes "
              f"{how}")
    finally:
        shutil.rmtree(root)


class AptRoot:
    """A Debian root (a copy of the pristine one) that timegaps's repository
    is added to as the README adds it: the keyring in /etc/apt/keyrings and
    a .sources file naming the folder served."""

    def __init__(self, suite, root, keyring):
        self.what, self.root, self.keyring = f"{suite}'s apt", root, keyring
        self.served = os.path.join(root, "srv", "timegaps")
        self.runner = chroot_runner(root, NATIVE)

    def add(self):
        os.makedirs(os.path.join(self.root, "etc/apt/keyrings"), exist_ok=True)
        shutil.copy(self.keyring, os.path.join(self.root, "etc/apt/keyrings", KEYRING_FILE))
        with open(os.path.join(self.root, "etc/apt/sources.list.d/timegaps.sources"), "w") as f:
            f.write("Types: deb\nURIs: file:/srv/timegaps\nSuites: stable\nComponents: main\n"
                    f"Signed-By: /etc/apt/keyrings/{KEYRING_FILE}\n")

    def apt(self, *steps):
        """The apt-get commands steps, one after the other as && runs them;
        a warning fails the whole, as apt-get update exits 0 on a
        repository it refuses."""
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive", LC_ALL="C")
        said = []
        for step in steps:
            said.append(command([*self.runner, "apt-get", "-q", "-y", *step], env=env))
            if said[-1].returncode != 0:
                break
        result = said[-1]
        result.stdout = "".join(r.stdout for r in said)
        result.stderr = "".join(r.stderr for r in said)
        if result.returncode == 0 and "W:" in result.stdout + result.stderr:
            result.returncode = 100
        return result

    def install(self):
        return self.apt(["update"], ["install", "timegaps"])

    def upgrade(self):
        return self.apt(["update"], ["upgrade"])

    def remove(self):
        return self.apt(["remove", "timegaps"])

    def version(self):
        result = command([*self.runner, "dpkg-query", "-W", "-f", "${Status} ${Version}",
                          "timegaps"])
        if result.returncode != 0 or not result.stdout.startswith("install ok installed "):
            return None
        return result.stdout.split()[-1]

    def files(self):
        return must([*self.runner, "dpkg", "-L", "timegaps"], "dpkg -L").split()

    def installed(self):
        page = must([*self.runner, "man", "-w", "timegaps"], "man -w timegaps").strip()
        if page != "/usr/share/man/man1/timegaps.1.gz":
            sys.exit(f"{self.what}: man -w timegaps finds {page!r}")
        return f", man -w finds {page}"

    @staticmethod
    def refused(result):
        return [line for line in (result.stdout + result.stderr).splitlines()
                if line.startswith(("W:", "E:", "Err:")) or "mismatch" in line]


class Apt:
    """The apt repository on a Debian suite, for repositories.check: its
    roots are copies of one made here with mmdebstrap (this machine's
    architecture, apt and man-db, no sources of its own), served the
    repository in /srv/timegaps."""

    def __init__(self, suite, keyring):
        self.suite, self.keyring, self.pristine = suite, keyring, None

    def make(self, scratch):
        if self.pristine is None:
            self.pristine = os.path.join(scratch, "pristine")
            debian_root(self.suite, self.pristine, "--include=man-db",
                        f"--architectures={NATIVE.name}")
            for sources in ["etc/apt/sources.list", *glob.glob(os.path.join(
                    self.pristine, "etc/apt/sources.list.d/*"))]:
                path = os.path.join(self.pristine, sources)
                if os.path.exists(path):
                    os.unlink(path)
        root = tempfile.mkdtemp(dir=scratch)
        os.rmdir(root)
        must(["cp", "-a", self.pristine, root], "cp -a")
        return AptRoot(self.suite, root, self.keyring)

    @staticmethod
    def newest(folder):
        return field(glob.glob(os.path.join(folder, f"pool/main/*_{NATIVE.name}.deb"))[0],
                     "Version")

    @staticmethod
    def tampered(repository, newer, scratch, other):
        """The same packages' repository, made and signed as ours is, by
        another key; a byte of its Packages changed (its .gz made anew, as
        apt reads the .gz); and its .deb swapped for the newer one."""
        wrong_key = os.path.join(scratch, "other")
        must([REPOSITORY, os.path.join(repository, "pool", "main"), wrong_key],
             "packaging/deb/repository", env=other)
        changed_index = os.path.join(scratch, "changed-index")
        shutil.copytree(repository, changed_index)
        index = os.path.join(changed_index, f"dists/stable/main/binary-{NATIVE.name}/Packages")
        with open(index) as f:
            text = f.read()
        with open(index, "w") as f:
            f.write(text.replace("Priority: optional", "Priority: optionaL", 1))
        os.unlink(index + ".gz")
        must(["gzip", "-9nk", index], "gzip")
        swapped = os.path.join(scratch, "swapped")
        shutil.copytree(repository, swapped)
        shutil.copy(glob.glob(os.path.join(newer, f"pool/main/*_{NATIVE.name}.deb"))[0],
                    glob.glob(os.path.join(swapped, f"pool/main/*_{NATIVE.name}.deb"))[0])
        return [("its Release signed by another key", wrong_key),
                (f"a byte of its {NATIVE.name} Packages changed", changed_index),
                (f"its {NATIVE.name} .deb swapped for another", swapped)]


def check_apt_download(repository, keyring):
    repository = os.path.abspath(repository)
    with open(os.path.join(repository, "dists", "stable", "Release")) as f:
        arches = re.search(r"^Architectures: (.*)$", f.read(), re.M).group(1).split()
    state = tempfile.mkdtemp()
    os.chmod(state, 0o755)
    try:
        for arch in arches:
            if arch == NATIVE.name:
                continue
            own = os.path.join(state, arch)
            os.makedirs(os.path.join(own, "sources"))
            os.makedirs(os.path.join(own, "download"))
            with open(os.path.join(own, "sources", "timegaps.sources"), "w") as f:
                f.write(f"Types: deb\nURIs: file:{repository}\nSuites: stable\n"
                        f"Components: main\nSigned-By: {os.path.abspath(keyring)}\n")
            apt = [APT_STATE, os.path.join(own, "apt"), arch, "-o",
                   "Dir::Etc::SourceList=/dev/null", "-o",
                   f"Dir::Etc::SourceParts={own}/sources"]
            update = command([*apt, "update"])
            if update.returncode != 0 or "W:" in update.stdout + update.stderr:
                sys.exit(f"apt-get update for {arch} failed or warned:\n{update.stdout}"
                         f"{update.stderr}")
            must([*apt, "download", f"timegaps:{arch}"], f"apt-get download timegaps:{arch}",
                 cwd=os.path.join(own, "download"))
            got = glob.glob(os.path.join(own, "download", "*.deb"))
            pool = glob.glob(os.path.join(repository, "pool", "main", f"*_{arch}.deb"))
            if len(got) != 1 or len(pool) != 1 or \
                    open(got[0], "rb").read() != open(pool[0], "rb").read():
                sys.exit(f"apt-get download timegaps:{arch} gave {got}, not {pool}")
            print(f"{arch}: apt reads the signed repository and downloads "
                  f"{os.path.basename(got[0])}, the very .deb of its pool")
    finally:
        shutil.rmtree(state)


def check_apt(suite, repository, newer, keyring):
    if os.geteuid() != 0:
        sys.exit("the apt check needs root")
    repositories.main(Apt(suite, keyring), repository, newer)


if __name__ == "__main__":
    dispatch(__doc__, {"package": (check_package, "PACKAGE LIBRARIES"),
                       "apt": (check_apt, "SUITE REPOSITORY NEWER KEYRING"),
                       "apt-download": (check_apt_download, "REPOSITORY KEYRING")})
