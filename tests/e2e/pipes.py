"""Runs the real timegaps over pipes: the table of cases byte for byte, write
failures, standard streams that fail or do not block, memory on a huge token,
tight limits and memory that cannot be had, and a session that answers prompt
by prompt.

usage: pipes.py [--limits] [--failing-malloc=LIBRARY] [--runner=COMMAND] PATH_TO_TIMEGAPS

--limits: also run the program under a small stack and address space (not
    for a program started by an emulator, or built with a sanitizer's
    runtime, whose own needs are not the program's).
--failing-malloc: the library built from failing_malloc.cpp, preloaded to make
    the program's allocations fail.
"""

import itertools
import os
import resource
import select
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from cases import (CASES, FEWER, NO_MEMORY, ORDER, PAUSE, PROMPT, RANGE, READ_ERROR, report,
                   run_tests, take_program)

PROGRAM = None  # the command that starts timegaps
LIMITS = False  # whether to run the program under tight limits
FAILING_MALLOC = None  # the library that makes allocations fail, if given
TIMEOUT = 60


def run(stdin_bytes, **kwargs):
    return subprocess.run(PROGRAM, input=stdin_bytes, capture_output=True, timeout=TIMEOUT,
                          **kwargs)


class Table(unittest.TestCase):
    def test_cases(self):
        for name, given, expected in CASES:
            with self.subTest(name):
                result = run(given.encode("latin-1"))
                self.assertEqual(result.stdout, (expected + PAUSE).encode("latin-1"))
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stderr, b"")


class WriteFailures(unittest.TestCase):
    def test_full_disk_gives_status_1(self):
        with open("/dev/full", "wb") as full:
            result = subprocess.run(PROGRAM, input=b"8 0\n8 30\n99 99\n", stdout=full,
                                    stderr=subprocess.PIPE, timeout=TIMEOUT)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, b"")

    def test_full_disk_ends_an_endless_input(self):
        # Once nothing can be written the program stops reading, rather than
        # reading for ever from a source that never ends.
        endless = subprocess.Popen(["yes", "8 0"], stdout=subprocess.PIPE)
        try:
            with open("/dev/full", "wb") as full:
                result = subprocess.run(PROGRAM, stdin=endless.stdout, stdout=full,
                                        stderr=subprocess.PIPE, timeout=TIMEOUT)
        finally:
            endless.kill()
            endless.wait()
            endless.stdout.close()
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, b"")

    def test_closed_pipe_with_sigpipe_ignored_gives_status_1(self):
        read_end, write_end = os.pipe()
        os.close(read_end)
        proc = subprocess.Popen(PROGRAM, stdin=subprocess.PIPE, stdout=write_end,
                                stderr=subprocess.PIPE,
                                preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
        os.close(write_end)
        _, err = proc.communicate(b"8 0\n99 99\n", timeout=TIMEOUT)
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(err, b"")


def send_slowly(fd, pieces, delay):
    """Writes each piece to fd, delay seconds apart, then closes fd."""
    for piece in pieces:
        time.sleep(delay)
        os.write(fd, piece)
    os.close(fd)


def read_slowly(fd, into):
    """Reads fd to its end, in pieces that are no whole number of pages, and
    often letting the pipe fill up before a read."""
    for count in itertools.count():
        if count % 8 == 0:
            time.sleep(0.001)
        ready, _, _ = select.select([fd], [], [], TIMEOUT)
        if not ready:
            return
        piece = os.read(fd, 5000)
        if not piece:
            return
        into.append(piece)


class StreamFaults(unittest.TestCase):
    """Standard streams that fail, or that were handed over non-blocking: no
    byte is lost, and a failed read is not reported as success."""

    def test_streams(self):
        ignored = 200000
        cases = [
            # (name, how standard input is given, how standard output is read,
            #  expected output, expected status)
            ("input a directory", "directory", "pipe",
             PROMPT + "\n" + READ_ERROR + FEWER + PAUSE, 1),
            ("input closed", "closed", "pipe", PROMPT + "\n" + READ_ERROR + FEWER + PAUSE, 1),
            ("non-blocking input, slow writer", "slow non-blocking pipe", "pipe",
             PROMPT * 3 + report(2, 60, 60) + PAUSE, 0),
            # Equal times first, whose prompts go out 16 KiB at a time: such a
            # write into a pipe with less room than that is cut short.
            ("non-blocking output, slow reader", "file", "slow non-blocking pipe",
             PROMPT * ignored + (PROMPT + RANGE) * ignored + PROMPT + report(ignored, 0, 0) + PAUSE,
             0),
        ]
        for name, stdin, stdout, expected, status in cases:
            with self.subTest(name):
                self.run_case(stdin, stdout, ignored, expected, status)

    def run_case(self, stdin, stdout, ignored, expected, status):
        opened = []
        threads = []
        child_stdin = None
        preexec = None
        if stdin == "directory":
            child_stdin = os.open("/", os.O_RDONLY | os.O_DIRECTORY)
            opened.append(child_stdin)
        elif stdin == "closed":
            preexec = lambda: os.close(0)
        elif stdin == "file":
            child_stdin = tempfile.TemporaryFile()
            child_stdin.write(b"0 0\n" * ignored + b"25 0\n" * ignored + b"99 99\n")
            child_stdin.seek(0)
            opened.append(child_stdin)
        else:
            child_stdin, write_end = os.pipe()
            os.set_blocking(child_stdin, False)
            opened.append(child_stdin)
            threads.append(threading.Thread(
                target=send_slowly, args=(write_end, [b"8 0\n", b"9 0\n", b"99 99\n"], 0.25)))
        chunks = []
        read_end, child_stdout = os.pipe()
        if stdout == "slow non-blocking pipe":
            os.set_blocking(child_stdout, False)
        opened.append(read_end)
        threads.append(threading.Thread(target=read_slowly, args=(read_end, chunks)))
        proc = subprocess.Popen(PROGRAM, stdin=child_stdin, stdout=child_stdout,
                                stderr=subprocess.PIPE, preexec_fn=preexec)
        try:
            for thread in threads:
                thread.start()
            _, err = proc.communicate(timeout=TIMEOUT)
            # The flag belongs to the caller too: the program leaves it set.
            if stdin == "slow non-blocking pipe":
                self.assertFalse(os.get_blocking(child_stdin))
            if stdout == "slow non-blocking pipe":
                self.assertFalse(os.get_blocking(child_stdout))
            os.close(child_stdout)
            for thread in threads:
                thread.join(TIMEOUT)
            self.assertEqual(b"".join(chunks), expected.encode())
            self.assertEqual(proc.returncode, status)
            self.assertEqual(err, b"")
        finally:
            proc.kill()
            proc.wait()
            for thing in opened:
                if isinstance(thing, int):
                    os.close(thing)
                else:
                    thing.close()


class Memory(unittest.TestCase):
    def peak_kib(self, stdin_path):
        with open(stdin_path, "rb") as given:
            proc = subprocess.Popen(PROGRAM, stdin=given, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        self.assertEqual(proc.returncode, 0)
        return usage.ru_maxrss

    def test_huge_token_and_long_line_cost_no_more_than_a_short_input(self):
        directory = os.environ.get("TMPDIR", "/tmp")
        short = os.path.join(directory, f"timegaps-short-{os.getpid()}")
        token = os.path.join(directory, f"timegaps-token-{os.getpid()}")
        line = os.path.join(directory, f"timegaps-line-{os.getpid()}")
        try:
            with open(short, "wb") as f:
                f.write(b"8 0 99 99\n")
            with open(token, "wb") as f:
                f.write(b"8 0 ")
                chunk = b"q" * (1 << 20)
                for _ in range(64):
                    f.write(chunk)
                f.write(b" 8 30 99 99\n")
            with open(line, "wb") as f:
                f.write(b"0 0 " * 1000000 + b"99 99\n")
            base = self.peak_kib(short)
            # The input is 64 MiB and 4 MB: a buffer that grew with it would show.
            self.assertLess(self.peak_kib(token), base + 1024)
            self.assertLess(self.peak_kib(line), base + 1024)
        finally:
            for path in (short, token, line):
                if os.path.exists(path):
                    os.unlink(path)


def limited(which, size):
    """A preexec_fn that sets the child's limit which, soft and hard, to size."""
    return lambda: resource.setrlimit(which, (size, size))


class Limits(unittest.TestCase):
    def test_tight_limits_give_the_exact_output(self):
        if not LIMITS:
            self.skipTest("run with --limits")
        name, given, expected = next(case for case in CASES if case[0] == "mixed example")
        for limit, which, size in (("32 KiB of stack", resource.RLIMIT_STACK, 32 << 10),
                                   ("16 MiB of address space", resource.RLIMIT_AS, 16 << 20)):
            with self.subTest(limit):
                result = run(given.encode(), preexec_fn=limited(which, size))
                self.assertEqual(result.stdout, (expected + PAUSE).encode())
                self.assertEqual((result.returncode, result.stderr), (0, b""))

    def test_memory_that_cannot_be_had_is_reported_with_status_1(self):
        # The output's buffer takes 16 KiB and a little more, the input's
        # 64 KiB and a little more: either failing, or both, the program says
        # so, does not wait, and writes nothing else.
        if FAILING_MALLOC is None:
            self.skipTest("run with --failing-malloc")
        for buffer, sizes in (("output", "16384-32767"), ("input", "65536-131071"),
                              ("both", "16384-131071")):
            with self.subTest(buffer):
                env = dict(os.environ, LD_PRELOAD=FAILING_MALLOC, TIMEGAPS_FAILED_SIZES=sizes)
                result = run(b"8 0\n8 30\n99 99\n", env=env)
                self.assertEqual(result.stdout, NO_MEMORY.encode())
                self.assertEqual((result.returncode, result.stderr), (1, b""))


class Interactive(unittest.TestCase):
    """Each answer is sent only after its prompt arrived: a missing flush times out."""

    def read_exactly(self, stream, expected):
        got = b""
        while len(got) < len(expected):
            ready, _, _ = select.select([stream], [], [], 10)
            self.assertTrue(ready, f"timed out after {got!r}, waiting for {expected!r}")
            piece = os.read(stream.fileno(), len(expected) - len(got))
            self.assertTrue(piece, f"output ended after {got!r}")
            got += piece
        self.assertEqual(got, expected)

    def test_prompt_by_prompt(self):
        proc = subprocess.Popen(PROGRAM, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        try:
            self.read_exactly(proc.stdout, PROMPT.encode())
            for answer, reply in [(b"8 0\n", PROMPT), (b"8 30\n", PROMPT),
                                  (b"8 10\n", ORDER + PROMPT),
                                  (b"99 99\n", report(2, 30, 30) + PAUSE)]:
                proc.stdin.write(answer)
                proc.stdin.flush()
                self.read_exactly(proc.stdout, reply.encode())
            self.assertEqual(proc.wait(timeout=10), 0)
            self.assertEqual(proc.stdout.read(), b"")
            self.assertEqual(proc.stderr.read(), b"")
        finally:
            proc.kill()
            proc.wait()
            for stream in (proc.stdin, proc.stdout, proc.stderr):
                stream.close()


if __name__ == "__main__":
    while len(sys.argv) > 1 and sys.argv[1].startswith(("--limits", "--failing-malloc=")):
        option = sys.argv.pop(1)
        if option == "--limits":
            LIMITS = True
        else:
            FAILING_MALLOC = os.path.abspath(option[len("--failing-malloc="):])
    PROGRAM = take_program(sys.argv)
    run_tests()
