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

from checks import end_gpg, other_key, run_pipe_suite_in_root


def serve(repository, served):
    """repository in the folder served, in place of what was there."""
    shutil.rmtree(served, ignore_errors=True)
    shutil.copytree(repository, served)


def must(system, step, result):
    if result.returncode != 0:
        sys.exit(f"{system.what}: {step} failed ({result.returncode}):\n"
                 f"{result.stdout}{result.stderr}")


def check(kind, repository, newer, scratch):
    """Installs timegaps from repository into a new root as the README does,
    runs the pipe suite on it, publishes newer (a higher version) in its
    place, upgrades, runs the suite again and removes it, leaving none of
    its files; then each tampered copy of repository, served to a new root,
    installs nothing."""
    system = kind.make(scratch)
    serve(repository, system.served)
    system.add()
    must(system, "install", system.install())
    first = system.version()
    if first != kind.newest(repository):
        sys.exit(f"{system.what}: installed {first}, not {kind.newest(repository)}")
    run_pipe_suite_in_root(system.runner, f"{system.what}: timegaps {first}")
    extra = system.installed()
    serve(newer, system.served)
    must(system, "upgrade", system.upgrade())
    upgraded = system.version()
    if upgraded != kind.newest(newer):
        sys.exit(f"{system.what}: the upgrade left timegaps at {upgraded}, "
                 f"not {kind.newest(newer)}")
    run_pipe_suite_in_root(system.runner, f"{system.what}: timegaps {upgraded}")
    files = [path for path in system.files() if os.path.isfile(system.root + path)]
    if not files:
        sys.exit(f"{system.what}: the package lists no files")
    must(system, "remove", system.remove())
    left = [path for path in files if os.path.lexists(system.root + path)]
    if left or system.version() is not None:
        sys.exit(f"{system.what}: the removal left {left}, timegaps {system.version()}")
    print(f"{system.what}: installs timegaps {first} from the signed repository, the pipe "
          f"suite passes{extra}; once {upgraded} is published, the upgrade brings it and "
          f"it passes too; the removal leaves none of its {len(files)} files")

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
