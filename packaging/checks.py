"""What every format's checks share, and the checks of the release as a whole.

Each format's check.py imports this module for: running an installed
program on the end-to-end table's "mixed example" or the whole pipe suite
(tests/e2e/pipes.py), natively or through its family's emulator, in a root
of its own; the roots of each kind (a bare Debian root, a pacman root); a
package installed into an empty root, run and removed; the checks of a
static Linux program; a signature good, then refused once one byte of its
file changes; a command that must pass; a throwaway signing key.

usage:
  checks.py release RELEASE UNSIGNED FINGERPRINT SIGNED_ITSELF
      checks tools/sign-release's RELEASE against tools/build-release's
      UNSIGNED files: both public key files hold the one key FINGERPRINT;
      SHA256SUMS lists every other file and matches them; its signature
      SHA256SUMS.asc is good by that key (gpgv, with the release's keyring)
      and bad once a byte of SHA256SUMS changes; every file that is not
      signed itself is the unsigned one. SIGNED_ITSELF: the names of those
      that are, shell patterns (the formats' signs-itself entries), in one
      argument.
"""

import argparse
import fnmatch
import functools
import http.server
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "tests", "e2e"))
sys.path.insert(0, os.path.join(TOP, "packaging"))

from cases import CASES, FEWER, PAUSE, PROMPT, READ_ERROR  # noqa: E402,F401
import targets  # noqa: E402

THROWAWAY_KEY = os.path.join(TOP, "packaging", "throwaway-key")
from facts import KEY_FILE, KEYRING_FILE  # noqa: E402,F401
SUMS = "SHA256SUMS"


def package_facts():
    """The package's maintainer, summary, description and license, from
    packaging/package.cmake."""
    with open(os.path.join(TOP, "packaging", "package.cmake")) as f:
        text = f.read()
    facts = {}
    for key, pattern in (("maintainer", r'set\(TIMEGAPS_MAINTAINER "([^"]+)"'),
                         ("summary", r'set\(CPACK_PACKAGE_DESCRIPTION_SUMMARY "([^"]+)"\)'),
                         ("description", r'set\(CPACK_PACKAGE_DESCRIPTION "([^"]+)"\)'),
                         ("license", r"set\(TIMEGAPS_LICENSE (\S+)\)")):
        found = re.search(pattern, text)
        if found is None:
            sys.exit(f"packaging/package.cmake: no {key} ({pattern})")
        facts[key] = " ".join(found.group(1).split())
    facts["publisher"] = re.sub(r" *<.*", "", facts["maintainer"])
    facts["summary"] = facts["summary"][0].upper() + facts["summary"][1:]
    return facts


# The license's SPDX name, as packaging/package.cmake says it.
LICENSE_NAME = package_facts()["license"]


def command(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=1200, **kwargs)


def passed(result, what):
    """result, a command's, where it succeeded; else exits, saying that what
    failed and what it wrote."""
    if result.returncode != 0:
        sys.exit(f"{what} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return result


def must(args, what, **kwargs):
    """What args writes on standard output, where it succeeds (passed)."""
    return passed(command(args, **kwargs), what).stdout


def expect(args, what, wanted, status, **kwargs):
    """Runs args and exits, saying what failed, unless it writes exactly
    wanted, nothing on standard error, and ends with status."""
    result = subprocess.run(args, capture_output=True, timeout=300, **kwargs)
    if (result.stdout, result.stderr, result.returncode) != (wanted, b"", status):
        sys.exit(f"{what} failed: status {result.returncode}, "
                 f"output {result.stdout!r}, errors {result.stderr!r}")
    print(f"{what}: exact, status {status}")


def run(program, crlf=False, runner=(), env=None, where=""):
    """The "mixed example" on program, with CR LF line ends where crlf."""
    name, given, expected = next(case for case in CASES if case[0] == "mixed example")
    wanted = (expected + PAUSE).replace("\n", "\r\n" if crlf else "\n").encode()
    expect([*runner, program], f"{program}{where}, the {name}", wanted, 0,
           input=given.encode(), env=env)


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


def good_then_refused(verify, path, what, scratch, good=None, refused=None, at=None):
    """A signature check, verify(FILE) (a command's arguments), passes on
    path, and good(result) where it is given; and fails on a copy of path
    in scratch with one byte changed (at the offset at, or in the middle),
    and refused(result) where it is given. Exits, saying what, where not;
    returns the good run's result."""
    result = command(verify(path))
    if result.returncode != 0 or (good is not None and not good(result)):
        sys.exit(f"{what}: not a good signature:\n{result.stdout}{result.stderr}")
    bad = command(verify(changed_copy(path, scratch, at)))
    if bad.returncode == 0 or (refused is not None and not refused(bad)):
        sys.exit(f"{what}: passes with a byte changed:\n{bad.stdout}{bad.stderr}")
    return result


def other_key(home):
    """A throwaway signing key in the new GnuPG home home: (the environment
    that signs with it, its fingerprint). end_gpg(home) ends it."""
    fingerprint = must([THROWAWAY_KEY, home, "someone else"], "making another key").strip()
    env = dict(os.environ, GNUPGHOME=home, TIMEGAPS_SIGNING_KEY=fingerprint)
    return env, fingerprint


def end_gpg(home):
    subprocess.run(["gpgconf", "--kill", "all"], env=dict(os.environ, GNUPGHOME=home),
                   capture_output=True)
    shutil.rmtree(home, ignore_errors=True)


def as_root(args):
    """args, run as root: as they are when we are root, else in a user
    namespace of our own where we are."""
    return args if os.geteuid() == 0 else ["unshare", "--map-root-user", *args]


def chroot_runner(root, target):
    """The command that starts a program of target's inside root, with root
    as its whole file system: through the target's emulator, copied into
    root as /emulator, where the target is not this machine's."""
    runner = as_root(["chroot", root])
    if target.emulator is not None:
        shutil.copy(shutil.which(target.emulator), os.path.join(root, "emulator"))
        runner.append("/emulator")
    return runner


PIPE_SUITE = os.path.join(TOP, "tests", "e2e", "pipes.py")


def run_pipe_suite(program, target):
    """The whole pipe suite on program, through target's emulator on each of
    its CPUs, or natively under tight limits too."""
    if target.emulator is None:
        runs = {"natively, tight limits included": ["--limits"]}
    else:
        runs = {f"under {target.emulator}": [f"--runner={target.emulator}"]}
        for cpu in target.cpus:
            runs[f"under {target.emulator} -cpu {cpu}"] = [
                f"--runner={target.emulator} -cpu {cpu}"]
    for how, options in runs.items():
        result = command([sys.executable, PIPE_SUITE, *options, program])
        if result.returncode != 0:
            sys.exit(f"{program}: the pipe suite failed {how}:\n{result.stdout}{result.stderr}")
        print(f"{program}: the pipe suite passes {how}")


def install_run_remove(what, root, target, build, install, listed, remove, state, shared=()):
    """A package installed into root, an empty folder, run, and removed:
    install() installs it (and exits where that fails); the program it puts
    at /usr/bin/timegaps passes the static program's checks (build's
    objects) and the whole pipe suite; remove() (a command's result) must
    pass and leave nothing of the package: none of the entries that
    listed() named while it was installed, but the folders of shared, which
    others would own too, and no file outside state, the folders where its
    package manager keeps its own. Exits, saying what, where not."""
    install()
    program = os.path.join(root, "usr", "bin", "timegaps")
    problems = check_static_program(program, build, target)
    if problems:
        sys.exit(f"{what}: the installed timegaps: " + "; ".join(problems))
    run_pipe_suite(program, target)
    files = listed()
    result = remove()
    left = [path for path in files if os.path.lexists(root + path) and path not in shared]
    for folder, _, names in os.walk(root):
        for name in names:
            where = os.path.join(folder, name)[len(root):]
            if not where.startswith(state):
                left.append(where)
    if result.returncode != 0 or left:
        sys.exit(f"{what}: the removal failed ({result.returncode}) or left {sorted(set(left))}:"
                 f"\n{result.stdout}{result.stderr}")


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Server:
    """A folder served over HTTP on 127.0.0.1, on a port of its own, while
    the object lives (stop ends it)."""

    def __init__(self, folder):
        handler = functools.partial(QuietHandler, directory=folder)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.address = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def debian_root(suite, root, *options):
    """A bare Debian root of suite in root, made by mmdebstrap (its apt
    variant, from the Debian archive this machine uses), with its further
    options (--include=PACKAGE, --architectures=ARCH)."""
    must(["mmdebstrap", "--quiet", "--variant=apt", *options, suite, root],
         f"mmdebstrap {suite}")


# The folders where pacman keeps its own, in a root.
PACMAN_OWN = ("/var/", "/etc/")


class PacmanRoot:
    """An empty root that pacman installs into, with its own database, key
    folder, cache and log, and a pacman.conf naming served/ARCH as the
    [timegaps] repository's server."""

    def __init__(self, scratch, arch, served, sig_level="Required DatabaseRequired"):
        self.root = tempfile.mkdtemp(dir=scratch)
        self.keys = os.path.join(self.root, "etc", "pacman.d", "gnupg")
        os.makedirs(os.path.join(self.root, "var", "lib", "pacman"))
        os.makedirs(os.path.join(self.root, "etc"))
        self.config = os.path.join(self.root, "etc", "pacman.conf")
        with open(self.config, "w") as f:
            f.write(f"[options]\nArchitecture = {arch}\nSigLevel = {sig_level}\n"
                    f"LocalFileSigLevel = Optional\n\n"
                    f"[timegaps]\nServer = file://{served}/$arch\n")

    def trust(self, key):
        """The key in the root's key folder, locally signed, as a user adds it."""
        key_tool = as_root(["pacman-key", "--gpgdir", self.keys])
        must([*key_tool, "--init"], "pacman-key --init")
        must([*key_tool, "--add", key], "pacman-key --add")
        must([*key_tool, "--lsign-key", fingerprint_of(key)], "pacman-key --lsign-key")

    def pacman(self, *args):
        root = self.root
        return command(as_root([
            "pacman", "--root", root, "--config", self.config, "--gpgdir", self.keys,
            "--dbpath", f"{root}/var/lib/pacman", "--cachedir", f"{root}/var/cache/pacman/pkg",
            "--logfile", f"{root}/var/log/pacman.log", "--hookdir", f"{root}/etc/pacman.d/hooks",
            "--noconfirm", *args]))

    def version(self):
        """The installed timegaps's version, without pacman's release."""
        result = self.pacman("-Q", "timegaps")
        if result.returncode != 0:
            return None
        return result.stdout.split()[-1].rsplit("-", 1)[0]

    def files(self):
        """The package's files and folders, as pacman lists them, in the
        root: pacman lists them with the root's folder before them."""
        listed = self.pacman("-Ql", "timegaps").stdout.splitlines()
        return [line.split(" ", 1)[1][len(self.root):].rstrip("/") for line in listed]


def fingerprint_of(key):
    shown = must(["gpg", "--batch", "--with-colons", "--show-keys", key], "gpg --show-keys")
    return re.search(r"^fpr:+([0-9A-F]+):", shown, re.M).group(1)


def run_pipe_suite_in_root(runner, what):
    """The whole pipe suite on /usr/bin/timegaps of the root that runner (a
    chroot_runner's) starts programs in; exits saying what failed."""
    result = command([sys.executable, PIPE_SUITE, f"--runner={shlex.join(runner)}",
                      "/usr/bin/timegaps"])
    if result.returncode != 0:
        sys.exit(f"{what}: the pipe suite failed:\n{result.stdout}{result.stderr}")


def readelf(option, program):
    return must(["readelf", "-W", option, program], f"readelf {option} {program}")


def check_static_program(program, build, target):
    """The problems of a static Linux program for target, as readelf sees
    them in the program and nm in its objects in the folder build. (The C
    library linked in calls the stack protector whether the program's own
    code does or not: only the objects tell.)"""
    problems = []
    header, segments, dynamic = (readelf(option, program) for option in ("-h", "-l", "-d"))
    fields = dict(re.findall(r"^\s*(Class|Data|Machine):\s+(.*?)\s*$", header, re.M))
    order = fields.get("Data", "").split(", ")[-1]
    machine = f"{fields.get('Class')} {order} {fields.get('Machine')}"
    if machine != target["elf"]:
        problems.append(f"a program for {machine}, not {target['elf']}")
    if target.static_pie:
        if "DYN (Position-Independent Executable file)" not in header:
            problems.append("not position-independent")
        if not re.search(r"\(FLAGS\)\s+BIND_NOW", dynamic) or \
                not re.search(r"\(FLAGS_1\)\s+Flags: NOW PIE", dynamic):
            problems.append("not bound at once")
    elif "EXEC (Executable file)" not in header or "no dynamic section" not in dynamic:
        problems.append("not a static program at a fixed address")
    if "INTERP" in segments:
        problems.append("has a program interpreter")
    if "(NEEDED)" in dynamic:
        problems.append("needs a shared library")
    relro = re.search(r"^\s*GNU_RELRO(\s+\S+){5}\s+(\S+)", segments, re.M)
    if relro is None or relro.group(2) != "R":
        problems.append("no read-only GNU_RELRO segment")
    stack = re.search(r"^\s*GNU_STACK(\s+\S+){5}\s+(\S+)", segments, re.M)
    if stack is None or ("E" in stack.group(2)) != target.stack_runs_code:
        problems.append(f"its stack's flags are {stack and stack.group(2)}")
    objects = [os.path.join(build, "libtimegaps_parts.a"),
               os.path.join(build, "CMakeFiles", "timegaps.dir", "src", "timegaps.cpp.o")]
    symbols = must(["nm", "-A", *objects], "nm")
    # 32-bit x86 position-independent code calls the protector's local name.
    if not re.search(r" U __stack_chk_fail(_local)?$", symbols, re.M):
        problems.append("its code does not call the stack protector")
    return problems


def describe_static(target):
    """What check_static_program found true of a program for target."""
    return (f"a stripped static program for {target['elf']}, " +
            ("position-independent, bound at once, " if target.static_pie else "") +
            "no interpreter or library, RELRO read-only, stack protected, a stack that " +
            ("runs code (as the C library asks)" if target.stack_runs_code
             else "cannot run code"))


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
    # gpgv checks against the keyring a user downloads, and needs no GnuPG
    # home of its own.
    verify = ["gpgv", "--status-fd", "1", "--keyring", os.path.join(release, KEYRING_FILE),
              os.path.join(release, SUMS + ".asc")]

    def by_the_key(result):
        valid = re.search(r"^\[GNUPG:\] VALIDSIG (?:\S+ ){9}(\S+)", result.stdout, re.M)
        return valid is not None and valid.group(1) == fingerprint

    good_then_refused(lambda path: [*verify, path], os.path.join(release, SUMS),
                      f"gpgv {SUMS}.asc {SUMS}, by {fingerprint}", scratch, good=by_the_key,
                      refused=lambda result: "BADSIG" in result.stdout, at=10)
    print(f"{SUMS}: lists the {len(listed)} other files, which match it; {SUMS}.asc: a good "
          f"signature by {fingerprint}, and a bad one once a byte of {SUMS} changes")


def check_release(release, unsigned, fingerprint, signed_itself):
    scratch = tempfile.mkdtemp()
    try:
        check_keys(release, fingerprint)
        check_sums(release, fingerprint, scratch)
        same = []
        for name in sorted(os.listdir(unsigned)):
            if not any(fnmatch.fnmatchcase(name, pattern) for pattern in signed_itself.split()):
                with open(os.path.join(release, name), "rb") as a, \
                        open(os.path.join(unsigned, name), "rb") as b:
                    if a.read() != b.read():
                        sys.exit(f"{name} is not the unsigned build's")
                same.append(name)
        print(f"the {len(same)} files not signed themselves are the unsigned build's")
    finally:
        shutil.rmtree(scratch)


def dispatch(doc, commands):
    """Runs the command the arguments name: commands maps each name to
    (function, "ARGUMENT..."), the function called with the arguments in
    that order; doc, the script's usage, is the help."""
    parser = argparse.ArgumentParser(description=doc,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    names = parser.add_subparsers(dest="command", required=True)
    for name, (function, arguments) in commands.items():
        command = names.add_parser(name)
        for argument in arguments.split():
            command.add_argument(argument)
    args = vars(parser.parse_args())
    function, arguments = commands[args["command"]]
    function(*(args[argument] for argument in arguments.split()))


if __name__ == "__main__":
    dispatch(__doc__, {"release": (check_release,
                                   "RELEASE UNSIGNED FINGERPRINT SIGNED_ITSELF")})
