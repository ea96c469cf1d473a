"""Checks of the .rpms and the rpm repository, for tools/package.

usage:
  check.py package PACKAGE BUILD_DIR
      checks an .rpm, timegaps-VERSION-RELEASE.ARCH.rpm, as rpm names it,
      made from the static build in BUILD_DIR: rpmlint with rpmlint.toml
      finds nothing; it holds the program, the compressed manual page and
      the license (marked as one), with a changelog for its version that is
      CHANGELOG.md's, every entry and item, the text as it stands; it
      requires only rpm's own features that RHEL 8's rpm 4.14 has; its
      program is the target's static one (as in a tarball). Then it is
      installed into an empty root with rpm, and must install with nothing
      else there, verify (rpm -V), pass the whole pipe suite as installed,
      through the target's emulator, and be removed leaving no file or
      folder of its own.
  check.py signed RELEASE UNSIGNED
      each .rpm of RELEASE passes rpm -K with the release's key (its
      armoured file, packaging/format.sh's key_file) imported into a
      database of its own, and fails once a byte changes; its header is
      UNSIGNED's .rpm's.
  check.py dnf REPOSITORY NEWER KEY
  check.py zypper REPOSITORY NEWER KEY
      the repository check (packaging/repositories.py) with dnf
      (--installroot) or zypper (--root) in an empty root, with the
      README's commands: the key KEY imported by rpm --root, REPOSITORY's
      timegaps.repo (its addresses made the repository served here, over
      HTTP for zypper, and the key's file; it must set gpgcheck and
      repo_gpgcheck) put in dnf's folder of repositories or added by
      zypper addrepo, timegaps installed, upgraded to NEWER's higher
      version (dnf's upgrades eight hours apart, past timegaps.repo's
      metadata_expire; zypper's a minute after, which must leave the
      version as it was, and then past its refresh delay), removed. Refused: an .rpm changed
      by one byte; the repository's index signed by another key; for dnf,
      an .rpm signed by another key in a repository signed by ours (made
      again by repository, with TIMEGAPS_SIGNING_KEY and GNUPGHOME naming
      our key).
"""

import glob
import os
import re
import shutil
import sys
import tempfile

RPM_DIR = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(RPM_DIR))

from checks import (KEY_FILE, LICENSE_NAME, as_root, changed_copy, chroot_runner,  # noqa: E402
                    Server, command, dispatch, good_then_refused, install_run_remove, must,
                    targets)
import changelog  # noqa: E402
import repositories  # noqa: E402

REPOSITORY = os.path.join(RPM_DIR, "repository")
FORMAT = os.path.join(RPM_DIR, "format")
# The features of rpm itself that an .rpm may require: what RHEL 8's rpm
# (4.14, the oldest still supported) provides and ours asks for.
RPM_FEATURES = {"CompressedFileNames", "FileDigests", "PayloadFilesHavePrefix", "PayloadIsXz"}


def rpm_query(*args):
    return must(["rpm", *args], f"rpm {' '.join(args)}").splitlines()


RPM_ENTRY = re.compile(r"\* \w{3} \w{3} \d\d \d{4} .* - ([^-\s]+)-1")


def rpm_changelog_entries(lines):
    """The entries of rpm -q --changelog's lines, [(VERSION, LINES)], their
    items' lines as they are there, which are CHANGELOG.md's."""
    found = []
    for line in lines:
        heading = RPM_ENTRY.fullmatch(line)
        if heading:
            found.append((heading.group(1), []))
        elif found and line != "":
            found[-1][1].append(line)
    return found


def check_package(path, build):
    query = ["-qp", path, "--qf"]
    arch = rpm_query(*query, "%{ARCH}")[0]
    named = rpm_query(*query, "%{NAME}-%{VERSION}-%{RELEASE}.%{ARCH}.rpm")[0]
    if os.path.basename(path) != named:
        sys.exit(f"{path}: not named {named}")
    target = targets.by("rpm", "rpm", arch, path)
    scratch = tempfile.mkdtemp()
    config = os.path.join(scratch, "rpmlint.toml")
    with open(os.path.join(RPM_DIR, "rpmlint.toml")) as f, open(config, "w") as out:
        out.write(f'ValidLicenses = ["{LICENSE_NAME}"]\n' + f.read())
    lint = command(["rpmlint", "-c", config, path])
    shutil.rmtree(scratch)
    print(lint.stdout.strip().splitlines()[-1])
    if lint.returncode != 0 or " 0 errors, 0 warnings" not in lint.stdout:
        sys.exit(f"{path}: rpmlint:\n{lint.stdout}{lint.stderr}")
    files = dict(line.split("\t") for line in rpm_query(
        *query, "[%{FILENAMES}\t%{FILEFLAGS:fflags}\n]"))
    wanted = {"/usr/bin/timegaps": "", "/usr/share/man/man1/timegaps.1.gz": "d",
              "/usr/share/licenses/timegaps": "", "/usr/share/licenses/timegaps/LICENSE": "l"}
    shipped = {name: flags for name, flags in files.items()
               if not name.startswith("/usr/lib/.build-id")}
    if shipped != wanted:
        sys.exit(f"{path} holds {shipped} (with their flags), not {wanted}")
    version = rpm_query(*query, "%{VERSION}-%{RELEASE}")[0]
    written = rpm_query("-qp", "--changelog", path)
    if not written or not written[0].endswith(f" - {version}"):
        sys.exit(f"{path}: its changelog does not start with {version}: {written}")
    differs = changelog.difference(rpm_changelog_entries(written))
    if differs is not None:
        sys.exit(f"{path}: its changelog is not CHANGELOG.md's: {differs}")
    requires = rpm_query("-qp", "--requires", path)
    features = [re.fullmatch(r"rpmlib\((\w+)\) <= \S+", need) for need in requires]
    unknown = [need for need, feature in zip(requires, features)
               if feature is None or feature.group(1) not in RPM_FEATURES]
    if unknown:
        sys.exit(f"{path} requires {unknown}, beyond rpm's own features {sorted(RPM_FEATURES)}")
    root = tempfile.mkdtemp()
    try:
        # Debian's rpm keeps its database in $HOME/.rpmdb unless told.
        rpm = as_root(["rpm", "--root", root, "--dbpath", "/var/lib/rpm"])

        def install():
            for step in (["--initdb"], ["-i", "--ignorearch", path], ["-V", "timegaps"]):
                result = command([*rpm, *step])
                if result.returncode != 0 or result.stdout:
                    sys.exit(f"{path}: rpm {' '.join(step)} failed ({result.returncode}):\n"
                             f"{result.stdout}{result.stderr}")

        # Left: any file, and any folder of the package's own (rpm makes the
        # folders above them, which no package here owns), but the database.
        install_run_remove(f"{path}: rpm -e", root, target, build, install, lambda: list(files),
                           lambda: command([*rpm, "-e", "timegaps"]), "/var/lib/rpm")
        print(f"{path}: rpmlint clean; {', '.join(sorted(wanted))} and CHANGELOG.md's changelog; requires "
              f"only {', '.join(requires)}; installed into an empty root with nothing else, "
              f"verified, the pipe suite passes, removed leaving nothing of its own")
    finally:
        shutil.rmtree(root)


def check_signed(release, unsigned):
    scratch = tempfile.mkdtemp()
    try:
        rpm = ["rpm", "--dbpath", os.path.join(scratch, "database")]
        must([*rpm, "--import", os.path.join(release, KEY_FILE)], "rpm --import")
        for path in sorted(glob.glob(os.path.join(release, "*.rpm"))):
            name = os.path.basename(path)
            good_then_refused(lambda file: [*rpm, "-K", file], path, f"rpm -K {name}", scratch,
                              good=lambda result: result.stdout.endswith(
                                  ": digests signatures OK\n"))
            headers = [must(["rpm", "-qp", "--qf", "%{SHA256HEADER}", where], "rpm -qp")
                       for where in (path, os.path.join(unsigned, name))]
            if headers[0] != headers[1]:
                sys.exit(f"{name}: its header is not the unsigned one's: {headers}")
            print(f"{name}: rpm -K: digests signatures OK, and not OK once a byte changes; "
                  f"its header is the unsigned one's ({headers[0][:16]}...)")
    finally:
        shutil.rmtree(scratch)


# zypper reads a repository's index anew, with autorefresh on, only once
# what it has of it is older than repo.refresh.delay: zypp.conf's default,
# ten minutes.
ZYPPER_REFRESH_MINUTES = 10


class RpmRoot:
    """An empty root that dnf or zypper installs into, from the repository
    that the user's timegaps.repo names, as the README adds it: its
    addresses made the folder served, over HTTP on 127.0.0.1 for zypper,
    which reads a file: repository anew every time, and a file: URL for
    dnf; and the key's, a file: URL."""

    def __init__(self, tool, scratch, key):
        self.tool, self.what = tool, tool
        self.root = tempfile.mkdtemp(dir=scratch)
        self.repos = tempfile.mkdtemp(dir=scratch)
        self.runner = chroot_runner(self.root, targets.native())
        self.served, self.key = os.path.join(scratch, "served"), key
        self.upgrades = 0
        self.server = None

    def add(self):
        with open(os.path.join(self.served, "timegaps.repo")) as f:
            text = f.read()
        for option in ("gpgcheck=1", "repo_gpgcheck=1"):
            if f"\n{option}\n" not in text:
                sys.exit(f"timegaps.repo does not set {option}")
        if self.tool == "zypper":
            self.server = Server(self.served)
            address = self.server.address
        else:
            address = f"file://{self.served}"
        text = re.sub(r"^baseurl=.*$", f"baseurl={address}", text, flags=re.M)
        text = re.sub(r"^gpgkey=.*$", f"gpgkey=file://{os.path.abspath(self.key)}", text,
                      flags=re.M)
        repo = os.path.join(self.repos, "timegaps.repo")
        with open(repo, "w") as f:
            f.write(text)
        must(as_root(["rpm", "--root", self.root, "--import", self.key]), "rpm --root --import")
        if self.tool == "zypper":
            result = self.run("addrepo", repo)
            if result.returncode != 0:
                sys.exit(f"zypper addrepo failed:\n{result.stdout}{result.stderr}")

    def run(self, *args, minutes=0):
        clock = ["faketime", "-f", f"+{minutes}m"] if minutes else []
        if self.tool == "dnf":
            return command(as_root([*clock, "dnf", "-y", "-q", f"--installroot={self.root}",
                                    "--releasever=1", "--noplugins",
                                    f"--setopt=reposdir={self.repos}",
                                    f"--setopt=cachedir={self.root}/var/cache/dnf", *args]))
        # zypper reads the database where Debian's rpm keeps it, under $HOME
        # in the root: the same HOME as rpm --import's. The key rpm has
        # imported is trusted: zypper asks nothing about it, and
        # --non-interactive takes every other question's default answer,
        # which refuses a file it cannot verify.
        return command(as_root([*clock, "zypper", "--root", self.root, "--non-interactive",
                                *args]))

    def install(self):
        return self.run("install", "timegaps")

    def upgrade(self):
        """The README's upgrade, as a user runs it: dnf's eight hours after
        the install and after each other, as dnf fetches a repository's
        index anew only once what it has of it is older than
        timegaps.repo's metadata_expire (six hours); zypper's a minute
        after, which must leave the version as it was, as the README says,
        and then once the refresh delay has passed. Both stay within the
        day for which a throwaway key is valid."""
        self.upgrades += 1
        if self.tool == "dnf":
            return self.run("upgrade", minutes=8 * 60 * self.upgrades)
        # A minute after zypper last read the index (the install, or the
        # last upgrade's), and then past the delay.
        was, last = self.version(), (ZYPPER_REFRESH_MINUTES + 1) * (self.upgrades - 1)
        soon = self.run("update", minutes=last + 1)
        if soon.returncode != 0 or self.version() != was:
            sys.exit(f"zypper: zypper update within {ZYPPER_REFRESH_MINUTES} minutes of reading "
                     f"the index failed ({soon.returncode}) or brought {self.version()}, not "
                     f"{was}:\n{soon.stdout}{soon.stderr}")
        print(f"zypper: zypper update a minute after it read the index leaves timegaps {was}")
        return self.run("update", minutes=last + ZYPPER_REFRESH_MINUTES + 1)

    def remove(self):
        result = self.run("remove", "timegaps")
        # zypper 1.14 with Debian's rpm and libsolv 0.7.23 removes the
        # package, then fails to read the rpm database again against its
        # cache of it, which still names the package ("Failed to cache rpm
        # database", status 8): version() then tells whether it went.
        if self.tool == "zypper" and result.returncode == 8 and \
                "Failed to cache rpm database" in result.stdout + result.stderr:
            result.returncode = 0
        return result

    def version(self):
        result = command(as_root(["rpm", "--root", self.root, "-q", "--qf", "%{VERSION}",
                                  "timegaps"]))
        return result.stdout.strip() if result.returncode == 0 else None

    def files(self):
        return command(as_root(["rpm", "--root", self.root, "-ql", "timegaps"])).stdout.split()

    def installed(self):
        return ""

    def refused(self, result):
        return [line.strip() for line in (result.stdout + result.stderr).splitlines()
                if re.search(r"verification failed|unknown key|[Ee]rror|checksum|GPG|"
                             r"[Pp]ublic key", line)]


class Rpm:
    """The rpm repository, as dnf or zypper uses it, for repositories.check."""

    def __init__(self, tool, key):
        self.tool, self.key = tool, key

    def make(self, scratch):
        return RpmRoot(self.tool, scratch, self.key)

    @staticmethod
    def newest(folder):
        return rpm_query("-qp", "--qf", "%{VERSION}",
                         glob.glob(os.path.join(folder, f"*.{targets.native()['rpm']}.rpm"))[0])[0]

    def tampered(self, repository, newer, scratch, other):
        """The repository with one byte of its .rpm changed; made again as it
        is, signed by another key; and (for dnf) made again with its .rpm
        signed by another key, and signed by ours."""
        package = glob.glob(os.path.join(repository, f"*.{targets.native()['rpm']}.rpm"))[0]
        changed = os.path.join(scratch, "changed")
        shutil.copytree(repository, changed)
        shutil.copy(changed_copy(package, scratch), os.path.join(changed, os.path.basename(
            package)))
        release = os.path.join(scratch, "release")
        os.makedirs(release)
        for path in glob.glob(os.path.join(repository, "*.rpm")):
            shutil.copy(path, release)
        other_index = os.path.join(scratch, "other-index")
        must([REPOSITORY, release, other_index], "packaging/rpm/repository", env=other)
        cases = [("an .rpm changed by one byte", changed),
                 ("the repository's index signed by another key", other_index)]
        # zypper, as libzypp means it, asks no signature of a package whose
        # checksum an index signed by a trusted key gives (it says NOKEY and
        # installs it): dnf with gpgcheck=1 does.
        if self.tool == "dnf":
            resigned = os.path.join(release, os.path.basename(package))
            must(["rpmsign", "--delsign", resigned], "rpmsign --delsign")
            must([FORMAT, "sign", scratch, release], "packaging/rpm/format sign", env=other)
            other_package = os.path.join(scratch, "other-package")
            must([REPOSITORY, release, other_package], "packaging/rpm/repository")
            cases.append(("an .rpm signed by another key, in a repository signed by ours",
                          other_package))
        return cases


def check_repository(tool):
    return lambda repository, newer, key: repositories.main(Rpm(tool, key), repository, newer)


if __name__ == "__main__":
    dispatch(__doc__, {"package": (check_package, "PACKAGE BUILD_DIR"),
                       "signed": (check_signed, "RELEASE UNSIGNED"),
                       "dnf": (check_repository("dnf"), "REPOSITORY NEWER KEY"),
                       "zypper": (check_repository("zypper"), "REPOSITORY NEWER KEY")})
