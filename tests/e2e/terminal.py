"""Runs the real timegaps on a pseudo-terminal, as the terminal's foreground
process: the pause, the keys that end it, the terminal's mode afterwards, and
signals during the wait.

usage: terminal.py [--runner=COMMAND] PATH_TO_TIMEGAPS
"""

import array
import fcntl
import os
import resource
import select
import signal
import struct
import sys
import termios
import time
import unittest

import cases
from cases import PROMPT, report, run_tests

PROGRAM = None  # the command that starts timegaps


def on_terminal(text):
    """The bytes a terminal shows for text: output processing turns "\n" into "\r\n"."""
    return text.replace("\n", "\r\n").encode()


PAUSE = on_terminal(cases.PAUSE)
FEWER = on_terminal(cases.FEWER)
LFLAG = 3


class Run:
    """timegaps started with its controlling terminal on a new pseudo-terminal.

    The test keeps the terminal's slave side open, to read its mode and what is
    left in its input queue after the program has gone. With a shell, the
    program runs as a shell's foreground job would: in a process group of its
    own, whose parent (the session leader, standing in for the shell) is in
    the same session, so that a stop signal does stop it; the shell ends as
    the program did."""

    def __init__(self, stdin="terminal", stdout="terminal", mode=None, nonblocking=False,
                 shell=False, ignored=()):
        self.master, self.slave = os.openpty()
        if mode is not None:
            termios.tcsetattr(self.slave, termios.TCSANOW, mode)
        self.mode_before = termios.tcgetattr(self.slave)
        err_read, err_write = os.pipe()
        in_read = in_write = out_read = out_write = None
        if stdin == "pipe":
            in_read, in_write = os.pipe()
        if stdout == "pipe":
            out_read, out_write = os.pipe()
        pid_read, pid_write = os.pipe()
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.setsid()
                fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
                resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
                if shell:
                    job = os.fork()
                    if job != 0:
                        os.write(pid_write, str(job).encode())
                        self.be_the_shell(job)
                    os.setpgid(0, 0)
                    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
                    os.tcsetpgrp(self.slave, os.getpid())
                    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
                if stdin == "terminal":
                    os.dup2(self.slave, 0)
                elif stdin == "pipe":
                    os.dup2(in_read, 0)
                else:
                    os.dup2(os.open(os.devnull, os.O_RDONLY), 0)
                os.dup2(self.slave if out_write is None else out_write, 1)
                os.dup2(err_write, 2)
                if nonblocking:
                    # The flag is the open file's, shared with the test's side.
                    os.set_blocking(0, False)
                for sig in ignored:
                    signal.signal(sig, signal.SIG_IGN)
                os.closerange(3, 1024)
                os.execvp(PROGRAM[0], PROGRAM)
            finally:
                os._exit(127)
        os.close(pid_write)
        self.program_pid = int(os.read(pid_read, 32)) if shell else self.pid
        os.close(pid_read)
        os.close(err_write)
        self.stderr = err_read
        self.stdin_pipe = in_write
        self.stdout_pipe = out_read
        for fd in (in_read, out_write):
            if fd is not None:
                os.close(fd)
        self.output = b""
        self.status = None

    @staticmethod
    def be_the_shell(job):
        """Waits for the job to end, through its stops, then ends the same way."""
        while True:
            _, status = os.waitpid(job, os.WUNTRACED)
            if not os.WIFSTOPPED(status):
                break
        if os.WIFSIGNALED(status):
            signal.signal(os.WTERMSIG(status), signal.SIG_DFL)
            os.kill(os.getpid(), os.WTERMSIG(status))
        os._exit(os.waitstatus_to_exitcode(status))

    def wait_until_stopped(self, timeout=10):
        """Waits until the program is stopped: state T in its /proc stat line."""
        self.wait_for_state(b"T", "the program did not stop", timeout)

    def wait_until_blocked(self, timeout=10):
        """Waits until the program sleeps in a system call: state S."""
        self.wait_for_state(b"S", "the program did not block", timeout)

    def wait_for_state(self, state, failure, timeout):
        deadline = time.monotonic() + timeout
        while True:
            with open(f"/proc/{self.program_pid}/stat", "rb") as stat:
                if stat.read().rsplit(b")", 1)[1].split()[0] == state:
                    return
            if time.monotonic() > deadline:
                raise AssertionError(failure)
            time.sleep(0.005)

    def send(self, data):
        os.write(self.master, data)

    def read_until(self, expected, timeout=10):
        deadline = time.monotonic() + timeout
        while expected not in self.output:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"timed out waiting for {expected!r}; got {self.output!r}")
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                try:
                    self.output += os.read(self.master, 4096)
                except OSError:
                    break
        return self.output

    def drain(self):
        """Reads whatever output is still waiting on the terminal."""
        while self.master is not None and select.select([self.master], [], [], 0.05)[0]:
            try:
                piece = os.read(self.master, 4096)
            except OSError:
                return
            if not piece:
                return
            self.output += piece

    def wait_for_keystroke_mode(self, timeout=10):
        deadline = time.monotonic() + timeout
        while termios.tcgetattr(self.slave)[LFLAG] & termios.ICANON:
            if time.monotonic() > deadline:
                raise AssertionError("the program never switched to single keystrokes")
            time.sleep(0.005)

    def ended(self, timeout):
        """The wait status once the program has ended within timeout, else None."""
        deadline = time.monotonic() + timeout
        while True:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
                self.drain()
                return status
            if time.monotonic() > deadline:
                return None
            time.sleep(0.01)

    def write_calls(self):
        """How many write system calls the program has made so far."""
        with open(f"/proc/{self.program_pid}/io") as io:
            return int(next(line for line in io if line.startswith("syscw:")).split()[1])

    def unread_input(self):
        """How many bytes wait in the terminal's input. In line mode the count
        takes in only whole lines, so it is read with line mode off for a
        moment; the mode is put back as it was."""
        mode = termios.tcgetattr(self.slave)
        counting = [list(part) if isinstance(part, list) else part for part in mode]
        counting[LFLAG] &= ~termios.ICANON
        termios.tcsetattr(self.slave, termios.TCSANOW, counting)
        count = array.array("i", [0])
        try:
            fcntl.ioctl(self.slave, termios.FIONREAD, count)
        finally:
            termios.tcsetattr(self.slave, termios.TCSANOW, mode)
        return count[0]

    def stderr_bytes(self):
        chunks = []
        while True:
            piece = os.read(self.stderr, 4096)
            if not piece:
                return b"".join(chunks)
            chunks.append(piece)

    def close(self):
        if self.status is None:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        for fd in (self.master, self.slave, self.stderr, self.stdin_pipe, self.stdout_pipe):
            if fd is not None:
                os.close(fd)


class TerminalTest(unittest.TestCase):
    def start(self, **kwargs):
        run = Run(**kwargs)
        self.addCleanup(run.close)
        return run

    def reach_pause(self, run):
        """Ends the series at once and waits until the program waits for a key."""
        run.read_until(PROMPT.encode())
        run.send(b"99 99\r")
        run.read_until(PAUSE)
        run.wait_for_keystroke_mode()

    def assert_clean_end(self, run, status):
        self.assertIsNotNone(status, "the program did not end")
        self.assertTrue(os.WIFEXITED(status), f"wait status {status}")
        self.assertEqual(os.WEXITSTATUS(status), 0)
        self.assertEqual(run.unread_input(), 0, "bytes of the key were left unread")
        self.assertEqual(termios.tcgetattr(run.slave), run.mode_before)
        self.assertEqual(run.stderr_bytes(), b"")


class Pause(TerminalTest):
    def test_waits_for_a_key_and_echoes_nothing(self):
        run = self.start()
        self.reach_pause(run)
        self.assertIsNone(run.ended(0.3), "the pause did not wait")
        run.send(b"x")
        self.assert_clean_end(run, run.ended(10))
        self.assertTrue(run.output.endswith(FEWER + PAUSE), run.output)

    def test_does_not_wait_when_input_is_not_the_terminal(self):
        for stdin in ("pipe", "devnull"):
            with self.subTest(stdin):
                run = self.start(stdin=stdin)
                if run.stdin_pipe is not None:
                    os.write(run.stdin_pipe, b"99 99\n")
                self.assertIsNotNone(run.ended(10), "the pause waited")
                self.assertEqual(os.waitstatus_to_exitcode(run.status), 0)
                expected = FEWER if stdin == "pipe" else b"\r\n" + FEWER
                self.assertEqual(run.output, PROMPT.encode() + expected + PAUSE)
                self.assertEqual(termios.tcgetattr(run.slave), run.mode_before)

    # Each key as a terminal sends it, in one write.
    KEYS = [
        ("letter", b"x"),
        ("Enter", b"\r"),
        ("Ctrl+C", b"\x03"),
        ("Ctrl+Z", b"\x1a"),
        ("Ctrl+backslash", b"\x1c"),
        ("Ctrl+S", b"\x13"),
        ("Ctrl+D", b"\x04"),
        ("lone Esc", b"\x1b"),
        ("up arrow", b"\x1b[A"),
        ("F1 as ESC O", b"\x1bOP"),
        ("F5", b"\x1b[15~"),
        ("Ctrl+right arrow", b"\x1b[1;5C"),
        ("rxvt Ctrl+Shift+F1", b"\x1b[11@"),
        ("Linux console F1", b"\x1b[[A"),
        ("Alt+x", b"\x1bx"),
        ("Alt+up arrow, ESC first", b"\x1b\x1b[A"),
        ("Alt+e acute", "\x1bé".encode()),
        ("two-byte UTF-8", "é".encode()),
        ("two-byte UTF-8, highest lead byte", "\u07ff".encode()),
        ("three-byte UTF-8, lowest lead byte", "\u0800".encode()),
        ("three-byte UTF-8", "€".encode()),
        ("three-byte UTF-8, highest lead byte", "\uff01".encode()),
        ("four-byte UTF-8", "😀".encode()),
    ]

    def test_each_key_ends_the_wait_and_is_taken_whole(self):
        for name, key in self.KEYS:
            with self.subTest(name):
                run = self.start()
                self.reach_pause(run)
                shown = len(run.output)
                run.send(key)
                self.assert_clean_end(run, run.ended(10))
                self.assertEqual(run.output[shown:], b"", "the key was echoed")

    def test_key_typed_ahead_is_left_for_the_shell(self):
        # The wait takes one key: the next one, in the same write, stays on
        # the terminal for whatever reads it next. (After a lone Esc it would
        # make Alt with that key.)
        for name, key in self.KEYS:
            if key == b"\x1b":
                continue
            with self.subTest(name):
                run = self.start()
                self.reach_pause(run)
                run.send(key + b"y")
                status = run.ended(10)
                self.assertIsNotNone(status, "the program did not end")
                self.assertEqual(os.waitstatus_to_exitcode(status), 0)
                self.assertEqual(run.unread_input(), 1, "the key typed ahead was not left whole")

    def test_key_whose_bytes_come_apart_is_taken_whole(self):
        # As over a slow connection: the rest of a key comes a few
        # milliseconds after the program has read its first bytes; a signal
        # that interrupts the wait for them does not cut the key short.
        euro = "€".encode()
        for name, first, rest, interrupted in (("up arrow", b"\x1b", b"[A", False),
                                               ("F5", b"\x1b[1", b"5~", False),
                                               ("three-byte UTF-8", euro[:1], euro[1:], False),
                                               ("up arrow, a continue between", b"\x1b", b"[A",
                                                True)):
            with self.subTest(name):
                run = self.start()
                self.reach_pause(run)
                run.send(first)
                deadline = time.monotonic() + 10
                while run.unread_input() != 0 and time.monotonic() < deadline:
                    pass
                # Well within the 40 ms a key's bytes may take; the signal
                # comes once the program waits for them.
                time.sleep(0.003)
                if interrupted:
                    os.kill(run.pid, signal.SIGCONT)
                time.sleep(0.003)
                run.send(rest)
                self.assert_clean_end(run, run.ended(10))

    def test_output_to_a_pipe_is_flushed_before_the_wait(self):
        # As in `timegaps | tee log`: the report must reach the pipe before the
        # program sits waiting for a key.
        run = self.start(stdout="pipe")
        run.send(b"8 0 8 30 99 99\r")
        expected = (PROMPT * 3 + report(2, 30, 30) + "\nHit any key to continue...\n").encode()
        got = b""
        deadline = time.monotonic() + 10
        while len(got) < len(expected) and time.monotonic() < deadline:
            if select.select([run.stdout_pipe], [], [], 0.1)[0]:
                got += os.read(run.stdout_pipe, 4096)
        self.assertEqual(got, expected)
        run.wait_for_keystroke_mode()
        self.assertIsNone(run.ended(0.2), "the pause did not wait")
        run.send(b"k")
        self.assert_clean_end(run, run.ended(10))

    def test_window_size_change_does_not_end_the_wait(self):
        run = self.start()
        self.reach_pause(run)
        for rows in (30, 40, 50):
            fcntl.ioctl(run.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, 100, 0, 0))
            self.assertIsNone(run.ended(0.2), "a window-size change ended the wait")
        run.send(b"q")
        self.assert_clean_end(run, run.ended(10))


class Mode(TerminalTest):
    def test_unusual_starting_mode_is_put_back_exactly(self):
        master, slave = os.openpty()
        mode = termios.tcgetattr(slave)
        os.close(master)
        os.close(slave)
        mode[0] = (mode[0] | termios.IXANY) & ~termios.IXON
        mode[3] = mode[3] & ~(termios.ECHOE | termios.IEXTEN)
        mode[6] = list(mode[6])
        mode[6][termios.VERASE] = b"\x08"
        mode[6][termios.VINTR] = b"\x07"
        # Unused in line mode; without single keystrokes' own minimum of one
        # byte a read would return at once with none.
        mode[6][termios.VMIN] = b"\x00"
        mode[6][termios.VTIME] = b"\x00"
        run = self.start(mode=mode)
        self.reach_pause(run)
        self.assertIsNone(run.ended(0.3), "the pause did not wait")
        run.send(b"\x1b[B")
        self.assert_clean_end(run, run.ended(10))

    def test_ending_signal_during_the_wait_puts_the_mode_back(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT):
            with self.subTest(signal.Signals(sig).name):
                run = self.start()
                self.reach_pause(run)
                os.kill(run.pid, sig)
                status = run.ended(10)
                self.assertIsNotNone(status, "the signal did not end the program")
                self.assertTrue(os.WIFSIGNALED(status), f"wait status {status}")
                self.assertEqual(os.WTERMSIG(status), sig)
                self.assertEqual(termios.tcgetattr(run.slave), run.mode_before)


class JobControl(TerminalTest):
    def test_stopped_during_the_wait_and_continued(self):
        # While the program is stopped the shell puts its own line mode on the
        # terminal; once continued, one key still ends the wait, unechoed, and
        # a second stop in the same wait is handled as the first. SIGTSTP
        # (kill -TSTP) gives the program the chance to put the mode back itself;
        # SIGSTOP gives none. On a non-blocking terminal the continue interrupts
        # the program's wait for the terminal to be readable. A continue that
        # was ignored when the program started is still taken, as a shell's
        # "fg" must bring the keystrokes back whatever the program inherited.
        for sig, puts_mode_back, nonblocking, ignored in (
                (signal.SIGTSTP, True, False, ()),
                (signal.SIGSTOP, False, False, ()),
                (signal.SIGSTOP, False, True, ()),
                (signal.SIGSTOP, False, False, (signal.SIGCONT,))):
            name = signal.Signals(sig).name + (", non-blocking" if nonblocking else "")
            name += ", SIGCONT ignored at start" if ignored else ""
            with self.subTest(name):
                run = self.start(shell=True, nonblocking=nonblocking, ignored=ignored)
                self.reach_pause(run)
                for _ in range(2):
                    os.kill(run.program_pid, sig)
                    run.wait_until_stopped()
                    stopped_mode = termios.tcgetattr(run.slave)
                    self.assertEqual(stopped_mode == run.mode_before, puts_mode_back)
                    termios.tcsetattr(run.slave, termios.TCSANOW, run.mode_before)
                    os.kill(run.program_pid, signal.SIGCONT)
                    run.wait_for_keystroke_mode()
                shown = len(run.output)
                self.assertIsNone(run.ended(0.2), "the continued program did not wait")
                run.send(b"k")
                self.assert_clean_end(run, run.ended(10))
                self.assertEqual(run.output[shown:], b"", "the key was echoed")

    def test_stop_dropped_by_the_kernel_leaves_the_wait_as_it_was(self):
        # No shell controls the program's process group here, so the kernel
        # drops the stop that SIGTSTP asks for: the program goes on waiting in
        # its own mode.
        run = self.start()
        self.reach_pause(run)
        os.kill(run.pid, signal.SIGTSTP)
        self.assertIsNone(run.ended(0.3))
        self.assertFalse(termios.tcgetattr(run.slave)[LFLAG] & (termios.ICANON | termios.ECHO))
        run.send(b"k")
        self.assert_clean_end(run, run.ended(10))

    def test_signal_ignored_at_start_stays_ignored_during_the_wait(self):
        # As under nohup: such a signal during the wait neither ends the program
        # nor stops it, nor ends the wait.
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT,
                    signal.SIGTSTP):
            with self.subTest(signal.Signals(sig).name):
                run = self.start(shell=True, ignored=(sig,))
                self.reach_pause(run)
                os.kill(run.program_pid, sig)
                self.assertIsNone(run.ended(0.3), "the ignored signal ended the program")
                run.send(b"k")
                self.assert_clean_end(run, run.ended(10))


    def test_terminal_hung_up_during_the_wait_ends_the_program(self):
        # The terminal goes away (its window closed): the hangup ends the
        # program as its default would, and under nohup the wait ends on the
        # end of the terminal's input. Either way the program does not go on
        # running without a terminal, also when a continue interrupted the
        # wait before, or the terminal is non-blocking: what the last failed
        # call left in errno is not what the end of the terminal says.
        for name, ignored, interrupted, nonblocking in (
                ("SIGHUP", (), False, False),
                ("SIGHUP ignored at start", (signal.SIGHUP,), False, False),
                ("SIGHUP ignored, non-blocking, a continue first", (signal.SIGHUP,), True, True),
                ("SIGHUP ignored, non-blocking", (signal.SIGHUP,), False, True)):
            with self.subTest(name):
                run = self.start(ignored=ignored, nonblocking=nonblocking)
                self.reach_pause(run)
                if interrupted:
                    run.wait_until_blocked()
                    os.kill(run.pid, signal.SIGCONT)
                    self.assertIsNone(run.ended(0.2), "a continue ended the wait")
                os.close(run.master)
                run.master = None
                status = run.ended(10)
                self.assertIsNotNone(status, "the program went on without its terminal")
                if ignored:
                    self.assertTrue(os.WIFEXITED(status), f"wait status {status}")
                    self.assertEqual(os.WEXITSTATUS(status), 0)
                else:
                    self.assertTrue(os.WIFSIGNALED(status), f"wait status {status}")
                    self.assertEqual(os.WTERMSIG(status), signal.SIGHUP)
                self.assertEqual(run.stderr_bytes(), b"")


class EntryLoop(TerminalTest):
    def test_typed_session_on_a_non_blocking_terminal(self):
        # Nothing typed yet is not the end of the input, nor of the wait.
        run = self.start(nonblocking=True)
        run.read_until(PROMPT.encode())
        typed = ""
        for line in ("8 0", "8 30", "99 99"):
            time.sleep(0.1)
            run.send(line.encode() + b"\r")
            typed += PROMPT + line + "\n"
        run.read_until(PAUSE)
        run.wait_for_keystroke_mode()
        self.assertIsNone(run.ended(0.3), "the pause did not wait")
        self.assertEqual(run.output, on_terminal(typed + report(2, 30, 30)) + PAUSE)
        run.send(b"x")
        self.assert_clean_end(run, run.ended(10))

    def test_end_of_input_typed_after_half_a_line(self):
        # Ctrl+D after a half-typed line hands the line over; a second one, on
        # the empty line, ends the input, as for any program reading a terminal.
        run = self.start()
        run.read_until(PROMPT.encode())
        run.send(b"8 0 8 30\x04")
        run.read_until(b"8 0 8 30" + PROMPT.encode())
        self.assertIsNone(run.ended(0.2))
        self.assertNotIn(b"times were entered", run.output)
        run.send(b"\x04")
        run.read_until(PAUSE)
        self.assertEqual(run.output, on_terminal(PROMPT + "8 0 8 30" + PROMPT * 2 + "\n" +
                                                 report(2, 30, 30)) + PAUSE)

    def test_output_to_a_terminal_is_written_as_it_is_made(self):
        # With the input already there, only writing to the terminal at once
        # puts each prompt on the screen in a write of its own.
        run = self.start(stdin="pipe")
        os.write(run.stdin_pipe, b"8 0 8 30 ")
        run.read_until(PROMPT.encode() * 3)
        time.sleep(0.1)
        self.assertEqual(run.write_calls(), 3)
        os.close(run.stdin_pipe)
        run.stdin_pipe = None
        self.assertIsNotNone(run.ended(10))
        self.assertEqual(run.output, on_terminal(PROMPT * 3 + "\n" + report(2, 30, 30)) + PAUSE)

    def test_typed_line_is_echoed_by_the_terminal(self):
        run = self.start()
        run.read_until(PROMPT.encode())
        run.send(b"8 0 8 30 99 99\r")
        run.read_until(PAUSE)
        run.wait_for_keystroke_mode()
        expected = on_terminal(PROMPT + "8 0 8 30 99 99\n" + PROMPT * 2 + report(2, 30, 30)) + PAUSE
        self.assertEqual(run.output, expected)
        run.send(b" ")
        self.assert_clean_end(run, run.ended(10))

    def test_interrupt_key_during_entry_ends_the_program_without_a_report(self):
        run = self.start()
        run.read_until(PROMPT.encode())
        run.send(b"8 0\r")
        run.read_until(b"\r\n" + PROMPT.encode())
        run.send(b"\x03")
        status = run.ended(10)
        self.assertIsNotNone(status)
        self.assertTrue(os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGINT)
        self.assertNotIn(b"times were entered", run.output)
        self.assertNotIn(b"Hit any key", run.output)


if __name__ == "__main__":
    PROGRAM = cases.take_program(sys.argv)
    run_tests()
