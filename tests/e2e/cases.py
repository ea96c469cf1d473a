"""The end-to-end table: standard input for timegaps and the exact bytes it must write.

Expected output is written with "\n" line ends; a platform whose line end is
CR LF compares against the same text with each "\n" turned into "\r\n".
take_program() reads, for each script, the command that starts timegaps.
"""

import os
import shlex
import unittest


def take_program(argv):
    """The command that starts timegaps, taken off the front of argv's arguments:
    [--runner=COMMAND] PATH_TO_TIMEGAPS. A runner, such as an emulator, starts
    the program: COMMAND PATH_TO_TIMEGAPS, where COMMAND is split into words
    as a shell would split it (an emulator and its options)."""
    runner = []
    if len(argv) > 1 and argv[1].startswith("--runner="):
        runner = shlex.split(argv.pop(1)[len("--runner="):])
    return runner + [os.path.abspath(argv.pop(1))]


class _Result(unittest.TextTestResult):
    """Names each sub-test that passed too, so that a log shows every case."""

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        if err is None and self.showAll:
            self._write_status(subtest, "ok")


class _Runner(unittest.TextTestRunner):
    resultclass = _Result


def run_tests():
    """unittest's main. With TIMEGAPS_FAILFAST set in the environment (as the
    mutation run sets it), the first failure ends the run: a fault that makes
    every case wait out its time limit is then seen once, not once a case."""
    unittest.main(testRunner=_Runner, verbosity=2,
                  failfast=bool(os.environ.get("TIMEGAPS_FAILFAST")))


PROMPT = "Enter time in hours and minutes (99 99 to stop): "
RANGE = "** Time ignored - hours and/or minutes invalid.\n"
ORDER = "** Time ignored - not >= previous time **\n"
WHOLE = "** Time ignored - hours and minutes must be whole numbers.\n"
FEWER = "Fewer than 2 times were entered - no gaps to analayze.\n"
READ_ERROR = "** Standard input could not be read.\n"
NO_MEMORY = "** Not enough memory to run.\n"
PAUSE = "\nHit any key to continue...\n"


def report(count, longest, average):
    return (f"{count} times were entered.\n"
            f"The longest gap is {longest} minutes long.\n"
            f"The average gap length is {average} minutes.\n")


def pairs(times):
    return "".join(f"{h} {m}\n" for h, m in times)


# 33 times spanning 321 minutes: 31 gaps of 10 and one of 11.
_SPAN_321 = [(m // 60, m % 60) for m in [0] + [10 * i + (1 if i == 32 else 0) for i in range(1, 33)]]

# (name, standard input, standard output)
CASES = [
    ("stop pair at once", "99 99\n", PROMPT + FEWER),
    ("one time only", "8 0\n99 99\n", PROMPT * 2 + FEWER),
    ("range edges", "99 5\n24 0\n0 60\n-1 30\n0 0\n23 59\n99 99\n",
     (PROMPT + RANGE) * 4 + PROMPT * 3 + report(2, 1439, 1439)),
    ("equal times", "8 0\n8 0\n99 99\n", PROMPT * 3 + report(2, 0, 0)),
    ("mixed example", "8 0\n8 20\n7 50\n9 0\n25 0\n99 99\n",
     PROMPT * 3 + ORDER + PROMPT * 2 + RANGE + PROMPT + report(3, 40, 30)),
    ("ignored time is not compared", "8 0\n9 0\n8 30\n8 45\n99 99\n",
     PROMPT * 3 + ORDER + PROMPT + ORDER + PROMPT + report(2, 60, 60)),
    ("several pairs on one line", "8 0 8 30 99 99\n", PROMPT * 3 + report(2, 30, 30)),
    ("pair split over lines", "8\n0\n8\n30\n99\n99\n", PROMPT * 3 + report(2, 30, 30)),
    ("invalid pairs before the first valid one", "25 0\n10 0\n9 0\n99 99\n",
     PROMPT + RANGE + PROMPT * 2 + ORDER + PROMPT + FEWER),
    ("average rounds to even", pairs(_SPAN_321) + "99 99\n",
     PROMPT * 34 + report(33, 11, "10.0312")),
    ("average of a third", "0 0\n0 10\n0 20\n0 35\n99 99\n",
     PROMPT * 5 + report(4, 15, "11.6667")),
    ("average in exponent notation", "0 0\n" * 100001 + "0 1\n99 99\n",
     PROMPT * 100003 + report(100002, 1, "9.9999e-06")),
    ("hex and octal times, hex stop pair", "0x8 0x1E\n010 030\n0x9 0\n0x63 0x63\n",
     PROMPT * 2 + ORDER + PROMPT * 2 + report(2, 30, 30)),
    ("octal stop pair", "010 030\n0143 0143\n", PROMPT * 2 + FEWER),
    ("08 reads as 0 then 8", "08 1 0\n99 99\n", PROMPT * 3 + report(2, 52, 52)),
    ("99 with another number is invalid", "99 0\n0 99\n99 99\n",
     (PROMPT + RANGE) * 2 + PROMPT + FEWER),
    # Input that is not a whole number: the token and the pair in progress are dropped.
    ("colon drops the whole pair", "9:30\n99 99\n", PROMPT + WHOLE + PROMPT + FEWER),
    ("letters between pairs", "8 0\nabc\n8 30\n99 99\n",
     PROMPT * 2 + WHOLE + PROMPT * 2 + report(2, 30, 30)),
    ("lone sign and bare 0x", "- 5 6\n0x 7 8\n99 99\n",
     PROMPT + WHOLE + PROMPT + PROMPT + WHOLE + PROMPT + PROMPT + report(2, 122, 122)),
    ("NUL byte", "\0 8 0\n99 99\n", PROMPT + WHOLE + PROMPT * 2 + FEWER),
    # The end of the input ends the series as the stop pair would, on a new line.
    ("end of input without stop pair", "8 0\n8 30\n", PROMPT * 3 + "\n" + report(2, 30, 30)),
    ("end of input in the middle of a pair", "8 0\n8", PROMPT * 2 + "\n" + FEWER),
    ("empty input", "", PROMPT + "\n" + FEWER),
    ("end of input after junk", "8 0\n9 0\nx", PROMPT * 3 + WHOLE + PROMPT + "\n" +
     report(2, 60, 60)),
    # Numbers beyond 32 bits never wrap around.
    ("2^32 + 8 is not 8", "4294967304 0\n99 99\n", PROMPT + RANGE + PROMPT + FEWER),
    ("huge 99 is not the stop pair", "99999999999999999999 99\n99 99\n",
     PROMPT + RANGE + PROMPT + FEWER),
]
