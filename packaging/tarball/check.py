"""Checks of a Linux tarball, for tools/package.

usage:
  check.py tarball TARBALL BUILD_DIR
      checks timegaps-VERSION-CPU-linux.tar.gz, CPU a tarball target's cpu
      in packaging/targets: one folder named as the tarball, holding the
      stripped static timegaps, timegaps.1, LICENSE (the tree's) and README,
      every entry owned by user and group 0, the folder with mode 0755; a
      program for that target (checks.check_static_program, with the
      objects of BUILD_DIR, the static build it was packed from). It runs
      the whole pipe suite on the program as shipped, through the target's
      emulator (on each of its further CPUs too; natively under tight
      limits for this machine's), and runs it in an empty root, where it
      finds nothing but itself (and its emulator): the "mixed example" over
      pipes, and a closed standard input.
"""

import os
import re
import shutil
import sys
import tarfile
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from checks import (FEWER, PAUSE, PROMPT, READ_ERROR, TOP, check_static_program,  # noqa: E402
                    chroot_runner, describe_static, dispatch, expect, must, run, run_pipe_suite,
                    targets)


def run_in_empty_root(program, target):
    """Runs program as the only file of a new root, beside its emulator if it
    has one: the mixed example over pipes, and with standard input closed."""
    root = tempfile.mkdtemp()
    try:
        shutil.copy(program, os.path.join(root, "timegaps"))
        runner = chroot_runner(root, target)
        where = " in an empty root"
        run("/timegaps", runner=runner, where=where)
        expect([*runner, "/timegaps"], f"/timegaps{where}, standard input closed",
               (PROMPT + "\n" + READ_ERROR + FEWER + PAUSE).encode(), 1,
               preexec_fn=lambda: os.close(0))
    finally:
        shutil.rmtree(root)


def check_tarball(path, build):
    top = os.path.basename(path)[:-len(".tar.gz")]
    cpu = re.fullmatch(r"timegaps-[^-]+-(.+)-linux", top)
    if cpu is None:
        sys.exit(f"{path}: not named timegaps-VERSION-CPU-linux.tar.gz")
    target = targets.by("tarball", "cpu", cpu.group(1), path)
    wanted = {f"{top}/{name}": mode for name, mode in
              (("timegaps", 0o755), ("timegaps.1", 0o644), ("LICENSE", 0o644), ("README", 0o644))}
    unpacked = tempfile.mkdtemp()
    try:
        with tarfile.open(path) as archive:
            entries = archive.getmembers()
            members = {m.name: m for m in entries if not m.isdir()}
            found = {name: m.mode for name, m in members.items() if m.isfile()}
            if found != wanted or len(members) != len(wanted):
                sys.exit(f"{path} holds {sorted(members)} (modes {found}), not {wanted}")
            # Unpacked by root, an entry gets the owner and mode it names.
            owners = {(m.uid, m.gid) for m in entries}
            if owners != {(0, 0)}:
                sys.exit(f"{path}: entries owned by {sorted(owners)}, not by user and group 0")
            folders = {m.name: m.mode for m in entries if m.isdir()}
            if folders != {top: 0o755}:
                sys.exit(f"{path}: folders {folders}, not {top} alone, with mode 0755")
            archive.extractall(unpacked)
        folder = os.path.join(unpacked, top)
        program = os.path.join(folder, "timegaps")
        with open(os.path.join(TOP, "LICENSE"), "rb") as ours, \
                open(os.path.join(folder, "LICENSE"), "rb") as shipped:
            if ours.read() != shipped.read():
                sys.exit(f"{path}: LICENSE is not the tree's")
        with open(os.path.join(folder, "README"), "rb") as readme:
            if b"@" in readme.read():
                sys.exit(f"{path}: README holds an unfilled @ setting")
        if "not stripped" in must(["file", "-b", program], "file"):
            sys.exit(f"{path}: timegaps is not stripped")
        problems = check_static_program(program, build, target)
        if problems:
            sys.exit(f"{path}: timegaps: " + "; ".join(problems))
        print(f"{path}: {', '.join(sorted(wanted))}; {describe_static(target)}")
        run_pipe_suite(program, target)
        run_in_empty_root(program, target)
    finally:
        shutil.rmtree(unpacked)


def check(path, build):
    print(f"{os.path.basename(path)}: {os.path.getsize(path)} bytes")
    check_tarball(path, build)


if __name__ == "__main__":
    dispatch(__doc__, {"tarball": (check, "TARBALL BUILD_DIR")})
