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
      Depends does not name is not there.
  check.py apt DEBIAN_RELEASE ROOT REPOSITORY NEWER KEYRING
      in ROOT, a fresh Debian DEBIAN_RELEASE root made here with mmdebstrap
      (this machine's architecture, apt and man-db, no sources of its own),
      adds REPOSITORY as a
      user does (KEYRING in /etc/apt/keyrings, a .sources file), installs
      timegaps, runs the pipe suite on it, finds its manual page with
      man -w, puts the repository NEWER (a higher version) in REPOSITORY's
      place, upgrades to it, runs the pipe suite again and removes it,
      leaving none of its files. Then, each in a root with no earlier lists,
      none of these installs: REPOSITORY made again (repository) and signed
      by another key, with a byte of a Packages file changed, and with its
      .deb swapped for another. Needs root.
  check.py apt-download REPOSITORY KEYRING
      for each of REPOSITORY's architectures but this machine's: apt, with a state of
      its own and that architecture's (tools/apt-state), reads REPOSITORY
      with its signature checked by KEYRING, and apt-get download
      timegaps:ARCH gives the very .deb of its pool.
"""

import glob
import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from checks import (KEYRING_FILE, TOP, chroot_runner, command, end_gpg, must,  # noqa: E402
                    other_key, readelf, run_pipe_suite_in_root, targets)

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


def check_package(package, libraries):
    arch = field(package, "Architecture")
    if arch not in {t.name for t in targets.of_format("deb")}:
        sys.exit(f"{package}: architecture {arch!r} is not a .deb target of packaging/targets")
    target = targets.TARGETS[arch]
    print(f"{os.path.basename(package)}: Depends: {field(package, 'Depends')}")
    lint = command(["lintian", "--display-info", "--pedantic", "--suppress-tags", FORTIFY_TAG,
                    "--fail-on", "error,warning,info,pedantic", package])
    if lint.returncode != 0:
        sys.exit(f"{package}: lintian ({lint.returncode}):\n{lint.stdout}{lint.stderr}")
    print(f"{os.path.basename(package)}: lintian: no tags but {FORTIFY_TAG}")
    root = tempfile.mkdtemp()
    try:
        must(["dpkg-deb", "-x", package, root], "dpkg-deb -x")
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


# apt's messages: its warnings and errors, as a user sees them.
def apt_messages(result):
    return "\n".join(line for line in (result.stdout + result.stderr).splitlines()
                     if line.startswith(("W:", "E:", "Err:")) or "mismatch" in line)


class AptRoot:
    """A Debian root with timegaps's repository added as a user adds it."""

    def __init__(self, suite, root, keyring):
        self.root, self.suite = root, suite
        shutil.rmtree(root, ignore_errors=True)
        must(["mmdebstrap", "--quiet", "--variant=apt", "--include=man-db",
              f"--architectures={NATIVE.name}", suite, root], f"mmdebstrap {suite}")
        for sources in ["etc/apt/sources.list", *glob.glob(os.path.join(
                root, "etc/apt/sources.list.d/*"))]:
            path = os.path.join(root, sources)
            if os.path.exists(path):
                os.unlink(path)
        os.makedirs(os.path.join(root, "etc/apt/keyrings"), exist_ok=True)
        shutil.copy(keyring, os.path.join(root, "etc/apt/keyrings", KEYRING_FILE))
        with open(os.path.join(root, "etc/apt/sources.list.d/timegaps.sources"), "w") as f:
            f.write("Types: deb\nURIs: file:/srv/timegaps\nSuites: stable\nComponents: main\n"
                    f"Signed-By: /etc/apt/keyrings/{KEYRING_FILE}\n")
        self.runner = chroot_runner(root, NATIVE)

    def serve(self, repository):
        """repository in the root's /srv/timegaps, in place of what was there."""
        served = os.path.join(self.root, "srv", "timegaps")
        shutil.rmtree(served, ignore_errors=True)
        shutil.copytree(repository, served)

    def forget(self):
        """No lists, and no package in apt's cache."""
        for folder in ("var/lib/apt/lists", "var/cache/apt"):
            shutil.rmtree(os.path.join(self.root, folder), ignore_errors=True)
        os.makedirs(os.path.join(self.root, "var/lib/apt/lists/partial"))

    def apt(self, *args):
        return command([*self.runner, "apt-get", "-q", "-y", *args],
                       env=dict(os.environ, DEBIAN_FRONTEND="noninteractive", LC_ALL="C"))

    def must(self, *args):
        result = self.apt(*args)
        if result.returncode != 0 or "W:" in result.stdout + result.stderr:
            sys.exit(f"{self.suite}: apt-get {' '.join(args)} failed or warned "
                     f"({result.returncode}):\n{result.stdout}{result.stderr}")

    def version(self):
        result = command([*self.runner, "dpkg-query", "-W", "-f", "${Status} ${Version}",
                          "timegaps"])
        return result.stdout if result.returncode == 0 else "not installed"

    def pipe_suite(self, what):
        run_pipe_suite_in_root(self.runner, f"{self.suite}: {what}")


def check_apt(suite, root, repository, newer, keyring):
    if os.geteuid() != 0:
        sys.exit("the apt check needs root")
    system = AptRoot(suite, root, keyring)
    system.serve(repository)
    system.must("update")
    system.must("install", "timegaps")
    first = system.version()
    system.pipe_suite(f"timegaps {first}")
    page = must([*system.runner, "man", "-w", "timegaps"], f"{suite}: man -w timegaps").strip()
    if page != "/usr/share/man/man1/timegaps.1.gz":
        sys.exit(f"{suite}: man -w timegaps finds {page!r}")
    system.serve(newer)
    system.must("update")
    system.must("upgrade")
    upgraded = system.version()
    newer_deb = glob.glob(os.path.join(newer, f"pool/main/*_{NATIVE.name}.deb"))[0]
    wanted = "install ok installed " + field(newer_deb, "Version")
    if upgraded != wanted:
        sys.exit(f"{suite}: apt-get upgrade left timegaps at {upgraded!r}, not {wanted!r}")
    system.pipe_suite(f"timegaps {upgraded}")
    files = must([*system.runner, "dpkg", "-L", "timegaps"], "dpkg -L").split()
    files = [path for path in files if os.path.isfile(root + path)]
    system.must("remove", "timegaps")
    left = [path for path in files if os.path.exists(root + path)]
    if left or system.version() != "not installed":
        sys.exit(f"{suite}: apt-get remove left {left}, timegaps {system.version()}")
    print(f"{suite}: apt installs timegaps {first.split()[-1]} from the signed repository, "
          f"the pipe suite passes, man -w finds {page}, apt-get upgrade brings "
          f"{upgraded.split()[-1]}, which passes it too, apt-get remove leaves none of its "
          f"{len(files)} files")

    scratch = tempfile.mkdtemp()
    home = tempfile.mkdtemp()
    try:
        # The same packages' repository, made and signed as ours is, by
        # another key.
        env, _ = other_key(os.path.join(home, "gnupg"))
        wrong_key = os.path.join(scratch, "other")
        must([REPOSITORY, os.path.join(repository, "pool", "main"), wrong_key],
             "packaging/deb/repository", env=env)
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
        shutil.copy(newer_deb, glob.glob(os.path.join(swapped,
                                                      f"pool/main/*_{NATIVE.name}.deb"))[0])
        # apt-get update exits 0 on a repository it refuses (NO_PUBKEY on
        # Debian 12, sqv's "Missing key" on 13): only the install shows it. A
        # changed Packages has its .gz made anew, as apt reads the .gz.
        for what, served in (("its Release signed by another key", wrong_key),
                             (f"a byte of its {NATIVE.name} Packages changed", changed_index),
                             (f"its {NATIVE.name} .deb swapped for another", swapped)):
            system.forget()
            system.serve(served)
            update = system.apt("update")
            install = system.apt("install", "timegaps")
            if install.returncode == 0 or system.version() != "not installed":
                sys.exit(f"{suite}: timegaps installs from the repository with {what}:\n"
                         f"{update.stdout}{install.stdout}")
            messages = apt_messages(update) + "\n" + apt_messages(install)
            print(f"{suite}: with {what}, nothing installs; apt says:\n  "
                  + "\n  ".join(filter(None, messages.splitlines())))
    finally:
        end_gpg(os.path.join(home, "gnupg"))
        shutil.rmtree(home)
        shutil.rmtree(scratch)
        shutil.rmtree(root)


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


def main(args):
    if len(args) == 3 and args[0] == "package":
        check_package(*args[1:])
    elif len(args) == 6 and args[0] == "apt":
        check_apt(*args[1:])
    elif len(args) == 3 and args[0] == "apt-download":
        check_apt_download(*args[1:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
