"""Checks of what is shipped, for tools/package.

usage:
  release_checks.py run PROGRAM
      runs PROGRAM on the end-to-end table's "mixed example": exact bytes,
      status 0, nothing on standard error.
  release_checks.py wine PROGRAM.exe PREFIX
      the same for a Windows program under Wine, with CR LF line ends, in the
      Wine prefix PREFIX (made if need be).
  release_checks.py stop-wine PREFIX
      stops the Wine server of the prefix PREFIX, if it is there, and waits
      until it has gone, so that the prefix can be deleted: a persistent
      server whose prefix is deleted runs on for good, out of reach.
  release_checks.py tarball TARBALL BUILD_DIR SOURCE_DIR
      checks a Linux tarball, timegaps-VERSION-CPU-linux.tar.gz: one folder
      named as the tarball, holding the stripped static timegaps, timegaps.1,
      LICENSE (the tree's) and README, every entry owned by user and group 0,
      the folder with mode 0755; a program for that CPU family with no
      interpreter and no library to load, a read-only GNU_RELRO segment and a
      stack that cannot run code (but on MIPS, below), position-independent
      and bound at once where the family's C library can start such a
      program, whose own code (the objects in BUILD_DIR, the static build it
      was packed from) calls the stack protector. It runs the whole pipe suite
      on the program as shipped, through the family's emulator (the 32-bit ARM
      one also on an ARMv6 and an ARMv5TE core; the x86-64 one natively,
      under tight limits too), and runs it in an empty root, where it finds
      nothing but itself (and its emulator): the "mixed example" over pipes,
      and a closed standard input.
  release_checks.py deb PACKAGE LIBRARIES
      installs a Debian package (timegaps_VERSION_ARCH.deb) into an empty
      root together with exactly the library packages its Depends names,
      taken from LIBRARIES (made by packaging/debian-libraries for ARCH), each
      of a version that the Depends allows, and runs the whole pipe suite on
      the installed /usr/bin/timegaps in that root (chroot), through ARCH's
      emulator where ARCH is not this machine's: a library the program needs
      and the Depends does not name is not there.
  release_checks.py rpm PACKAGE BUILD_DIR SOURCE_DIR
      checks an .rpm, timegaps-VERSION-RELEASE.ARCH.rpm, as rpm names it,
      made from the static build in BUILD_DIR: rpmlint with the tree's
      packaging/rpmlint.toml leaves nothing; it holds the program, the
      compressed manual page and the license (marked as one), with a
      changelog for its version; it requires only rpm's own features that
      RHEL 8's rpm 4.14 has; its program is the family's static one (as in a
      tarball). Then it is installed into an empty root with rpm, and must
      install with nothing else there, verify (rpm -V), pass the whole pipe
      suite as installed, through the family's emulator, and be removed
      leaving no file or folder of its own.
  release_checks.py zip ZIP ARCH SOURCE_DIR
      checks a Windows zip: timegaps.exe (stripped, a console program for
      ARCH, i686 or x86_64, hardened: ASLR, high-entropy on x86_64, DEP, GCC's
      stack protector linked in, and system DLLs only), LICENSE.txt and
      README.txt (CR LF) at the top, and nothing else.
  release_checks.py msi MSI ZIP
      checks that a Windows Installer package installs the zip's three files,
      byte for byte, into its timegaps folder, and nothing else (what it does
      when installed, tests/e2e/installer.py checks under Wine).
"""

import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import zipfile

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "tests", "e2e"))

from cases import CASES, FEWER, PAUSE, PROMPT, READ_ERROR  # noqa: E402
from windows import TARGETS, WINE, pe_header, start_wine, stop_wine  # noqa: E402

CONSOLE_SUBSYSTEM = 3
# DllCharacteristics bits of the PE optional header.
HIGH_ENTROPY_VA = 0x20
DYNAMIC_BASE = 0x40
NX_COMPAT = 0x100
# What the exe may import: parts of every Windows, none shipped beside it.
# ADVAPI32 is there for the random guard value of GCC's stack protector.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "advapi32.dll"}
# Written by the stack protector's support library when a guard is broken.
STACK_PROTECTOR_TEXT = b"*** stack smashing detected ***"


def expect(command, what, wanted, status, **kwargs):
    """Runs command and exits, saying what failed, unless it writes exactly
    wanted, nothing on standard error, and ends with status."""
    result = subprocess.run(command, capture_output=True, timeout=300, **kwargs)
    if (result.stdout, result.stderr, result.returncode) != (wanted, b"", status):
        sys.exit(f"{what} failed: status {result.returncode}, "
                 f"output {result.stdout!r}, errors {result.stderr!r}")
    print(f"{what}: exact, status {status}")


def run(program, crlf=False, runner=(), env=None, where=""):
    name, given, expected = next(case for case in CASES if case[0] == "mixed example")
    wanted = (expected + PAUSE).replace("\n", "\r\n" if crlf else "\n").encode()
    expect([*runner, program], f"{program}{where}, the {name}", wanted, 0,
           input=given.encode(), env=env)


def readelf(option, program):
    return subprocess.run(["readelf", "-W", option, program], check=True, capture_output=True,
                          text=True).stdout


class Family:
    """What a Linux tarball's program is, by the CPU name the tarball carries."""

    def __init__(self, machine, emulator=None, cpus=(), static_pie=False, stack_runs_code=False):
        # readelf -h's Class, its Data's byte order and its Machine, as in
        # "ELF64 little endian AArch64".
        self.machine = machine
        # qemu-user's program that runs it here, None for this machine's own;
        # the CPUs (qemu's -cpu) it must run on as well as qemu's default.
        self.emulator = emulator
        self.cpus = cpus
        # Linked static-pie: only these families' C libraries have rcrt1.o.
        self.static_pie = static_pie
        # Debian's C library for MIPS marks its start-up code as needing a
        # stack that runs code, for kernels before 4.8, whose FPU emulator
        # runs code there: the linker then marks the program so.
        self.stack_runs_code = stack_runs_code


FAMILIES = {
    "x86_64": Family("ELF64 little endian Advanced Micro Devices X86-64", static_pie=True),
    "i686": Family("ELF32 little endian Intel 80386", "qemu-i386-static", static_pie=True),
    "aarch64": Family("ELF64 little endian AArch64", "qemu-aarch64-static", static_pie=True),
    # Debian's armel (ARMv5TE, soft float): the first Raspberry Pi's ARMv6
    # core runs it, where armhf (ARMv7) stops at an illegal instruction.
    "arm": Family("ELF32 little endian ARM", "qemu-arm-static", cpus=("arm1176", "arm926")),
    "ppc64le": Family("ELF64 little endian PowerPC64", "qemu-ppc64le-static"),
    "s390x": Family("ELF64 big endian IBM S/390", "qemu-s390x-static"),
    "riscv64": Family("ELF64 little endian RISC-V", "qemu-riscv64-static"),
    "mips64el": Family("ELF64 little endian MIPS R3000", "qemu-mips64el-static",
                       stack_runs_code=True),
    "mipsel": Family("ELF32 little endian MIPS R3000", "qemu-mipsel-static",
                     stack_runs_code=True),
}


# Debian's architectures, by the name their Linux tarballs carry.
DEBIAN_ARCHES = {"amd64": "x86_64", "i386": "i686", "arm64": "aarch64", "armel": "arm",
                 "armhf": "arm", "ppc64el": "ppc64le", "s390x": "s390x",
                 "mips64el": "mips64el", "mipsel": "mipsel"}


def check_static_program(program, build, family):
    """The problems of a static Linux program for family, as readelf sees
    them in the program and nm in its objects in the folder build. (The C
    library linked in calls the stack protector whether the program's own
    code does or not: only the objects tell.)"""
    problems = []
    header, segments, dynamic = (readelf(option, program) for option in ("-h", "-l", "-d"))
    fields = dict(re.findall(r"^\s*(Class|Data|Machine):\s+(.*?)\s*$", header, re.M))
    order = fields.get("Data", "").split(", ")[-1]
    machine = f"{fields.get('Class')} {order} {fields.get('Machine')}"
    if machine != family.machine:
        problems.append(f"a program for {machine}, not {family.machine}")
    if family.static_pie:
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
    if stack is None or ("E" in stack.group(2)) != family.stack_runs_code:
        problems.append(f"its stack's flags are {stack and stack.group(2)}")
    objects = [os.path.join(build, "libtimegaps_parts.a"),
               os.path.join(build, "CMakeFiles", "timegaps.dir", "src", "timegaps.cpp.o")]
    symbols = subprocess.run(["nm", "-A", *objects], check=True, capture_output=True,
                             text=True).stdout
    # 32-bit x86 position-independent code calls the protector's local name.
    if not re.search(r" U __stack_chk_fail(_local)?$", symbols, re.M):
        problems.append("its code does not call the stack protector")
    return problems


def run_pipe_suite(program, family):
    """The whole pipe suite on program, through family's emulator on each of
    its CPUs, or natively under tight limits too."""
    suite = os.path.join(TOP, "tests", "e2e", "pipes.py")
    if family.emulator is None:
        runs = {"natively, tight limits included": ["--limits"]}
    else:
        runs = {f"under {family.emulator}": [f"--runner={family.emulator}"]}
        for cpu in family.cpus:
            runs[f"under {family.emulator} -cpu {cpu}"] = [
                f"--runner={family.emulator} -cpu {cpu}"]
    for how, options in runs.items():
        result = subprocess.run([sys.executable, suite, *options, program], capture_output=True,
                                text=True, timeout=1200)
        if result.returncode != 0:
            sys.exit(f"{program}: the pipe suite failed {how}:\n{result.stdout}{result.stderr}")
        print(f"{program}: the pipe suite passes {how}")


def run_pipe_suite_in_root(runner, what):
    """The whole pipe suite on /usr/bin/timegaps of the root that runner (a
    chroot_runner's) starts programs in; exits saying what failed."""
    suite = os.path.join(TOP, "tests", "e2e", "pipes.py")
    result = subprocess.run([sys.executable, suite, f"--runner={shlex.join(runner)}",
                             "/usr/bin/timegaps"], capture_output=True, text=True, timeout=1200)
    if result.returncode != 0:
        sys.exit(f"{what}: the pipe suite failed:\n{result.stdout}{result.stderr}")


def as_root(command):
    """command, run as root: as it is when we are root, else in a user
    namespace of our own where we are."""
    return command if os.geteuid() == 0 else ["unshare", "--map-root-user", *command]


def chroot_runner(root, family):
    """The command that starts a program of family's inside root, with root
    as its whole file system: through the family's emulator, copied into root
    as /emulator, where the family is not this machine's."""
    runner = as_root(["chroot", root])
    if family.emulator is not None:
        shutil.copy(shutil.which(family.emulator), os.path.join(root, "emulator"))
        runner.append("/emulator")
    return runner


def run_in_empty_root(program, family):
    """Runs program as the only file of a new root, beside its emulator if it
    has one: the mixed example over pipes, and with standard input closed."""
    root = tempfile.mkdtemp()
    try:
        shutil.copy(program, os.path.join(root, "timegaps"))
        runner = chroot_runner(root, family)
        where = " in an empty root"
        run("/timegaps", runner=runner, where=where)
        expect([*runner, "/timegaps"], f"/timegaps{where}, standard input closed",
               (PROMPT + "\n" + READ_ERROR + FEWER + PAUSE).encode(), 1,
               preexec_fn=lambda: os.close(0))
    finally:
        shutil.rmtree(root)


def check_tarball(path, build, source):
    top = os.path.basename(path)[:-len(".tar.gz")]
    cpu = re.fullmatch(r"timegaps-[^-]+-(.+)-linux", top)
    if cpu is None or cpu.group(1) not in FAMILIES:
        sys.exit(f"{path}: not named timegaps-VERSION-CPU-linux.tar.gz, CPU one of "
                 f"{list(FAMILIES)}")
    family = FAMILIES[cpu.group(1)]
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
        with open(os.path.join(source, "LICENSE"), "rb") as ours, \
                open(os.path.join(folder, "LICENSE"), "rb") as shipped:
            if ours.read() != shipped.read():
                sys.exit(f"{path}: LICENSE is not the tree's")
        with open(os.path.join(folder, "README"), "rb") as readme:
            if b"@" in readme.read():
                sys.exit(f"{path}: README holds an unfilled @ setting")
        if "not stripped" in subprocess.run(["file", "-b", program], check=True,
                                             capture_output=True, text=True).stdout:
            sys.exit(f"{path}: timegaps is not stripped")
        problems = check_static_program(program, build, family)
        if problems:
            sys.exit(f"{path}: timegaps: " + "; ".join(problems))
        print(f"{path}: {', '.join(sorted(wanted))}; a stripped static program for "
              f"{family.machine}, " +
              ("position-independent, bound at once, " if family.static_pie else "") +
              "no interpreter or library, RELRO read-only, stack protected, a stack that " +
              ("runs code (as the C library asks)" if family.stack_runs_code
               else "cannot run code"))
        run_pipe_suite(program, family)
        run_in_empty_root(program, family)
    finally:
        shutil.rmtree(unpacked)


def depends(package):
    """(name, relation, version) for each package a .deb's Depends names;
    relation and version are None where it sets no version."""
    field = subprocess.run(["dpkg-deb", "-f", package, "Depends"], check=True,
                           capture_output=True, text=True).stdout.strip()
    found = []
    for item in filter(None, (part.strip() for part in field.split(","))):
        match = re.fullmatch(r"([a-z0-9][a-z0-9+.-]*)(?: \((<<|<=|=|>=|>>) ([^)]+)\))?", item)
        if match is None:
            sys.exit(f"{package}: Depends item {item!r} is not NAME or NAME (RELATION VERSION)")
        found.append(match.groups())
    return found


def check_deb(package, libraries):
    arch = subprocess.run(["dpkg-deb", "-f", package, "Architecture"], check=True,
                          capture_output=True, text=True).stdout.strip()
    if arch not in DEBIAN_ARCHES:
        sys.exit(f"{package}: architecture {arch!r} is not one of {list(DEBIAN_ARCHES)}")
    family = FAMILIES[DEBIAN_ARCHES[arch]]
    root = tempfile.mkdtemp()
    try:
        names = []
        for name, relation, version in depends(package):
            debs = [os.path.join(libraries, "debs", entry)
                    for entry in os.listdir(os.path.join(libraries, "debs"))
                    if entry.startswith(f"{name}_") and entry.endswith(f"_{arch}.deb")]
            if len(debs) != 1:
                sys.exit(f"{package}: Depends names {name}, of which {libraries} has "
                         f"{len(debs)} packages for {arch}")
            have = subprocess.run(["dpkg-deb", "-f", debs[0], "Version"], check=True,
                                  capture_output=True, text=True).stdout.strip()
            if relation is not None and subprocess.run(
                    ["dpkg", "--compare-versions", have, relation, version]).returncode != 0:
                sys.exit(f"{package}: Depends asks {name} ({relation} {version}); "
                         f"the archive has {have}")
            subprocess.run(["dpkg-deb", "-x", debs[0], root], check=True)
            names.append(f"{name} {have}")
        subprocess.run(["dpkg-deb", "-x", package, root], check=True)
        how = "natively" if family.emulator is None else f"under {family.emulator}"
        run_pipe_suite_in_root(chroot_runner(root, family),
                               f"{package}, installed {how} with {', '.join(names)}")
        print(f"{package}: installed with {', '.join(names)} alone, the pipe suite passes "
              f"{how}")
    finally:
        shutil.rmtree(root)


# The features of rpm itself that an .rpm may require: what RHEL 8's rpm
# (4.14, the oldest still supported) provides and ours asks for.
RPM_FEATURES = {"CompressedFileNames", "FileDigests", "PayloadFilesHavePrefix", "PayloadIsXz"}


def rpm_query(*args):
    return subprocess.run(["rpm", *args], check=True, capture_output=True,
                          text=True).stdout.splitlines()


def check_rpm(path, build, source):
    query = ["-qp", path, "--qf"]
    arch = rpm_query(*query, "%{ARCH}")[0]
    named = rpm_query(*query, "%{NAME}-%{VERSION}-%{RELEASE}.%{ARCH}.rpm")[0]
    if os.path.basename(path) != named or arch not in FAMILIES:
        sys.exit(f"{path}: not named {named}, or not for one of {list(FAMILIES)}")
    family = FAMILIES[arch]
    lint = subprocess.run(["rpmlint", "-c", os.path.join(source, "packaging", "rpmlint.toml"),
                           path], capture_output=True, text=True)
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
    changelog = rpm_query("-qp", "--changelog", path)
    if not changelog or not changelog[0].endswith(f" - {version}"):
        sys.exit(f"{path}: its changelog does not start with {version}: {changelog}")
    requires = rpm_query("-qp", "--requires", path)
    features = [re.fullmatch(r"rpmlib\((\w+)\) <= \S+", need) for need in requires]
    unknown = [need for need, feature in zip(requires, features)
               if feature is None or feature.group(1) not in RPM_FEATURES]
    if unknown:
        sys.exit(f"{path} requires {unknown}, beyond rpm's own features {sorted(RPM_FEATURES)}")
    root = tempfile.mkdtemp()
    try:
        rpm = as_root(["rpm", "--root", root, "--dbpath", "/var/lib/rpm"])
        for step in (["--initdb"], ["-i", "--ignorearch", path], ["-V", "timegaps"]):
            result = subprocess.run([*rpm, *step], capture_output=True, text=True)
            if result.returncode != 0 or result.stdout:
                sys.exit(f"{path}: rpm {' '.join(step)} failed ({result.returncode}):\n"
                         f"{result.stdout}{result.stderr}")
        program = os.path.join(root, "usr", "bin", "timegaps")
        problems = check_static_program(program, build, family)
        if problems:
            sys.exit(f"{path}: the installed timegaps: " + "; ".join(problems))
        run_pipe_suite(program, family)
        result = subprocess.run([*rpm, "-e", "timegaps"], capture_output=True, text=True)
        # Left: any file, and any folder of the package's own (rpm makes the
        # folders above them, which no package here owns), but the database.
        left = []
        for folder, folders, names in os.walk(root):
            for name in folders + names:
                where = os.path.join(folder, name)[len(root):]
                if not where.startswith("/var/lib/rpm") and (
                        where in files or not os.path.isdir(root + where)):
                    left.append(where)
        if result.returncode != 0 or left:
            sys.exit(f"{path}: rpm -e failed ({result.returncode}) or left {left}:\n"
                     f"{result.stderr}")
        print(f"{path}: rpmlint clean; {', '.join(sorted(wanted))} and a changelog; requires "
              f"only {', '.join(requires)}; installed into an empty root with nothing else, "
              f"verified, the pipe suite passes, removed leaving nothing of its own")
    finally:
        shutil.rmtree(root)


def coff_symbols(image):
    """The COFF symbol count of a PE image: 0 once it is stripped."""
    at = struct.unpack_from("<I", image, 0x3C)[0]
    return struct.unpack_from("<I", image, at + 16)[0]


def pe_security(image):
    """(DllCharacteristics, names of the imported DLLs) of a PE image."""
    at = struct.unpack_from("<I", image, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H12xH", image, at + 6)
    optional = at + 24
    plus = struct.unpack_from("<H", image, optional)[0] == 0x20B
    characteristics = struct.unpack_from("<H", image, optional + 70)[0]
    directories = optional + (112 if plus else 96)
    import_rva = struct.unpack_from("<I", image, directories + 8)[0]
    table = optional + optional_size

    def offset(rva):
        for i in range(sections):
            size, address, _, raw = struct.unpack_from("<4I", image, table + 40 * i + 8)
            if address <= rva < address + size:
                return rva - address + raw
        raise ValueError(f"RVA {rva:#x} is in no section")

    names = []
    entry = offset(import_rva)
    while struct.unpack_from("<5I", image, entry) != (0, 0, 0, 0, 0):
        name_at = offset(struct.unpack_from("<I", image, entry + 12)[0])
        names.append(image[name_at:image.index(b"\0", name_at)].decode().lower())
        entry += 20
    return characteristics, names


def check_zip(path, arch, source):
    problems = []
    with zipfile.ZipFile(path) as archive:
        names = sorted(archive.namelist())
        if names != ["LICENSE.txt", "README.txt", "timegaps.exe"]:
            sys.exit(f"{path} holds {names}")
        exe = archive.read("timegaps.exe")
        texts = {name: archive.read(name) for name in ("LICENSE.txt", "README.txt")}
    machine, magic = TARGETS[arch]
    if pe_header(exe) != (machine, magic, CONSOLE_SUBSYSTEM):
        problems.append(f"timegaps.exe is not a console program for {arch}")
    if coff_symbols(exe) != 0:
        problems.append("timegaps.exe is not stripped")
    characteristics, dlls = pe_security(exe)
    wanted = DYNAMIC_BASE | NX_COMPAT | (HIGH_ENTROPY_VA if arch == "x86_64" else 0)
    if characteristics & wanted != wanted:
        problems.append(f"timegaps.exe lacks ASLR or DEP (DllCharacteristics {characteristics:#x})")
    if not set(dlls) <= SYSTEM_DLLS or "kernel32.dll" not in dlls or "msvcrt.dll" not in dlls:
        problems.append(f"timegaps.exe imports {dlls}")
    if STACK_PROTECTOR_TEXT not in exe:
        problems.append("timegaps.exe has no stack protector")
    for name, text in texts.items():
        if text.count(b"\n") == 0 or text.count(b"\n") != text.count(b"\r\n"):
            problems.append(f"{name} does not have CR LF line ends")
    with open(os.path.join(source, "LICENSE"), "rb") as f:
        if texts["LICENSE.txt"] != f.read().replace(b"\n", b"\r\n"):
            problems.append("LICENSE.txt is not the tree's LICENSE")
    if b"@" in texts["README.txt"]:
        problems.append("README.txt holds an unfilled @ setting")
    if problems:
        sys.exit(f"{path}: " + "; ".join(problems))
    print(f"{path}: {', '.join(names)}; a stripped {arch} console program with "
          f"DllCharacteristics {characteristics:#x} and a stack protector, importing "
          f"{', '.join(dlls)}")


def check_msi(path, archive):
    """Exits unless the .msi installs the zip's files; gives back what it
    installs, by path (timegaps/NAME) and bytes."""
    unpacked = tempfile.mkdtemp()
    try:
        subprocess.run(["msiextract", "-C", unpacked, path], check=True,
                       stdout=subprocess.DEVNULL)
        # msiextract names the 32-bit Program Files, not the 64-bit one.
        found = {}
        for folder, _, names in os.walk(unpacked):
            for name in names:
                where = os.path.relpath(os.path.join(folder, name), unpacked)
                with open(os.path.join(folder, name), "rb") as f:
                    found[where.removeprefix("Program Files/")] = f.read()
        with zipfile.ZipFile(archive) as shipped:
            wanted = {f"timegaps/{name}": shipped.read(name) for name in shipped.namelist()}
        if found != wanted:
            sys.exit(f"{path} holds {sorted(found)}, not the files of {archive}, "
                     f"{sorted(wanted)}, byte for byte")
        print(f"{path}: installs {', '.join(sorted(wanted))}, those of {archive}")
        return found
    finally:
        shutil.rmtree(unpacked)


def main(args):
    if len(args) == 2 and args[0] == "run":
        run(os.path.abspath(args[1]))
    elif len(args) == 3 and args[0] == "wine":
        program = os.path.abspath(args[1])
        env = start_wine(os.path.abspath(args[2]), program)
        try:
            run(program, crlf=True, runner=[WINE], env=env)
        finally:
            stop_wine(env)
    elif len(args) == 2 and args[0] == "stop-wine":
        if os.path.isdir(args[1]):
            stop_wine(dict(os.environ, WINEPREFIX=os.path.abspath(args[1])))
    elif len(args) == 4 and args[0] == "tarball":
        check_tarball(*args[1:])
    elif len(args) == 3 and args[0] == "deb":
        check_deb(args[1], args[2])
    elif len(args) == 4 and args[0] == "rpm":
        check_rpm(*args[1:])
    elif len(args) == 4 and args[0] == "zip":
        check_zip(args[1], args[2], args[3])
    elif len(args) == 3 and args[0] == "msi":
        check_msi(args[1], args[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
