"""Checks of the source release, for tools/package.

usage:
  check.py tarball TARBALL TAR
      checks timegaps-VERSION.tar.gz: its bytes are TAR, the commit's tree as
      `git archive --format=tar` writes it (and writes it again here), put
      through `gzip -n`, and nothing else; every entry lies under
      timegaps-VERSION/, and none is git's own. Then, in a bare Debian 12
      root made here with mmdebstrap, where the README's command installs
      the packages for a build from source, the tarball alone, unpacked,
      builds with the README's two commands as they stand: the first runs
      timegaps, on an empty input, and the second runs every test, which
      must pass; and `cmake --install` with DESTDIR puts the program and its
      manual page where a package wants them. Needs root.
  check.py signed RELEASE NAME
      NAME.asc in RELEASE is a good signature of NAME by the release key
      (gpgv, with the release's keyring), and a bad one once a byte of NAME
      changes.
  check.py packaging RELEASE OUT
      writes what packagers take beside the release: OUT/watch, watch.in
      with the release's address; and OUT/PKGBUILD, PKGBUILD.in filled in
      for RELEASE's source tarball: its version, its SHA-256, the package's
      summary and license (packaging/package.cmake), the release's address
      and the release key's fingerprint (TIMEGAPS_SIGNING_KEY), which
      without the key it is not.
  check.py packagers RELEASE REPOSITORY
      serves RELEASE on 127.0.0.1, at release/ and at release/VERSION/, and
      takes its source tarball as packagers do: uscan, with REPOSITORY's
      watch file (watch.in with the release's address) as debian/watch and
      the release key as debian/upstream/signing-key.asc, finds, fetches and
      verifies it; makepkg --verifysource, with REPOSITORY's PKGBUILD,
      checks its hash and signature; both refuse it with a byte changed and
      with a signature by another key (which makepkg's keyring holds too);
      and a full makepkg builds it, runs its tests and makes a package whose
      program, installed by pacman into an empty root, passes the pipe
      suite (the program linked with this machine's libraries). makepkg runs
      as user nobody in a namespace of its own.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tarfile
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from checks import (CASES, KEY_FILE, KEYRING_FILE, PAUSE, TOP, PacmanRoot, Server,  # noqa: E402
                    changed_copy, command, debian_root, dispatch, end_gpg, good_then_refused,
                    must, other_key, package_facts, passed, run_pipe_suite, targets)
import manifests  # noqa: E402

README = os.path.join(TOP, "README.md")
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = re.compile(r"timegaps-([0-9][0-9.]*)\.tar\.gz")


def readme_commands():
    """The README's command that installs the packages for a build from
    source, and its two commands that build and run the program and its
    tests, as they stand there."""
    with open(README) as f:
        text = f.read()
    install = re.findall(r"^ +(apt-get update && apt-get install -y [^\\\n]*)$", text, re.M)
    commands = re.findall(r"^ +(cmake -S \. -B build && .*)$", text, re.M)
    if len(install) != 1 or len(commands) != 2:
        sys.exit(f"README.md: not one install command and two build commands: "
                 f"{install} {commands}")
    return install[0], commands


def in_root(root, script, **kwargs):
    """script, run by sh in root as its whole file system, with /proc and
    /dev as this machine's (the terminal tests open pseudo-terminals), in a
    mount namespace of its own, so that nothing is mounted here."""
    mounted = ('mount -t proc proc "$1/proc" && mount --rbind /dev "$1/dev" && '
               'exec chroot "$1" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root '
               'LC_ALL=C.UTF-8 sh -c "$2"')
    return command(["unshare", "--mount", "--propagation", "private", "sh", "-c", mounted, "sh",
                    root, script], **kwargs)


def check_tarball(path, tar):
    name = os.path.basename(path)
    top = name[:-len(".tar.gz")]
    with open(path, "rb") as f:
        shipped = f.read()
    with open(tar, "rb") as f:
        archived = f.read()
    again = subprocess.run(["git", "-C", TOP, "archive", "--format=tar", f"--prefix={top}/",
                            "HEAD"], capture_output=True, check=True).stdout
    if again != archived:
        sys.exit(f"{name}: the tree archived is not the commit's as git archive writes it")
    if subprocess.run(["gzip", "-n"], input=archived, capture_output=True,
                      check=True).stdout != shipped:
        sys.exit(f"{name}: not git archive's tar put through gzip -n")
    with tarfile.open(path) as archive:
        names = archive.getnames()
    outside = [n for n in names if n != top and not n.startswith(top + "/")]
    git_own = [n for n in names if re.search(r"(^|/)\.git(/|$)", n)]
    if outside or git_own:
        sys.exit(f"{name}: entries outside {top}/ {outside[:5]}, or git's own {git_own[:5]}")
    print(f"{name}: {len(shipped)} bytes, git archive's {len(names)} entries of the commit "
          f"under {top}/, put through gzip -n")

    if os.geteuid() != 0:
        print(f"skipped: {name} built in a Debian 12 root (needs root)")
        return
    install, commands = readme_commands()
    scratch = tempfile.mkdtemp()
    root = os.path.join(scratch, "root")
    try:
        # A bare Debian 12, with the Debian archive this machine uses as its
        # source, where the README's command installs what a build needs.
        debian_root("bookworm", root)
        packages = in_root(root, install)
        if packages.returncode != 0:
            sys.exit(f"{name}: the README's install command failed ({packages.returncode}):\n"
                     f"{packages.stdout[-3000:]}{packages.stderr[-3000:]}")
        os.makedirs(os.path.join(root, "src"))
        shutil.copy(path, os.path.join(root, "src", name))
        must(["tar", "-xzf", os.path.join(root, "src", name), "-C", os.path.join(root, "src")],
             f"tar -x {name}")
        here = f"cd /src/{shlex.quote(top)} && "
        _, given, expected = next(case for case in CASES if case[0] == "empty input")
        run = in_root(root, here + commands[0], input=given)
        if run.returncode != 0 or not run.stdout.endswith(expected + PAUSE):
            sys.exit(f"{name}: the README's build and run failed ({run.returncode}):\n"
                     f"{run.stdout[-3000:]}{run.stderr[-3000:]}")
        tests = in_root(root, here + commands[1])
        summary = re.search(r"^\d+% tests passed, (\d+) tests failed out of (\d+)$",
                            tests.stdout, re.M)
        if tests.returncode != 0 or summary is None or summary.group(1) != "0":
            sys.exit(f"{name}: the README's test command failed ({tests.returncode}):\n"
                     f"{tests.stdout[-5000:]}{tests.stderr[-3000:]}")
        install = in_root(root, here + "DESTDIR=/staging cmake --install build --prefix /usr")
        wanted = ["usr/bin/timegaps", "usr/share/man/man1/timegaps.1.gz"]
        missing = [p for p in wanted if not os.path.isfile(os.path.join(root, "staging", p))]
        if install.returncode != 0 or missing:
            sys.exit(f"{name}: cmake --install with DESTDIR failed ({install.returncode}) or "
                     f"left out {missing}:\n{install.stdout}{install.stderr}")
        print(f"{name}: alone, in a bare Debian 12 root, the README's commands install what "
              f"it needs, build it and run timegaps, and its {summary.group(2)} tests pass; "
              f"cmake --install with DESTDIR puts /{' and /'.join(wanted)}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def check_signed(release, name):
    path = os.path.join(release, name)
    verify = ["gpgv", "--keyring", os.path.join(release, KEYRING_FILE), path + ".asc"]
    scratch = tempfile.mkdtemp()
    try:
        good_then_refused(lambda file: [*verify, file], path, f"gpgv {name}.asc", scratch,
                          refused=lambda result: "BAD signature" in result.stderr)
    finally:
        shutil.rmtree(scratch)
    print(f"{name}.asc: a good signature by the release key, and a bad one once a byte "
          f"of {name} changes")


def source_of(release):
    """The release's source tarball's name and version."""
    found = [SOURCE.fullmatch(n) for n in sorted(os.listdir(release))]
    found = [m for m in found if m]
    if len(found) != 1:
        sys.exit(f"{release}: not one source tarball timegaps-VERSION.tar.gz")
    return found[0].group(0), found[0].group(1)


def pkgbuild_text(release, address):
    name, version = source_of(release)
    key = os.environ.get("TIMEGAPS_SIGNING_KEY", "")
    facts = package_facts()
    with open(os.path.join(HERE, "PKGBUILD.in")) as f:
        text = f.read()
    for field, value in (("VERSION", version), ("SUMMARY", facts["summary"]),
                         ("ADDRESS", address), ("LICENSE", facts["license"]),
                         ("SHA256", manifests.sha256(os.path.join(release, name))),
                         ("FINGERPRINT", key),
                         # Arch's names of the CPUs of the list of targets.
                         ("ARCHITECTURES", " ".join(
                             f"'{t['pacman']}'" for t in targets.TARGETS.values() if t["pacman"]))):
        text = text.replace(f"@{field}@", value)
    return text


def watch_text(address):
    with open(os.path.join(HERE, "watch.in")) as f:
        return f.read().replace("@ADDRESS@", address)


def write_packaging(release, out):
    manifests.write(os.path.join(out, "watch"), watch_text(manifests.ADDRESS))
    if os.environ.get("TIMEGAPS_SIGNING_KEY"):
        manifests.write(os.path.join(out, "PKGBUILD"), pkgbuild_text(release, manifests.ADDRESS))


def serve_release(release, served, version, tarball=None, signature=None):
    """release in served/release and served/release/VERSION, with the source
    tarball and its signature replaced by the files given."""
    shutil.rmtree(served, ignore_errors=True)
    latest = os.path.join(served, "release")
    shutil.copytree(release, latest)
    name, _ = source_of(release)
    for given, as_name in ((tarball, name), (signature, name + ".asc")):
        if given is not None:
            shutil.copy(given, os.path.join(latest, as_name))
    shutil.copytree(latest, os.path.join(latest, version))


def uscan(scratch, repository, address, key):
    """uscan in a package folder of its own: its watch file repository's,
    pointed at address; the release key as debian/upstream/signing-key.asc.
    Gives the result and the folder it downloads into."""
    package = tempfile.mkdtemp(dir=scratch)
    os.makedirs(os.path.join(package, "debian", "upstream"))
    with open(os.path.join(repository, "watch")) as f:
        watch = f.read()
    if watch != watch_text(manifests.ADDRESS):
        sys.exit(f"{repository}/watch is not watch.in with the release's address")
    manifests.write(os.path.join(package, "debian", "watch"),
                    watch.replace(manifests.ADDRESS, address))
    shutil.copy(key, os.path.join(package, "debian", "upstream", "signing-key.asc"))
    manifests.write(os.path.join(package, "debian", "changelog"),
                    "timegaps (0~-1) unstable; urgency=medium\n\n  * Packaged.\n\n"
                    " -- A Packager <packager@example.org>  Fri, 18 Dec 2026 00:00:00 +0000\n")
    downloads = tempfile.mkdtemp(dir=scratch)
    result = command(["uscan", "--no-conf", "--destdir", downloads, "--download"],
                     cwd=package)
    return result, downloads


def makepkg(folder, gnupg, *options):
    """makepkg in folder, as user nobody in a user and mount namespace of its
    own (it will not run as root), with the GnuPG home gnupg; folder's own
    makepkg.conf is the one makepkg reads, and the package goes to
    folder/pkg."""
    script = ('cd "$1" && exec unshare --user --map-user=65534 --map-group=65534 env -u MAKEFLAGS '
              'HOME="$1" GNUPGHOME="$2" PKGDEST="$1/pkg" BUILDDIR="$1/build" SRCDEST="$1/sources" '
              'LC_ALL=C.UTF-8 makepkg --nodeps --noconfirm "${@:3}"')
    return command(["unshare", "--map-root-user", "bash", "-c", script, "bash", folder, gnupg,
                    *options])


def check_packagers(release, repository):
    name, version = source_of(release)
    scratch = tempfile.mkdtemp()
    os.chmod(scratch, 0o755)
    served = os.path.join(scratch, "served")
    home = os.path.join(scratch, "other")
    server = Server(served)
    try:
        other, _ = other_key(home)
        key = os.path.join(release, KEY_FILE)
        tarball = os.path.join(release, name)
        changed = changed_copy(tarball, scratch)
        signed_by_other = os.path.join(scratch, name + ".other.asc")
        must(["gpg", "--batch", "--yes", "--armor", "--detach-sign", "-o", signed_by_other,
              tarball], "gpg --detach-sign with another key", env=other)
        refused = (("a byte of the tarball changed", changed, None),
                   ("a signature by another key", None, signed_by_other))

        serve_release(release, served, version)
        result, downloads = uscan(scratch, repository, server.address, key)
        got = os.path.join(downloads, name)
        if result.returncode != 0 or not os.path.islink(
                os.path.join(downloads, f"timegaps_{version}.orig.tar.gz")) or \
                not os.path.exists(got) or manifests.sha256(got) != manifests.sha256(tarball):
            sys.exit(f"uscan does not fetch and verify {name}:\n{result.stdout}{result.stderr}")
        print(f"uscan: the watch file finds {name}, fetches it and its signature, and the "
              f"release key verifies it")
        for what, given_tarball, given_signature in refused:
            serve_release(release, served, version, given_tarball, given_signature)
            result, downloads = uscan(scratch, repository, server.address, key)
            if result.returncode == 0 or os.path.lexists(
                    os.path.join(downloads, f"timegaps_{version}.orig.tar.gz")):
                sys.exit(f"uscan takes {name} with {what}:\n{result.stdout}{result.stderr}")
            said = [line for line in (result.stdout + result.stderr).splitlines()
                    if re.search(r"BAD|error|[Ff]ail|not|key", line)]
            print(f"uscan: with {what}, it refuses it: {said[:2]}")

        # makepkg's keyring: the release key, and the other key too, so that
        # only the PKGBUILD's validpgpkeys refuses a signature by it.
        gnupg = os.path.join(scratch, "makepkg-gnupg")
        os.makedirs(gnupg, mode=0o700)
        for public in (key, os.path.join(scratch, "other.asc")):
            if public != key:
                must(["gpg", "--batch", "--armor", "--export", "-o", public], "gpg --export",
                     env=other)
            must(["gpg", "--batch", "--import", public], "gpg --import",
                 env=dict(os.environ, GNUPGHOME=gnupg))

        def folder_for_makepkg():
            folder = tempfile.mkdtemp(dir=scratch)
            with open(os.path.join(repository, "PKGBUILD")) as f:
                text = f.read().replace(manifests.ADDRESS, server.address)
            manifests.write(os.path.join(folder, "PKGBUILD"), text)
            return folder

        serve_release(release, served, version)
        result = makepkg(folder_for_makepkg(), gnupg, "--verifysource")
        if result.returncode != 0:
            sys.exit(f"makepkg --verifysource fails on the release:\n{result.stdout}"
                     f"{result.stderr}")
        print(f"makepkg --verifysource: the PKGBUILD's sha256sums and validpgpkeys pass {name}")
        for what, given_tarball, given_signature in refused:
            serve_release(release, served, version, given_tarball, given_signature)
            result = makepkg(folder_for_makepkg(), gnupg, "--verifysource")
            if result.returncode == 0:
                sys.exit(f"makepkg --verifysource passes {name} with {what}:\n{result.stdout}")
            said = [line.strip() for line in (result.stdout + result.stderr).splitlines()
                    if "FAIL" in line or "ERROR" in line]
            print(f"makepkg --verifysource: with {what}, it refuses it: {said[:2]}")

        serve_release(release, served, version)
        folder = folder_for_makepkg()
        result = makepkg(folder, gnupg)
        # Named as the machine's makepkg.conf says (Debian's: .pkg.tar.gz).
        packages = [p for p in os.listdir(os.path.join(folder, "pkg"))
                    if re.fullmatch(r"timegaps-.*\.pkg\.tar\.\w+", p)] \
            if result.returncode == 0 else []
        if len(packages) != 1:
            sys.exit(f"makepkg fails to build, test and package {name}:\n"
                     f"{result.stdout[-5000:]}{result.stderr[-3000:]}")
        # The program is linked with the system's libraries, as Arch's are:
        # installed into an empty root, which has no glibc for its
        # depends (pacman is told not to ask), it runs with this machine's.
        system = PacmanRoot(scratch, os.uname().machine, scratch, sig_level="Never")
        passed(system.pacman("--nodeps", "--nodeps", "-U", os.path.join(folder, "pkg", packages[0])),
               "pacman -U")
        run_pipe_suite(os.path.join(system.root, "usr", "bin", "timegaps"), targets.native())
        print(f"makepkg: builds {name} from the PKGBUILD, its tests pass, and {packages[0]}'s "
              f"program, installed by pacman, passes the pipe suite")
    finally:
        server.stop()
        end_gpg(home)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    dispatch(__doc__, {"tarball": (check_tarball, "TARBALL TAR"),
                       "signed": (check_signed, "RELEASE NAME"),
                       "packaging": (write_packaging, "RELEASE OUT"),
                       "packagers": (check_packagers, "RELEASE REPOSITORY")})
