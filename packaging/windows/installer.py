"""Installs timegaps's Windows Installer package under Wine and checks what a
user gets: the program and its two texts in Program Files\\timegaps (the
32-bit Program Files for the 32-bit package on a 64-bit Windows), one entry
in the list of installed programs with its name, version and publisher, a
Start-menu shortcut to the installed program, the pipe table on the
installed program, a newer version that replaces an older one, and an
uninstall that leaves nothing of it.

usage: installer.py [--arch=ARCH] [--wine=ARCH] [--older=OLDER.msi] [--no-run]
                    [--publisher=NAME] PACKAGE.msi PREFIX

--arch: the package's, i686 or x86_64 (the default).
--wine: the Wine that runs the installer, i686 or x86_64; the package's by
    default. A 64-bit Wine installs a 32-bit package, but cannot run it.
--older: a package of the same program with a lower version, to upgrade from.
--no-run: do not run the installed program.
--publisher: the publisher its entry must name; by default the maintainer's
    name in packaging/package.cmake, where this script is in the tree.
PACKAGE and OLDER are named as cpack names them, timegaps-VERSION-winBITS.msi.
PREFIX is the Wine prefix, made if need be.
"""

import os
import re
import subprocess
import sys
import unittest

# The end-to-end scripts' Wine helpers and table: in the tree's tests/e2e, or
# beside this script where tools/test-win32 puts it in the emulated PC.
sys.path.insert(1, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "e2e"))
import windows  # noqa: E402
from cases import run_tests  # noqa: E402

ARCH = WINE_ARCH = None
OLDER = None
RUN = True
PACKAGE = PREFIX = None
UNINSTALL_KEYS = [r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall",
                  r"HKLM\Software\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall"]
PUBLISHER = None
NAMES = {"timegaps.exe", "LICENSE.txt", "README.txt"}


def take_options(argv):
    global ARCH, WINE_ARCH, OLDER, RUN, PACKAGE, PREFIX, PUBLISHER
    ARCH = "x86_64"
    while len(argv) > 1 and argv[1].startswith("--"):
        option, _, value = argv.pop(1).partition("=")
        if option == "--arch" and value in windows.WINE_PROGRAMS:
            ARCH = value
        elif option == "--wine" and value in windows.WINE_PROGRAMS:
            WINE_ARCH = value
        elif option == "--older" and value:
            OLDER = os.path.abspath(value)
        elif option == "--no-run" and not value:
            RUN = False
        elif option == "--publisher" and value:
            PUBLISHER = value
        else:
            sys.exit(f"unknown option {option}\n" + __doc__)
    if PUBLISHER is None:
        packaging = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
        if not os.path.exists(os.path.join(packaging, "package.cmake")):
            sys.exit("--publisher is needed outside the tree\n" + __doc__)
        sys.path.insert(0, packaging)
        from checks import package_facts
        PUBLISHER = package_facts()["publisher"]
    WINE_ARCH = WINE_ARCH or ARCH
    windows.WINE, windows.WINESERVER = windows.WINE_PROGRAMS[WINE_ARCH]
    PACKAGE, PREFIX = (os.path.abspath(p) for p in argv[1:3])
    del argv[1:3]


def version_of(package):
    match = re.fullmatch(r"timegaps-([0-9.]+)-win(32|64)\.msi", os.path.basename(package))
    if match is None:
        sys.exit(f"{package}: not named timegaps-VERSION-winBITS.msi")
    return match.group(1)


class Installer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Wine would also put the shortcut into this machine's own menus.
        os.environ["WINEDLLOVERRIDES"] = "winemenubuilder.exe=d"
        cls.env = windows.start_wine(PREFIX, "wineboot")
        drive = os.path.join(PREFIX, "drive_c")
        wow64 = os.path.isdir(os.path.join(drive, "Program Files (x86)"))
        cls.program_files = "Program Files (x86)" if ARCH == "i686" and wow64 else "Program Files"
        cls.folder = os.path.join(drive, cls.program_files, "timegaps")
        cls.start_menus = [os.path.join(drive, "ProgramData", "Microsoft", "Windows",
                                        "Start Menu", "Programs")]
        users = os.path.join(drive, "users")
        for user in os.listdir(users):
            cls.start_menus.append(os.path.join(users, user, "AppData", "Roaming", "Microsoft",
                                                "Windows", "Start Menu", "Programs"))

    @classmethod
    def tearDownClass(cls):
        windows.stop_wine(cls.env)

    def wine(self, *command):
        return subprocess.run([windows.WINE, *command], capture_output=True, env=self.env,
                              timeout=600)

    def msiexec(self, action, package):
        """Runs msiexec with its verbose log in the prefix's C: drive, where
        the package's files go too."""
        log = os.path.join(PREFIX, "drive_c", "msiexec.log")
        if os.path.exists(log):
            os.remove(log)
        result = self.wine("msiexec", action, package, "/qn", "/l*v", r"C:\msiexec.log")
        self.assertEqual(result.returncode, 0,
                         f"msiexec {action} {package}: {result}\n{self.what_msiexec_did()}")

    def what_msiexec_did(self):
        """What tells a package that installed nothing from a Wine that put
        it elsewhere: msiexec's own log of its last run (each action's
        result, INSTALL's last, 1 for success), and the Wine servers running
        for this prefix, of which there should be one."""
        try:
            with open(os.path.join(PREFIX, "drive_c", "msiexec.log"), errors="replace") as log:
                ended = [line.strip() for line in log if line.startswith("Action ended")]
            said = "msiexec's log: " + ("; ".join(ended) or "no action ended")
        except FileNotFoundError:
            said = "msiexec wrote no log into this prefix's C: drive"
        servers = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                if os.path.basename(os.readlink(f"/proc/{pid}/exe")) != \
                        os.path.basename(windows.WINESERVER):
                    continue
                with open(f"/proc/{pid}/environ", "rb") as environ:
                    if f"WINEPREFIX={PREFIX}".encode() in environ.read().split(b"\0"):
                        servers.append(pid)
            except OSError:
                continue  # gone, or not ours to read
        return f"{said}\nWine servers for {PREFIX}: {', '.join(servers) or 'none'}"

    def entries(self):
        """The entries named timegaps in the list of installed programs: for
        each, its values by name. A list that is not there has none (reg
        says so in one line of its own and exits with 1: the 32-bit list
        of a 64-bit Windows is made with the first 32-bit entry); any other
        failure of reg stops the test, so that a query that failed is not
        read as a list without timegaps."""
        found = []
        for key in UNINSTALL_KEYS:
            result = self.wine("reg", "query", key, "/s")
            said = result.stdout.decode("latin-1")
            if result.returncode == 1 and not result.stderr and said.startswith("reg: ") \
                    and len(said.splitlines()) == 1:
                continue
            self.assertEqual(result.returncode, 0, f"reg query {key}: {result}")
            values = None
            for line in said.splitlines():
                if line.startswith("HKEY_"):
                    values = {}
                    found.append(values)
                elif values is not None and line.startswith("    "):
                    # "    NAME    TYPE    VALUE", where VALUE may be empty
                    fields = line.strip().split("    ", 2)
                    values[fields[0]] = fields[2] if len(fields) == 3 else ""
        return [entry for entry in found if entry.get("DisplayName") == "timegaps"]

    def shortcuts(self):
        return [os.path.join(menu, "timegaps.lnk") for menu in self.start_menus
                if os.path.exists(os.path.join(menu, "timegaps.lnk"))]

    def assert_installed(self, version):
        self.assertTrue(os.path.isdir(self.folder),
                        f"msiexec returned 0, and {self.folder} is not there\n"
                        f"{self.what_msiexec_did()}")
        self.assertEqual(set(os.listdir(self.folder)), NAMES)
        entries = self.entries()
        self.assertEqual(len(entries), 1, f"{entries}\n{self.what_msiexec_did()}")
        self.assertEqual((entries[0].get("DisplayVersion"), entries[0].get("Publisher")),
                         (version, PUBLISHER))
        shortcuts = self.shortcuts()
        self.assertEqual(len(shortcuts), 1, shortcuts)
        # A shell link holds its target's path as text.
        with open(shortcuts[0], "rb") as link:
            target = f"C:\\{self.program_files}\\timegaps\\timegaps.exe".encode()
            self.assertIn(target, link.read())

    def assert_nothing_left(self):
        self.assertFalse(os.path.exists(self.folder), f"{self.folder} is left")
        self.assertEqual(self.entries(), [])
        self.assertEqual(self.shortcuts(), [])
        self.assertNotEqual(self.wine("reg", "query", r"HKLM\Software\timegaps").returncode, 0)

    def test_install_run_and_uninstall(self):
        self.msiexec("/i", PACKAGE)
        try:
            self.assert_installed(version_of(PACKAGE))
            if RUN:
                windows.check_table(self, os.path.join(self.folder, "timegaps.exe"), self.env)
        finally:
            self.msiexec("/x", PACKAGE)
        self.assert_nothing_left()

    def test_newer_version_replaces_older(self):
        if OLDER is None:
            self.skipTest("no older package given")
        self.assertNotEqual(version_of(OLDER), version_of(PACKAGE))
        self.msiexec("/i", OLDER)
        try:
            self.assert_installed(version_of(OLDER))
            self.msiexec("/i", PACKAGE)
            self.assert_installed(version_of(PACKAGE))
        finally:
            self.msiexec("/x", PACKAGE)
        self.assert_nothing_left()


if __name__ == "__main__":
    take_options(sys.argv)
    run_tests()
