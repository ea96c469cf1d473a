"""Builds timegaps.exe for 32-bit and 64-bit Windows with MinGW-w64 and runs the
end-to-end table on one of them under Wine, over pipes: the 64-bit build here
(this machine's kernel runs no 32-bit code), the 32-bit one where 32-bit Wine
runs (tools/test-win32 runs it so, in an emulated 32-bit PC).

usage: windows.py [--arch=ARCH] [--built] SOURCE_DIR BUILD_DIR

--arch: the build to run, i686 or x86_64 (the default).
--built: the programs are built already, in BUILD_DIR/windows-ARCH; nothing
    is built, and MinGW-w64 is not needed.
Exits with 77, which CTest reports as skipped, when the tools are missing.
"""

import os
import shutil
import struct
import subprocess
import sys
import time
import unittest

from cases import CASES, FEWER, PAUSE, PROMPT, READ_ERROR, run_tests

SOURCE = BUILD = None
ARCH = "x86_64"  # the build that runs under Wine
BUILT = False  # whether its programs are built already
# Wine's loader and server for each build's programs.
WINE_PROGRAMS = {"i686": ("/usr/lib/wine/wine", "/usr/lib/wine/wineserver32"),
                 "x86_64": ("/usr/lib/wine/wine64", "/usr/lib/wine/wineserver64")}
WINE, WINESERVER = WINE_PROGRAMS[ARCH]
TARGETS = {"i686": (0x14C, 0x10B), "x86_64": (0x8664, 0x20B)}  # PE machine, optional-header magic
SKIP = 77


def take_options(argv):
    """Takes [--arch=ARCH] [--built] SOURCE_DIR BUILD_DIR off argv's arguments."""
    global ARCH, BUILT, WINE, WINESERVER, SOURCE, BUILD
    while len(argv) > 1 and argv[1].startswith("--"):
        option = argv.pop(1)
        if option.startswith("--arch=") and option[len("--arch="):] in WINE_PROGRAMS:
            ARCH = option[len("--arch="):]
        elif option == "--built":
            BUILT = True
        else:
            sys.exit(f"unknown option {option}\n" + __doc__)
    WINE, WINESERVER = WINE_PROGRAMS[ARCH]
    SOURCE, BUILD = (os.path.abspath(p) for p in argv[1:3])
    del argv[1:3]


def missing_tools():
    wanted = [] if BUILT else [f"{arch}-w64-mingw32-g++" for arch in TARGETS]
    missing = [tool for tool in wanted if shutil.which(tool) is None]
    missing += [path for path in (WINE, WINESERVER) if not os.access(path, os.X_OK)]
    return missing


def build(arch):
    """The path of arch's timegaps.exe, built first unless BUILT."""
    directory = os.path.join(BUILD, f"windows-{arch}")
    if BUILT:
        return os.path.join(directory, "timegaps.exe")
    toolchain = os.path.join(SOURCE, "cmake", f"{arch}-w64-mingw32.cmake")
    subprocess.run(["cmake", "-S", SOURCE, "-B", directory, f"-DCMAKE_TOOLCHAIN_FILE={toolchain}",
                    "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", directory, "--parallel", str(os.cpu_count() or 1)],
                   check=True, stdout=subprocess.DEVNULL)
    return os.path.join(directory, "timegaps.exe")


def pe_header(image):
    """(machine, optional-header magic, subsystem) of a PE image's bytes."""
    if image[:2] != b"MZ":
        return None
    at = struct.unpack_from("<I", image, 0x3C)[0]
    if image[at:at + 4] != b"PE\0\0":
        return None
    machine = struct.unpack_from("<H", image, at + 4)[0]
    optional = at + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    subsystem = struct.unpack_from("<H", image, optional + 68)[0]
    return machine, magic, subsystem


def start_wine(prefix, program):
    """The environment for Wine runs in prefix, with its server started and the
    prefix made by one run of program.

    A persistent server, and one run that makes the prefix (and talks about it
    on standard error), make the runs that count quick. Wine's own background
    processes keep the descriptors they were started with, so these two get
    none of the caller's pipes."""
    env = dict(os.environ, WINEDEBUG="-all", WINEPREFIX=prefix)
    os.makedirs(prefix, exist_ok=True)
    quiet = dict(env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run([WINESERVER, "-p"], check=True, **quiet)
    subprocess.run([WINE, program], input=b"99 99\n", timeout=300, **quiet)
    return env


def write_calls(pid):
    """How many write calls process pid has made, Wine's own among them."""
    with open(f"/proc/{pid}/io") as io:
        return int(next(line for line in io if line.startswith("syscw:")).split()[1])


def check_table(test, program, env):
    """Runs program under Wine on each case of the end-to-end table, as a
    sub-test of test: the exact output with CR LF line ends, status 0,
    nothing on standard error."""
    for name, given, expected in CASES:
        with test.subTest(name):
            result = subprocess.run([WINE, program], input=given.encode("latin-1"),
                                    capture_output=True, env=env, timeout=120)
            wanted = (expected + PAUSE).replace("\n", "\r\n").encode("latin-1")
            test.assertEqual(result.stdout, wanted)
            test.assertEqual(result.returncode, 0)
            test.assertEqual(result.stderr, b"")


def stop_wine(env):
    """Stops the prefix's server and waits until it has gone: wineserver -k
    returns while the server is still going down, and a server started then
    runs beside it. A persistent server whose prefix is deleted runs on for
    good, out of -k's reach, as only the prefix's own file "wineserver"
    named the folder of its socket."""
    for option in ("-k", "-w"):
        subprocess.run([WINESERVER, option], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)


class Windows(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.programs = {arch: build(arch) for arch in ([ARCH] if BUILT else TARGETS)}
        cls.program = cls.programs[ARCH]
        cls.env = start_wine(os.path.join(BUILD, "wine-prefix"), cls.program)

    @classmethod
    def tearDownClass(cls):
        stop_wine(cls.env)

    def test_builds_are_console_programs_for_their_machine(self):
        console_subsystem = 3
        for arch in self.programs:
            machine, magic = TARGETS[arch]
            with self.subTest(arch):
                with open(self.programs[arch], "rb") as f:
                    image = f.read(4096)
                self.assertEqual(pe_header(image), (machine, magic, console_subsystem))

    def test_table_under_wine_with_cr_lf_line_ends(self):
        check_table(self, self.program, self.env)

    def test_unreadable_input_is_reported_with_status_1(self):
        wanted = (PROMPT + "\n" + READ_ERROR + FEWER + PAUSE).replace("\n", "\r\n").encode()
        for name in ("input a directory", "input closed"):
            with self.subTest(name):
                given = os.open("/", os.O_RDONLY | os.O_DIRECTORY) if name != "input closed" else None
                try:
                    result = subprocess.run(
                        [WINE, self.program], stdin=given, capture_output=True,
                        env=self.env, timeout=120,
                        preexec_fn=(lambda: os.close(0)) if given is None else None)
                finally:
                    if given is not None:
                        os.close(given)
                self.assertEqual(result.stdout, wanted)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr, b"")

    def test_unwritable_output_is_reported_with_status_1(self):
        with open("/dev/full", "wb") as full:
            result = subprocess.run([WINE, self.program], input=b"8 0 9 0 99 99\n",
                                    stdout=full, stderr=subprocess.PIPE, env=self.env,
                                    timeout=120)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, b"")

    def test_faults_wine_cannot_make_are_handled(self):
        # Each probe runs a part of the Windows layer against functions of its
        # own in the import table, and prints what went wrong:
        # - short writes, which Microsoft's runtime gives for a pipe in
        #   non-blocking mode and Wine's never does: they must be finished,
        #   and a failed write reported;
        # - a console that refuses to leave line mode: the pause must not
        #   wait on it.
        for name in ("short_write_probe", "refused_mode_probe"):
            with self.subTest(name):
                probe = os.path.join(os.path.dirname(self.program), name + ".exe")
                result = subprocess.run([WINE, probe], stdin=subprocess.DEVNULL,
                                        capture_output=True, env=self.env, timeout=120)
                self.assertEqual(result.stdout.decode("latin-1"), "")
                self.assertEqual(result.returncode, 0)

    def test_output_to_a_pipe_is_written_in_large_pieces(self):
        # Only a console gets every write as it is made; output to a pipe is
        # buffered, also when standard error is a character device. Counted
        # in the process's write calls, Wine's own among them (hence the
        # margin): 2,000 more pairs, whose prompts alone make 2,000 writes
        # when each goes out at once, must add far fewer.
        pairs = b"8 0\n" * 2000
        with open(os.devnull, "wb") as null:
            run = subprocess.Popen([WINE, self.program], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=null, env=self.env)
        try:
            os.set_blocking(run.stdout.fileno(), False)

            def writes_after(given):
                run.stdin.write(given)
                run.stdin.flush()
                # Until the output has stopped coming for a while.
                quiet_until = time.monotonic() + 2
                while time.monotonic() < quiet_until:
                    try:
                        if os.read(run.stdout.fileno(), 1 << 20):
                            quiet_until = time.monotonic() + 1
                            continue
                    except BlockingIOError:
                        pass
                    time.sleep(0.05)
                return write_calls(run.pid)

            writes_after(pairs)
            before = writes_after(pairs)
            after = writes_after(pairs)
            self.assertLess(after - before, 500)
            run.stdin.write(b"99 99\n")
            run.stdin.close()
            self.assertEqual(run.wait(120), 0)
        finally:
            if run.poll() is None:
                run.kill()
                run.wait()
            run.stdout.close()


if __name__ == "__main__":
    take_options(sys.argv)
    absent = missing_tools()
    if absent:
        print("SKIPPED: the Windows builds need " + ", ".join(absent) +
              " (apt-get install g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64)")
        sys.exit(SKIP)
    run_tests()
