"""The check of a package repository, written once for every format that has
one: each format's check.py gives a root of its own kind (an apt, dnf,
zypper or pacman system in a folder) and calls check().

A root is made empty; the repository is served to it from a folder by a
file: address, as if from the release's address. It answers:

  what             its name in what is printed ("dnf", "bookworm's apt"...)
  root             its folder
  served           the folder it is served the repository from
  runner           the command that starts a program inside it (chroot)
  add()            the README's commands that add the repository and its key
  install()        the README's install command           -> a result
  upgrade()        the README's upgrade command           -> a result
  remove()         the README's remove command            -> a result
  version()        the installed timegaps's version, or None
  files()          the installed package's files, as its tool lists them
  installed()      any extra check of the first install (a manual page...)
  refused(result)  the lines of what its tool said when it refused

and the format itself, as a class:

  make(scratch)    a new empty root                      -> a root
  newest(folder)   the version of timegaps a repository folder holds
  tampered(repository, newer, scratch, other)
                   [(what, folder)]: copies of the repository, each of
                   which a careful tool must refuse; other is the
                   environment that signs with another key

A result is subprocess's CompletedProcess.
"""

import os
import shutil
import sys
import tempfile

from checks import end_gpg, other_key, passed, run_pipe_suite_in_root


def newest_time(folder):
    """The latest modification time of any file in folder, in whole seconds,
    or None where it holds none (or is not there)."""
    times = [os.lstat(os.path.join(where, name)).st_mtime_ns // 1_000_000_000
             for where, _, names in os.walk(folder) for name in names]
    return max(times, default=None)


def stamp(folder, seconds):
    """Every file in folder given the time seconds."""
    for where, _, names in os.walk(folder):
        for name in names:
            os.utime(os.path.join(where, name), (seconds, seconds), follow_symlinks=False)


def copy_into(folder, scratch):
    """A copy of folder, with its files' times, in a new folder in scratch."""
    copy = tempfile.mkdtemp(dir=scratch)
    shutil.rmtree(copy)
    shutil.copytree(folder, copy)
    return copy


def serve(repository, served):
    """repository in the folder served, in place of what was there, as a
    server shows a later publication: where served held files, every file
    served now is stamped one second after the latest of them and of its own
    files, so that a client that fetches an index only when it is newer than
    its copy (pacman) sees the new one, however close in time the two were
    made, in the same second or with the same times."""
    before = newest_time(served)
    shutil.rmtree(served, ignore_errors=True)
    shutil.copytree(repository, served)
    if before is not None:
        stamp(served, max(before, newest_time(served) or 0) + 1)


def same_times(folder, model, scratch):
    """A copy of folder in scratch whose files all have the time of model's
    latest file: two publications made in one second."""
    copy = copy_into(folder, scratch)
    stamp(copy, newest_time(model))
    return copy


def index_left_as_it_was(repository, newer, scratch):
    """repository with newer's files that it does not hold (the newer package
    and its signature) put beside its own, its index left as it was: a newer
    package published without the index that lists it."""
    stale = copy_into(repository, scratch)
    for where, _, names in os.walk(newer):
        for name in names:
            path = os.path.join(where, name)
            there = os.path.join(stale, os.path.relpath(path, newer))
            if not os.path.lexists(there):
                os.makedirs(os.path.dirname(there), exist_ok=True)
                shutil.copy2(path, there)
    return stale


def not_upgraded(kind, system, newer):
    """What is wrong after the upgrade to newer: None when it brought newer's
    version."""
    result = system.upgrade()
    if result.returncode != 0:
        return f"the upgrade failed ({result.returncode}):\n{result.stdout}{result.stderr}"
    upgraded = system.version()
    if upgraded != kind.newest(newer):
        return f"the upgrade left timegaps at {upgraded}, not {kind.newest(newer)}"
    return None


def check(kind, repository, newer, scratch):
    """Installs timegaps from repository into a new root as the README does,
    runs the pipe suite on it, publishes newer (a higher version) in its
    place, upgrades, runs the suite again and removes it, leaving none of
    its files; then each tampered copy of repository, served to a new root,
    installs nothing.

    newer is published with the times of repository's files, as two
    releases made within one second have; before it, the newer package is
    published beside repository's index as it was, which lists only the
    older one, and the same test of the upgrade must then fail."""
    system = kind.make(scratch)
    serve(repository, system.served)
    system.add()
    passed(system.install(), f"{system.what}: the install")
    first = system.version()
    if first != kind.newest(repository):
        sys.exit(f"{system.what}: installed {first}, not {kind.newest(repository)}")
    run_pipe_suite_in_root(system.runner, f"{system.what}: timegaps {first}")
    extra = system.installed()
    serve(index_left_as_it_was(repository, newer, scratch), system.served)
    stale = not_upgraded(kind, system, newer)
    if stale is None or system.version() != first:
        sys.exit(f"{system.what}: the upgrade brought timegaps {system.version()} from an "
                 f"index that lists only {first}")
    serve(same_times(newer, repository, scratch), system.served)
    problem = not_upgraded(kind, system, newer)
    if problem is not None:
        sys.exit(f"{system.what}: {problem}")
    upgraded = system.version()
    run_pipe_suite_in_root(system.runner, f"{system.what}: timegaps {upgraded}")
    files = [path for path in system.files() if os.path.isfile(system.root + path)]
    if not files:
        sys.exit(f"{system.what}: the package lists no files")
    passed(system.remove(), f"{system.what}: the removal")
    left = [path for path in files if os.path.lexists(system.root + path)]
    if left or system.version() is not None:
        sys.exit(f"{system.what}: the removal left {left}, timegaps {system.version()}")
    print(f"{system.what}: installs timegaps {first} from the signed repository, the pipe "
          f"suite passes{extra}; with {upgraded}'s package published beside the index as it "
          f"was, the upgrade leaves {first} ({stale.splitlines()[0]}); once {upgraded} is "
          f"published, with the same file times as {first}'s, the upgrade brings it and it "
          f"passes too; the removal leaves none of its {len(files)} files")

    home = os.path.join(scratch, "gnupg")
    try:
        other, _ = other_key(home)
        for what, folder in kind.tampered(repository, newer, scratch, other):
            system = kind.make(scratch)
            serve(folder, system.served)
            system.add()
            result = system.install()
            if result.returncode == 0 or system.version() is not None or \
                    os.path.exists(os.path.join(system.root, "usr", "bin", "timegaps")):
                sys.exit(f"{system.what}: timegaps installs from the repository with {what}:"
                         f"\n{result.stdout}{result.stderr}")
            said = system.refused(result)
            print(f"{system.what}: with {what}, nothing installs; it says:\n  "
                  + "\n  ".join(said[-4:]))
    finally:
        end_gpg(home)


def main(kind, repository, newer):
    """check() in a scratch folder of its own, removed after."""
    scratch = tempfile.mkdtemp()
    os.chmod(scratch, 0o755)
    try:
        check(kind, repository, newer, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
