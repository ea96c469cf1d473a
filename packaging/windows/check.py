"""Checks of the Windows zips and installers, for tools/package.

usage:
  check.py zip ZIP TARGET
      checks a Windows zip: timegaps.exe (stripped, a console program for
      TARGET, a windows target of packaging/targets, hardened: ASLR,
      high-entropy where the target says so, DEP, GCC's stack protector
      linked in, and system DLLs only, as objdump reads its headers),
      LICENSE.txt and README.txt (CR LF) at the top, and nothing else.
  check.py msi MSI ZIP
      checks that a Windows Installer package installs the zip's three
      files, byte for byte, into its timegaps folder, and nothing else (what
      it does when installed, installer.py checks under Wine).
  check.py wine PROGRAM.exe PREFIX
      runs a Windows program on the end-to-end table's "mixed example" under
      Wine, with CR LF line ends, in the Wine prefix PREFIX (made if need
      be): exact bytes, status 0, nothing on standard error.
  check.py stop-wine PREFIX
      stops the Wine server of the prefix PREFIX, if it is there, and waits
      until it has gone, so that the prefix can be deleted: a persistent
      server whose prefix is deleted runs on for good, out of reach.
  check.py signed RELEASE UNSIGNED CA_FILE CERT
      each .msi of RELEASE, and the timegaps.exe in each zip and each .msi,
      passes osslsigncode verify with CA_FILE, signed by the certificate
      CERT, and fails once a byte changes; each such exe with its signature
      taken off is UNSIGNED's zip's exe byte for byte, and every other file
      in the zips is the unsigned one's.
"""

import glob
import os
import re
import shutil
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from checks import TOP, dispatch, good_then_refused, must, run, targets  # noqa: E402
from windows import WINE, start_wine, stop_wine  # noqa: E402 (tests/e2e)

# DllCharacteristics bits of the PE optional header.
HIGH_ENTROPY_VA = 0x20
DYNAMIC_BASE = 0x40
NX_COMPAT = 0x100
# What the exe may import: parts of every Windows, none shipped beside it.
# ADVAPI32 is there for the random guard value of GCC's stack protector.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "advapi32.dll"}
# Written by the stack protector's support library when a guard is broken.
STACK_PROTECTOR_TEXT = b"*** stack smashing detected ***"


def pe_problems(exe, target):
    """What is wrong with the PE program exe for target, as objdump sees its
    headers; and its DllCharacteristics and imported DLLs, for the report."""
    problems = []
    headers = must(["objdump", "-p", exe], f"objdump -p {exe}")
    flags = must(["objdump", "-f", exe], f"objdump -f {exe}")
    kind, magic = target["pe"].split()
    if f"file format {kind}\n" not in headers or not re.search(
            rf"^Magic\s+{magic}\b", headers, re.M) or not re.search(
            r"^Subsystem\s+00000003\s+\(Windows CUI\)", headers, re.M):
        problems.append(f"timegaps.exe is not a console program for {target.name}")
    if "HAS_SYMS" in flags:
        problems.append("timegaps.exe is not stripped")
    found = re.search(r"^DllCharacteristics\s+([0-9a-f]+)", headers, re.M)
    characteristics = int(found.group(1), 16) if found else 0
    wanted = DYNAMIC_BASE | NX_COMPAT | (HIGH_ENTROPY_VA if target["high-entropy"] == "yes"
                                         else 0)
    if characteristics & wanted != wanted:
        problems.append(f"timegaps.exe lacks ASLR or DEP (DllCharacteristics "
                        f"{characteristics:#x})")
    dlls = [name.lower() for name in re.findall(r"^\tDLL Name: (\S+)$", headers, re.M)]
    if not set(dlls) <= SYSTEM_DLLS or "kernel32.dll" not in dlls or "msvcrt.dll" not in dlls:
        problems.append(f"timegaps.exe imports {dlls}")
    return problems, characteristics, dlls


def check_zip(path, target):
    with zipfile.ZipFile(path) as archive:
        names = sorted(archive.namelist())
        if names != ["LICENSE.txt", "README.txt", "timegaps.exe"]:
            sys.exit(f"{path} holds {names}")
        exe = archive.read("timegaps.exe")
        texts = {name: archive.read(name) for name in ("LICENSE.txt", "README.txt")}
    scratch = tempfile.mkdtemp()
    try:
        program = os.path.join(scratch, "timegaps.exe")
        with open(program, "wb") as f:
            f.write(exe)
        problems, characteristics, dlls = pe_problems(program, target)
    finally:
        shutil.rmtree(scratch)
    if STACK_PROTECTOR_TEXT not in exe:
        problems.append("timegaps.exe has no stack protector")
    for name, text in texts.items():
        if text.count(b"\n") == 0 or text.count(b"\n") != text.count(b"\r\n"):
            problems.append(f"{name} does not have CR LF line ends")
    with open(os.path.join(TOP, "LICENSE"), "rb") as f:
        if texts["LICENSE.txt"] != f.read().replace(b"\n", b"\r\n"):
            problems.append("LICENSE.txt is not the tree's LICENSE")
    if b"@" in texts["README.txt"]:
        problems.append("README.txt holds an unfilled @ setting")
    if problems:
        sys.exit(f"{path}: " + "; ".join(problems))
    print(f"{path}: {', '.join(names)}; a stripped {target.name} console program with "
          f"DllCharacteristics {characteristics:#x} and a stack protector, importing "
          f"{', '.join(dlls)}")


def check_msi(path, archive):
    """Exits unless the .msi installs the zip's files; gives back what it
    installs, by path (timegaps/NAME) and bytes."""
    unpacked = tempfile.mkdtemp()
    try:
        must(["msiextract", "-C", unpacked, path], f"msiextract {path}")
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


def check_authenticode(path, what, ca_file, serial, scratch, at=None):
    def signer_of(result):
        return re.search(r"Signer #0:\s*\n\s*Subject: (.*)\n\s*Issuer : .*\n\s*Serial : (\S+)",
                         result.stdout)

    def by_the_certificate(result):
        signer = signer_of(result)
        return ("Signature verification: ok" in result.stdout and signer is not None
                and signer.group(2).upper() == serial)

    good = good_then_refused(
        lambda file: ["osslsigncode", "verify", "-CAfile", ca_file, "-in", file], path,
        f"osslsigncode verify {what}, by the certificate of serial {serial}", scratch,
        good=by_the_certificate, at=at)
    return signer_of(good).group(1)


def unsigned_exe(path, scratch):
    """The program path with its Authenticode signature taken off. That it is
    then the unsigned program byte for byte rests on the link option
    --disable-long-section-names, which cmake/mingw-w64.cmake sets for
    every Release build: without it the 32-bit program ends off the 8-byte
    boundary where a signature starts, and signing pads it."""
    out = os.path.join(scratch, "unsigned.exe")
    if os.path.exists(out):
        os.unlink(out)
    must(["osslsigncode", "remove-signature", "-in", path, "-out", out],
         f"osslsigncode remove-signature {path}")
    with open(out, "rb") as f:
        return f.read()


def check_signed(release, unsigned, ca_file, cert):
    serial = must(["openssl", "x509", "-noout", "-serial", "-in", cert], "openssl x509")
    serial = serial.strip().removeprefix("serial=").upper()
    scratch = tempfile.mkdtemp()
    try:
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
            subject = check_authenticode(exe, f"{name}'s timegaps.exe", ca_file, serial,
                                         scratch)
            files["timegaps.exe"] = unsigned_exe(exe, scratch)
            if files != wanted:
                sys.exit(f"{name}: its files, the exe's signature taken off, are not the "
                         f"unsigned zip's byte for byte")
            # The .msi installs the signed zip's files, byte for byte. Its
            # signature covers the contents of its streams, not the compound
            # file's layout: the byte changed is one of the cabinet, which
            # holds the program.
            installed = check_msi(msi, archive)
            with open(msi, "rb") as f:
                cabinet = f.read().index(b"MSCF")
            check_authenticode(msi, os.path.basename(msi), ca_file, serial, scratch,
                               cabinet + 256)
            with open(exe, "wb") as f:
                f.write(installed["timegaps/timegaps.exe"])
            check_authenticode(exe, f"{os.path.basename(msi)}'s timegaps.exe", ca_file, serial,
                               scratch)
            print(f"{name} and {os.path.basename(msi)}: each, and the timegaps.exe in each, "
                  f"signed by {subject} (serial {serial}), verified with {ca_file}, and "
                  f"refused once a byte changes; the exe, its signature taken off, is the "
                  f"unsigned one")
    finally:
        shutil.rmtree(scratch)


def check_zip_of(path, target):
    check_zip(path, targets.by("windows", "name", target, path))


def check_wine(program, prefix):
    program = os.path.abspath(program)
    env = start_wine(os.path.abspath(prefix), program)
    try:
        run(program, crlf=True, runner=[WINE], env=env)
    finally:
        stop_wine(env)


def stop_wine_of(prefix):
    if os.path.isdir(prefix):
        stop_wine(dict(os.environ, WINEPREFIX=os.path.abspath(prefix)))


if __name__ == "__main__":
    dispatch(__doc__, {"zip": (check_zip_of, "ZIP TARGET"), "msi": (check_msi, "MSI ZIP"),
                       "wine": (check_wine, "PROGRAM PREFIX"),
                       "stop-wine": (stop_wine_of, "PREFIX"),
                       "signed": (check_signed, "RELEASE UNSIGNED CA_FILE CERT")})
