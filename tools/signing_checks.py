"""Checks of the signed release and its repositories, for tools/package.

usage:
  signing_checks.py files RELEASE UNSIGNED FINGERPRINT CA_FILE CERT
      checks tools/sign-release's RELEASE against tools/build-release's
      UNSIGNED files: both public key files hold the one key FINGERPRINT;
      SHA256SUMS lists every other file, matches them, and its signature
      SHA256SUMS.asc is that key's (gpg --verify), and fails once a byte of
      SHA256SUMS changes; each .rpm passes rpm -K with that key imported, and
      fails once a byte changes, and its header is the unsigned one's; each
      .msi, and the timegaps.exe in each zip and each .msi, passes
      osslsigncode verify with CA_FILE, signed by the certificate CERT, and
      fails once a byte changes; each such exe with its signature taken off is
      the unsigned zip's exe byte for byte, and every other file in the zips
      and .msis is the unsigned one's; the other files are the unsigned ones.
  signing_checks.py apt DEBIAN_RELEASE ROOT REPOSITORY NEWER KEYRING
      in ROOT, a fresh Debian DEBIAN_RELEASE root made here with mmdebstrap
      (amd64, apt alone, no sources of its own), adds REPOSITORY as a user
      does (KEYRING in /etc/apt/keyrings, a .sources file), installs
      timegaps, runs the pipe suite on it, puts the repository NEWER (a
      higher version) in REPOSITORY's place, upgrades to it, runs the pipe
      suite again and removes it, leaving none of its files. Then, each in a
      root with no earlier lists, none of these installs: REPOSITORY made
      again (tools/sign-release --repositories) and signed by another key,
      with a byte of a Packages file changed,
      and with its amd64 .deb swapped for another. Needs root.
  signing_checks.py apt-download REPOSITORY KEYRING
      for each of REPOSITORY's architectures but amd64: apt, with a state of
      its own and APT::Architecture set to it, reads REPOSITORY with its
      signature checked by KEYRING, and apt-get download timegaps:ARCH gives
      the very .deb of its pool.
  signing_checks.py dnf REPOSITORY NEWER KEY
      dnf --installroot, with REPOSITORY's timegaps.repo (its addresses made
      file: URLs, the key KEY, gpgcheck and repo_gpgcheck on), installs
      timegaps into an empty root, runs the pipe suite on it, upgrades it to
      NEWER's higher version, runs it again, and removes it. Then, each in a
      new root, neither installs: an .rpm changed by one byte, and an .rpm
      signed by another key in a repository signed by ours (remade with
      tools/sign-release --repositories, TIMEGAPS_SIGNING_KEY and GNUPGHOME
      naming our key).
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "tools"))

from release_checks import (FAMILIES, as_root, check_msi, chroot_runner,  # noqa: E402
                            run_pipe_suite, run_pipe_suite_in_root)

SIGN_RELEASE = os.path.join(TOP, "tools", "sign-release")
KEYRING_FILE = "timegaps-archive-keyring.gpg"
KEY_FILE = "timegaps-release-key.asc"
SUMS = "SHA256SUMS"


def command(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=600, **kwargs)


def must(args, what, **kwargs):
    result = command(args, **kwargs)
    if result.returncode != 0:
        sys.exit(f"{what} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return result.stdout


def changed_copy(path, folder, at=None):
    """A copy of path in folder with one byte changed: at the offset at, or
    in the middle."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    at = len(data) // 2 if at is None else at
    data[at] ^= 0x01
    copy = os.path.join(folder, "changed-" + os.path.basename(path))
    with open(copy, "wb") as f:
        f.write(data)
    return copy


def other_key(home):
    """Makes a throwaway signing key in the GnuPG home home: (its
    environment, its fingerprint)."""
    env = dict(os.environ, GNUPGHOME=home)
    must(["gpg", "--batch", "--passphrase", "", "--quick-generate-key",
          "someone else <someone@timegaps.invalid>", "rsa3072", "sign", "1d"],
         "making another key", env=env)
    listing = must(["gpg", "--batch", "--with-colons", "--list-secret-keys"], "gpg", env=env)
    return env, re.search(r"^fpr:+([0-9A-F]+):", listing, re.M).group(1)


def end_gpg(home):
    subprocess.run(["gpgconf", "--kill", "all"], env=dict(os.environ, GNUPGHOME=home),
                   capture_output=True)
    shutil.rmtree(home, ignore_errors=True)


def check_keys(release, fingerprint):
    for name in (KEYRING_FILE, KEY_FILE):
        shown = must(["gpg", "--batch", "--with-colons", "--show-keys",
                      os.path.join(release, name)], f"gpg --show-keys {name}")
        keys = re.findall(r"^pub:.*\n(?:.*\n)*?fpr:+([0-9A-F]+):", shown, re.M)
        if keys != [fingerprint]:
            sys.exit(f"{name} holds the keys {keys}, not {fingerprint} alone")
    print(f"{KEYRING_FILE} and {KEY_FILE}: the key {fingerprint} alone")


def check_sums(release, fingerprint, scratch):
    with open(os.path.join(release, SUMS)) as f:
        listed = sorted(line.rstrip("\n").split("  ", 1)[1] for line in f)
    others = sorted(name for name in os.listdir(release) if name not in (SUMS, SUMS + ".asc"))
    if listed != others:
        sys.exit(f"{SUMS} lists {listed}, not {others}")
    must(["sha256sum", "--quiet", "-c", SUMS], f"sha256sum -c {SUMS}", cwd=release)
    home = tempfile.mkdtemp(dir=scratch)
    env = dict(os.environ, GNUPGHOME=home)
    try:
        must(["gpg", "--batch", "--import", os.path.join(release, KEY_FILE)], "gpg --import",
             env=env)
        signature = os.path.join(release, SUMS + ".asc")
        verify = ["gpg", "--batch", "--status-fd", "1", "--verify", signature]
        good = command([*verify, os.path.join(release, SUMS)], env=env)
        valid = re.search(r"^\[GNUPG:\] VALIDSIG (?:\S+ ){9}(\S+)", good.stdout, re.M)
        if good.returncode != 0 or valid is None or valid.group(1) != fingerprint:
            sys.exit(f"gpg --verify {SUMS}.asc {SUMS}: not a good signature by "
                     f"{fingerprint}:\n{good.stdout}{good.stderr}")
        bad = command([*verify, changed_copy(os.path.join(release, SUMS), scratch, 10)],
                      env=env)
        if bad.returncode == 0 or "BADSIG" not in bad.stdout:
            sys.exit(f"gpg --verify passes {SUMS} with a byte changed:\n{bad.stdout}")
    finally:
        end_gpg(home)
    print(f"{SUMS}: lists the {len(listed)} other files, which match it; {SUMS}.asc: a good "
          f"signature by {fingerprint}, and a bad one once a byte of {SUMS} changes")


def check_rpms(release, unsigned, scratch):
    database = tempfile.mkdtemp(dir=scratch)
    rpm = ["rpm", "--dbpath", database]
    must([*rpm, "--import", os.path.join(release, KEY_FILE)], "rpm --import")
    for path in sorted(glob.glob(os.path.join(release, "*.rpm"))):
        name = os.path.basename(path)
        checked = command([*rpm, "-K", path])
        if checked.returncode != 0 or not checked.stdout.endswith(": digests signatures OK\n"):
            sys.exit(f"rpm -K {name}: {checked.stdout}{checked.stderr}")
        changed = command([*rpm, "-K", changed_copy(path, scratch)])
        if changed.returncode == 0:
            sys.exit(f"rpm -K passes {name} with a byte changed: {changed.stdout}")
        headers = [must(["rpm", "-qp", "--qf", "%{SHA256HEADER}", where], "rpm -qp")
                   for where in (path, os.path.join(unsigned, name))]
        if headers[0] != headers[1]:
            sys.exit(f"{name}: its header is not the unsigned one's: {headers}")
        print(f"{name}: rpm -K: digests signatures OK, and not OK once a byte changes; its "
              f"header is the unsigned one's ({headers[0][:16]}...)")


def check_authenticode(path, what, ca_file, serial, scratch, at=None):
    verify = ["osslsigncode", "verify", "-CAfile", ca_file, "-in"]
    good = command([*verify, path])
    signer = re.search(r"Signer #0:\s*\n\s*Subject: (.*)\n\s*Issuer : .*\n\s*Serial : (\S+)",
                       good.stdout)
    if (good.returncode != 0 or "Signature verification: ok" not in good.stdout
            or signer is None or signer.group(2).upper() != serial):
        sys.exit(f"osslsigncode verify {what}: not a good signature by the certificate of "
                 f"serial {serial}:\n{good.stdout}{good.stderr}")
    bad = command([*verify, changed_copy(path, scratch, at)])
    if bad.returncode == 0:
        sys.exit(f"osslsigncode verify passes {what} with a byte changed:\n{bad.stdout}")
    return signer.group(1)


def unsigned_exe(path, scratch):
    out = os.path.join(scratch, "unsigned.exe")
    if os.path.exists(out):
        os.unlink(out)
    must(["osslsigncode", "remove-signature", "-in", path, "-out", out],
         f"osslsigncode remove-signature {path}")
    with open(out, "rb") as f:
        return f.read()


def check_windows(release, unsigned, ca_file, cert, scratch):
    serial = must(["openssl", "x509", "-noout", "-serial", "-in", cert], "openssl x509")
    serial = serial.strip().removeprefix("serial=").upper()
    for archive in sorted(glob.glob(os.path.join(release, "*.zip"))):
        name = os.path.basename(archive)
        msi = archive[:-len(".zip")] + ".msi"
        with zipfile.ZipFile(archive) as signed, \
                zipfile.ZipFile(os.path.join(unsigned, name)) as plain:
            files = {entry: signed.read(entry) for entry in signed.namelist()}
            wanted = {entry: plain.read(entry) for entry in plain.namelist()}
        exe = os.path.join(scratch, "timegaps.exe")
        with open(exe, "wb") as f:
            f.write(files["timegaps.exe"])
        subject = check_authenticode(exe, f"{name}'s timegaps.exe", ca_file, serial, scratch)
        files["timegaps.exe"] = unsigned_exe(exe, scratch)
        if files != wanted:
            sys.exit(f"{name}: its files, the exe's signature taken off, are not the "
                     f"unsigned zip's byte for byte")
        # The .msi installs the signed zip's files, byte for byte. Its
        # signature covers the contents of its streams, not the compound
        # file's layout: the byte changed is one of the cabinet, which holds
        # the program.
        installed = check_msi(msi, archive)
        with open(msi, "rb") as f:
            cabinet = f.read().index(b"MSCF")
        check_authenticode(msi, os.path.basename(msi), ca_file, serial, scratch, cabinet + 256)
        with open(exe, "wb") as f:
            f.write(installed["timegaps/timegaps.exe"])
        check_authenticode(exe, f"{os.path.basename(msi)}'s timegaps.exe", ca_file, serial,
                           scratch)
        print(f"{name} and {os.path.basename(msi)}: each, and the timegaps.exe in each, signed "
              f"by {subject} (serial {serial}), verified with {ca_file}, and refused once a "
              f"byte changes; the exe, its signature taken off, is the unsigned one")


def check_files(release, unsigned, fingerprint, ca_file, cert):
    scratch = tempfile.mkdtemp()
    try:
        check_keys(release, fingerprint)
        check_sums(release, fingerprint, scratch)
        check_rpms(release, unsigned, scratch)
        check_windows(release, unsigned, ca_file, cert, scratch)
        same = []
        for name in sorted(os.listdir(unsigned)):
            if not name.endswith((".rpm", ".zip", ".msi")):
                with open(os.path.join(release, name), "rb") as a, \
                        open(os.path.join(unsigned, name), "rb") as b:
                    if a.read() != b.read():
                        sys.exit(f"{name} is not the unsigned build's")
                same.append(name)
        print(f"the {len(same)} .debs and tarballs are the unsigned build's")
    finally:
        shutil.rmtree(scratch)


# apt's messages: its warnings and errors, as a user sees them.
def apt_messages(result):
    return "\n".join(line for line in (result.stdout + result.stderr).splitlines()
                     if line.startswith(("W:", "E:", "Err:")) or "mismatch" in line)


class AptRoot:
    """A Debian root with timegaps's repository added as a user adds it."""

    def __init__(self, suite, root, keyring):
        self.root, self.suite = root, suite
        shutil.rmtree(root, ignore_errors=True)
        must(["mmdebstrap", "--quiet", "--variant=apt", "--architectures=amd64", suite, root],
             f"mmdebstrap {suite}")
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
        self.runner = chroot_runner(root, FAMILIES["x86_64"])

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
    system.serve(newer)
    system.must("update")
    system.must("upgrade")
    upgraded = system.version()
    newer_deb = glob.glob(os.path.join(newer, "pool/main/*_amd64.deb"))[0]
    wanted = "install ok installed " + must(["dpkg-deb", "-f", newer_deb, "Version"],
                                            "dpkg-deb").strip()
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
          f"the pipe suite passes, apt-get upgrade brings {upgraded.split()[-1]}, which passes "
          f"it too, apt-get remove leaves none of its {len(files)} files")

    scratch = tempfile.mkdtemp()
    home = tempfile.mkdtemp()
    try:
        # The same packages' repository, made and signed as ours is, by
        # another key.
        env, fingerprint = other_key(home)
        must([SIGN_RELEASE, "--repositories", os.path.join(repository, "pool", "main"),
              os.path.join(scratch, "other")], "tools/sign-release --repositories",
             env=dict(env, TIMEGAPS_SIGNING_KEY=fingerprint))
        wrong_key = os.path.join(scratch, "other", "deb")
        changed_index = os.path.join(scratch, "changed-index")
        shutil.copytree(repository, changed_index)
        index = os.path.join(changed_index, "dists/stable/main/binary-amd64/Packages")
        with open(index) as f:
            text = f.read()
        with open(index, "w") as f:
            f.write(text.replace("Priority: optional", "Priority: optionaL", 1))
        os.unlink(index + ".gz")
        must(["gzip", "-9nk", index], "gzip")
        swapped = os.path.join(scratch, "swapped")
        shutil.copytree(repository, swapped)
        shutil.copy(newer_deb, glob.glob(os.path.join(swapped, "pool/main/*_amd64.deb"))[0])
        for what, served in (("its Release signed by another key", wrong_key),
                             ("a byte of its amd64 Packages changed", changed_index),
                             ("its amd64 .deb swapped for another", swapped)):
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
        end_gpg(home)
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
            if arch == "amd64":
                continue
            own = os.path.join(state, arch)
            for folder in ("lists/partial", "cache/archives/partial", "parts", "download"):
                os.makedirs(os.path.join(own, folder))
            with open(os.path.join(own, "status"), "w"):
                pass
            with open(os.path.join(own, "timegaps.sources"), "w") as f:
                f.write(f"Types: deb\nURIs: file:{repository}\nSuites: stable\n"
                        f"Components: main\nSigned-By: {os.path.abspath(keyring)}\n")
            apt = ["apt-get", "-q", "-o", f"APT::Architecture={arch}",
                   "-o", f"APT::Architectures={arch}",
                   "-o", f"Dir::State::Lists={own}/lists", "-o", f"Dir::State::status={own}/status",
                   "-o", f"Dir::Cache={own}/cache", "-o", "Dir::Etc::SourceList=/dev/null",
                   "-o", f"Dir::Etc::SourceParts={own}", "-o", "Debug::NoLocking=1",
                   "-o", "APT::Sandbox::User=" + ("root" if os.geteuid() == 0 else
                                                   os.environ.get("USER", "nobody"))]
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


class DnfRoot:
    """An empty root that dnf installs into, from the repository that the
    user's timegaps.repo names, served from a folder of ours."""

    def __init__(self, scratch, repo_file, key):
        self.root = tempfile.mkdtemp(dir=scratch)
        self.served = os.path.join(scratch, "served")
        self.repos = tempfile.mkdtemp(dir=scratch)
        with open(repo_file) as f:
            text = f.read()
        for option in ("gpgcheck=1", "repo_gpgcheck=1"):
            if f"\n{option}\n" not in text:
                sys.exit(f"{repo_file} does not set {option}")
        text = re.sub(r"^baseurl=.*$", f"baseurl=file://{self.served}", text, flags=re.M)
        text = re.sub(r"^gpgkey=.*$", f"gpgkey=file://{os.path.abspath(key)}", text, flags=re.M)
        with open(os.path.join(self.repos, "timegaps.repo"), "w") as f:
            f.write(text)

    def serve(self, repository):
        shutil.rmtree(self.served, ignore_errors=True)
        shutil.copytree(repository, self.served)

    def dnf(self, *args):
        return command(as_root(["dnf", "-y", "-q", f"--installroot={self.root}",
                                "--releasever=1", "--noplugins",
                                f"--setopt=reposdir={self.repos}",
                                f"--setopt=cachedir={self.root}/var/cache/dnf", *args]))

    def must(self, *args):
        result = self.dnf(*args)
        if result.returncode != 0:
            sys.exit(f"dnf {' '.join(args)} failed ({result.returncode}):\n{result.stdout}"
                     f"{result.stderr}")

    def version(self):
        result = command(as_root(["rpm", "--root", self.root, "-q", "timegaps"]))
        return result.stdout.strip() if result.returncode == 0 else "not installed"


def check_dnf(repository, newer, key):
    scratch = tempfile.mkdtemp()
    home = tempfile.mkdtemp()
    try:
        system = DnfRoot(scratch, os.path.join(repository, "timegaps.repo"), key)
        system.serve(repository)
        system.must("install", "timegaps")
        first = system.version()
        program = os.path.join(system.root, "usr", "bin", "timegaps")
        run_pipe_suite(program, FAMILIES["x86_64"])
        system.serve(newer)
        system.must("--refresh", "upgrade")
        upgraded = system.version()
        wanted = must(["rpm", "-qp", glob.glob(os.path.join(newer, "*.x86_64.rpm"))[0]],
                      "rpm -qp").strip()
        if upgraded != wanted:
            sys.exit(f"dnf upgrade left {upgraded}, not {wanted}")
        run_pipe_suite(program, FAMILIES["x86_64"])
        files = command(as_root(["rpm", "--root", system.root, "-ql", "timegaps"])).stdout.split()
        system.must("remove", "timegaps")
        left = [path for path in files if os.path.isfile(system.root + path)]
        if left or system.version() != "not installed":
            sys.exit(f"dnf remove left {left}, {system.version()}")
        print(f"dnf installs {first} from the signed repository with gpgcheck and "
              f"repo_gpgcheck, the pipe suite passes, dnf upgrade brings {upgraded}, which "
              f"passes it too, dnf remove leaves none of its files")

        package = glob.glob(os.path.join(repository, "*.x86_64.rpm"))[0]
        changed = os.path.join(scratch, "changed")
        shutil.copytree(repository, changed)
        shutil.copy(changed_copy(package, scratch), os.path.join(changed, os.path.basename(
            package)))
        env, fingerprint = other_key(home)
        release = os.path.join(scratch, "release")
        os.makedirs(release)
        for path in glob.glob(os.path.join(repository, "*.rpm")):
            shutil.copy(path, release)
        resigned = os.path.join(release, os.path.basename(package))
        for step in ("--delsign", "--addsign"):
            must(["rpmsign", step, "--define", f"_gpg_name {fingerprint}", "--define",
                  f"__gpg {shutil.which('gpg')}", resigned], f"rpmsign {step}", env=env)
        other = os.path.join(scratch, "other")
        must([SIGN_RELEASE, "--repositories", release, other], "tools/sign-release --repositories")
        for what, served in (("one byte changed", changed),
                             ("signed by another key, in a repository signed by ours",
                              os.path.join(other, "rpm"))):
            system = DnfRoot(scratch, os.path.join(repository, "timegaps.repo"), key)
            system.serve(served)
            result = system.dnf("install", "timegaps")
            if result.returncode == 0 or system.version() != "not installed":
                sys.exit(f"dnf installs an .rpm {what}:\n{result.stdout}{result.stderr}")
            said = [line for line in (result.stdout + result.stderr).splitlines() if line]
            print(f"an .rpm {what}: dnf installs nothing; it says:\n  " + "\n  ".join(said[-4:]))
    finally:
        end_gpg(home)
        shutil.rmtree(scratch)


def main(args):
    if len(args) == 6 and args[0] == "files":
        check_files(*args[1:])
    elif len(args) == 6 and args[0] == "apt":
        check_apt(*args[1:])
    elif len(args) == 3 and args[0] == "apt-download":
        check_apt_download(*args[1:])
    elif len(args) == 4 and args[0] == "dnf":
        check_dnf(*args[1:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
