"""Runs timegaps.exe under Wine on a real console: Wine started
inside a pseudo-terminal (a tmux pane) gives its programs a console on that
terminal, so typed lines go through the console's line input and the pause
reads its key events. console_probe.exe reads the console's input mode, runs
timegaps.exe on the same console, and once it has ended prints both modes and
its exit code.

Not tried here, because Wine's terminal console differs from Windows: a typed
Ctrl+C (always a signal there, so the probe puts it in as a key press), Home
and End (virtual key 0), Ctrl+Z then Enter.

usage: wine_console.py [--arch=ARCH] [--built] SOURCE_DIR BUILD_DIR
(the options as for windows.py)
Exits with 77, which CTest reports as skipped, when the tools are missing.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import termios
import time
import unittest

import windows
from cases import ORDER, PAUSE, PROMPT, RANGE, report, run_tests

PROBE_LINE = re.compile(r"probe: mode before 0x([0-9a-f]+), mode after 0x([0-9a-f]+), "
                        r"exit code (\d+), events left (\d+)")
# ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT
COOKED = 0x1 | 0x2 | 0x4
# Every wait of this test is this many times longer with TIMEGAPS_TIME_SCALE
# set, for a machine that runs Wine slower (an emulated PC).
SCALE = float(os.environ.get("TIMEGAPS_TIME_SCALE", "1"))
TIMEOUT = 30 * SCALE


def windows_path(path):
    """The path Wine's programs see for a Unix path: drive Z: is the root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Console:
    """One run of the probe, and timegaps.exe under it, in a tmux pane of its own."""

    runs = 0

    def __init__(self, probe, program, env, keys=(), input_from=None, mode=None):
        """keys: key presses the probe puts into the console's input once the
        program has switched it to a mode of its own without line input, as
        VK:STATE:CHAR in hex.
        input_from: a file for the program's standard input, which is then run
        on its own, without the probe, as the pane's process. mode: the
        console's input mode the probe starts the program with."""
        Console.runs += 1
        self.socket = f"timegaps-console-{os.getpid()}-{Console.runs}"
        wine = ["env", f"WINEPREFIX={env['WINEPREFIX']}", "WINEDEBUG=-all", windows.WINE]
        if input_from is None:
            start_mode = [] if mode is None else [f"--mode={mode:x}"]
            command = shlex.join([*wine, probe, *start_mode, windows_path(program), *keys])
        else:
            command = f"exec {shlex.join([*wine, program])} < {shlex.quote(input_from)}"
        # The pane stays after the probe has ended, so that its last line can be read.
        self.tmux("-f", "/dev/null", "start-server", ";", "set-option", "-g", "remain-on-exit",
                  "on", ";", "new-session", "-d", "-x", "200", "-y", "50", command)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, *args], check=True, capture_output=True,
                              timeout=TIMEOUT).stdout.decode("latin-1")

    def screen(self):
        """What the terminal shows, wrapped lines joined, trailing blank lines dropped."""
        return self.tmux("capture-pane", "-p", "-J", "-S", "-").rstrip("\n")

    def wait_for(self, text, count=1):
        """The screen once it shows text count times."""
        deadline = time.monotonic() + TIMEOUT
        while True:
            ended = self.ended()
            shown = self.screen()
            if shown.count(text) >= count:
                return shown
            if ended or time.monotonic() > deadline:
                raise AssertionError(f"{text!r} did not come; the screen shows:\n{shown}")
            time.sleep(0.05)

    def wait_for_end(self):
        """The probe's last line, once it has ended."""
        deadline = time.monotonic() + TIMEOUT
        while not self.ended():
            if time.monotonic() > deadline:
                raise AssertionError("the program did not end; the screen shows:\n" +
                                     self.screen())
            time.sleep(0.05)
        shown = self.screen()
        found = PROBE_LINE.search(shown)
        if found is None:
            raise AssertionError("the probe failed; the screen shows:\n" + shown)
        return found

    def wait_for_raw_terminal(self):
        """Waits until Wine's console has taken the pane's terminal out of line
        mode. Keys that come before would go through the terminal's own line
        editing first, and Enter would reach the console as Ctrl+J: a run on a
        loaded machine once showed just that, the typed line twice and "^J",
        with the prompt already out."""
        tty = os.open(self.tmux("display-message", "-p", "#{pane_tty}").strip(),
                      os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            deadline = time.monotonic() + TIMEOUT
            while termios.tcgetattr(tty)[3] & termios.ICANON:
                if self.ended() or time.monotonic() > deadline:
                    raise AssertionError("the console never took the terminal out of line "
                                         "mode; the screen shows:\n" + self.screen())
                time.sleep(0.05)
        finally:
            os.close(tty)

    def pid(self):
        return int(self.tmux("display-message", "-p", "#{pane_pid}"))

    def keys(self, *keys):
        self.tmux("send-keys", *keys)

    def ended(self):
        """Whether the probe has ended."""
        return self.tmux("display-message", "-p", "#{pane_dead}").strip() == "1"

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True,
                       timeout=TIMEOUT)


class WineConsole(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.program = windows.build(windows.ARCH)
        cls.probe = os.path.join(os.path.dirname(cls.program), "console_probe.exe")
        cls.env = windows.start_wine(os.path.join(windows.BUILD, "wine-prefix"), cls.program)

    @classmethod
    def tearDownClass(cls):
        windows.stop_wine(cls.env)

    def start(self, keys=(), mode=None):
        console = Console(self.probe, self.program, self.env, keys, mode=mode)
        self.addCleanup(console.close)
        console.wait_for(PROMPT.rstrip())
        console.wait_for_raw_terminal()
        return console

    def type_line(self, console, line):
        """Types line at the prompt and, once the console has echoed it,
        Enter. Keys typed while Wine's console is still setting up its
        terminal can be lost (seen once, in a fresh clone's first run: the
        screen kept the bare prompt), so a line not echoed within a few
        seconds is typed once more."""
        for _ in range(2):
            console.keys(line)
            deadline = time.monotonic() + 5 * SCALE
            while True:
                shown = console.screen()
                if shown.endswith(PROMPT + line):
                    console.keys("Enter")
                    return
                if time.monotonic() > deadline:
                    break
                time.sleep(0.05)
            if not shown.endswith(PROMPT.rstrip()):
                break  # part of the line came: typing it again would add to it
        raise AssertionError(f"{line!r} was not echoed; the screen shows:\n{shown}")

    def reach_pause(self, console, line="99 99"):
        self.type_line(console, line)
        console.wait_for(PAUSE.strip())

    def assert_waiting(self, console):
        # Nothing to wait for here but time: the probe's line must not come.
        time.sleep(0.5 * SCALE)
        self.assertFalse(console.ended(), "the pause did not wait:\n" + console.screen())

    def assert_clean_end(self, console, events_left=None):
        """events_left: how many input events the wait must leave unread, when
        only key presses were put in (a typed key also leaves its release)."""
        before, after, exit_code, left = console.wait_for_end().groups()
        self.assertEqual(int(before, 16) & COOKED, COOKED, "the console was not in line mode")
        self.assertEqual(after, before, "the console's input mode was not put back")
        self.assertEqual(int(exit_code), 0)
        if events_left is not None:
            self.assertEqual(int(left), events_left, "key presses left in the console's input")

    def test_typed_session(self):
        console = self.start()
        lines = ["8 0", "8 20", "7 50", "9 0", "25 0"]
        for typed, line in enumerate(lines, start=1):
            self.type_line(console, line)
            console.wait_for(PROMPT.rstrip(), count=typed + 1)
        self.reach_pause(console)
        echoed = [PROMPT + line + "\n" for line in lines + ["99 99"]]
        expected = (echoed[0] + echoed[1] + echoed[2] + ORDER + echoed[3] + echoed[4] + RANGE +
                    echoed[5] + report(3, 40, 30) + PAUSE)
        self.assertEqual(console.screen(), expected.rstrip("\n"))
        self.assert_waiting(console)
        console.keys("x")
        self.assert_clean_end(console)

    def test_window_size_change_does_not_end_the_wait(self):
        console = self.start()
        self.reach_pause(console)
        for columns, rows in ((150, 40), (180, 45)):
            console.tmux("resize-window", "-x", str(columns), "-y", str(rows))
            self.assert_waiting(console)
        console.keys("q")
        self.assert_clean_end(console)

    def test_each_key_ends_the_wait(self):
        keys = [
            ("letter", "x"),
            ("Enter", "Enter"),
            ("Esc", "Escape"),
            ("Space", "Space"),
            ("up arrow", "Up"),
            ("F1", "F1"),
            ("F12", "F12"),
            ("Page Up", "PPage"),
            ("Delete", "DC"),
            ("Ctrl+letter", "C-a"),
            ("Alt+letter", "M-x"),
        ]
        for name, key in keys:
            with self.subTest(name):
                console = self.start()
                self.reach_pause(console)
                console.keys(key)
                self.assert_clean_end(console)

    def test_key_presses_without_a_code_do_not_end_the_wait(self):
        # Put into the console's input at the pause, each before an x: if the
        # first does not end the wait, the x does, and no event is left. Ctrl
        # with a digit has no code, nor has Alt with a keypad digit while Num
        # Lock is on (the console types a character by its number instead).
        left_ctrl, right_ctrl, left_alt, right_alt, num_lock = 0x8, 0x4, 0x2, 0x1, 0x20
        x = "58:0:78"
        for name, vk, state, char, ends in (
                ("Ctrl+1", 0x31, left_ctrl, 0, False),
                ("right Ctrl+1", 0x31, right_ctrl, 0, False),
                ("Alt+keypad 1, Num Lock on", 0x61, left_alt | num_lock, 0, False),
                ("right Alt+keypad 1, Num Lock on", 0x61, right_alt | num_lock, 0, False),
                ("keypad 1, Num Lock on", 0x61, num_lock, 0x31, True),
                ("Alt+keypad 1, Num Lock off", 0x61, left_alt, 0, True),
        ):
            with self.subTest(name):
                console = self.start(keys=(f"{vk:x}:{state:x}:{char:x}", x))
                self.reach_pause(console)
                self.assert_clean_end(console, events_left=1 if ends else 0)
        # Nor does an event that is no key, though its bytes, read as a key's,
        # would make one: the wheel's turn (120 in the high word of the button
        # state) lies where a key's virtual-key code does, and 120 is F9.
        with self.subTest("mouse wheel"):
            mouse_wheeled = 0x4
            console = self.start(keys=(f"mouse:{120 << 16:x}:{mouse_wheeled:x}", x))
            self.reach_pause(console)
            self.assert_clean_end(console, events_left=0)

    def test_rest_of_the_line_after_the_stop_pair_does_not_end_the_wait(self):
        # "10 0" stays in the runtime's buffer and the release of Enter in the
        # console's: neither is a key press.
        console = self.start()
        self.reach_pause(console, "8 0 9 0 99 99 10 0")
        self.assertIn(report(2, 60, 60).rstrip("\n"), console.screen())
        self.assert_waiting(console)
        console.keys("z")
        self.assert_clean_end(console)

    def test_console_out_of_line_mode_at_start_still_waits(self):
        # Started with line input, echo and processed input already off, the
        # program still waits for a key at the pause, and leaves the mode as it
        # was. The pair goes in unechoed, ended by a space.
        console = self.start(mode=0)
        console.keys("-l", "99 99 ")
        console.wait_for(PAUSE.strip())
        self.assert_waiting(console)
        console.keys("x")
        before, after, exit_code, _ = console.wait_for_end().groups()
        self.assertEqual((int(before, 16), int(after, 16), int(exit_code)), (0, 0, 0))

    def test_ctrl_c_ends_the_wait_with_only_processed_input_on_at_start(self):
        # Processed input alone makes Ctrl+C a signal that ends the program:
        # the pause takes it off too, so that Ctrl+C is a key like any other,
        # and puts it back. The probe puts Ctrl+C in only once the program
        # has switched the console's mode.
        processed_input, left_ctrl = 0x1, 0x8
        console = self.start(keys=(f"43:{left_ctrl:x}:3",), mode=processed_input)
        console.keys("-l", "99 99 ")
        console.wait_for(PAUSE.strip())
        before, after, exit_code, left = console.wait_for_end().groups()
        self.assertEqual((int(before, 16), int(after, 16)), (processed_input, processed_input))
        self.assertEqual((int(exit_code), int(left)), (0, 0))

    def test_output_to_the_console_is_written_as_it_is_made_with_input_a_pipe(self):
        # Output to the console goes out with every write, also when standard
        # input is a pipe (whose reads alone would flush it only once for each
        # 64 KiB read). Counted in the process's write calls: 2,000 more pairs
        # make 2,000 more prompts, so at least that many more writes.
        fifo = os.path.join(tempfile.mkdtemp(), "input")
        self.addCleanup(shutil.rmtree, os.path.dirname(fifo))
        os.mkfifo(fifo)
        console = Console(self.probe, self.program, self.env, input_from=fifo)
        self.addCleanup(console.close)
        with open(fifo, "wb", buffering=0) as pipe:
            pid = console.pid()

            def writes_after(given):
                pipe.write(given)
                # Until the writes have stopped coming for a while.
                counted, last = windows.write_calls(pid), None
                while counted != last:
                    time.sleep(1)
                    counted, last = windows.write_calls(pid), counted
                return counted

            pairs = b"8 0\n" * 2000
            writes_after(pairs)
            before = writes_after(pairs)
            self.assertGreaterEqual(writes_after(pairs) - before, 2000)
            pipe.write(b"99 99\n")
        # The whole report, and the pause's prompt, which does not wait with
        # standard input no console.
        console.wait_for((report(6000, 0, 0) + PAUSE).rstrip("\n"))


if __name__ == "__main__":
    windows.take_options(sys.argv)
    absent = windows.missing_tools() + ([] if shutil.which("tmux") else ["tmux"])
    if absent:
        print("SKIPPED: the Windows console test needs " + ", ".join(absent) +
              " (apt-get install g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64 tmux)")
        sys.exit(windows.SKIP)
    run_tests()
