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

from checks import (CASES, KEYRING_FILE, PAUSE, TOP, changed_copy, command,  # noqa: E402
                    dispatch, must)

README = os.path.join(TOP, "README.md")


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
        must(["mmdebstrap", "--quiet", "--variant=apt", "bookworm", root], "mmdebstrap bookworm")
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
    good = command([*verify, path])
    if good.returncode != 0:
        sys.exit(f"gpgv {name}.asc: not a good signature:\n{good.stdout}{good.stderr}")
    scratch = tempfile.mkdtemp()
    try:
        bad = command([*verify, changed_copy(path, scratch)])
    finally:
        shutil.rmtree(scratch)
    if bad.returncode == 0 or "BAD signature" not in bad.stderr:
        sys.exit(f"gpgv passes {name} with a byte changed:\n{bad.stderr}")
    print(f"{name}.asc: a good signature by the release key, and a bad one once a byte "
          f"of {name} changes")


if __name__ == "__main__":
    dispatch(__doc__, {"tarball": (check_tarball, "TARBALL TAR"),
                       "signed": (check_signed, "RELEASE NAME")})
