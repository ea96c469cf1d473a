"""Measures timegaps on the benchmark's input and judges what every machine
measures alike: its instructions per pair, its writes and its peak memory.
It also times timegaps against its floor and against the awk program in
this folder on the same input, and prints those times for reading: a time
is not judged, as the ratio to the floor moves with the machine's cost of
a system call.

The targets, each said once, in the MOST_ constants below: output the same
as awk's; at most MOST_INSTRUCTIONS instructions per pair (callgrind: a
count that a busy machine does not move, so it tells whether a change
helped; a little above the measured figure, so that a change that costs
more fails); no more writes than the output needs (one for each "Time
ignored" message, which the user must see at once, one for each buffer's
worth of the rest, and the last), as the recorder counts them; and peak
memory at most MOST_MEMORY_KIB and flat (within MOST_MEMORY_GROWTH) from 1
to 4 million pairs. Exits 0 when they hold, 1 when one does not.

The programs are timed in turn, run after run, on one processor, so that
each run of timegaps is set against the floor's run beside it: the median
of those ratios is the figure, which a machine whose speed drifts, or whose
processors differ, moves far less than medians taken apart.

The floor is timegaps's system calls alone: the same reads of the input and
the same writes, of the same sizes, made from a buffer it already holds, as a
script says that the recorder made of timegaps's own code run on the same
input (record.cpp, floor.cpp). Its bytes are not timegaps's; it must write as
many. Its time for each of its calls is printed with the ratio: where system
calls are cheap, the floor is short and the same work of timegaps's own is a
larger part of the whole, so the ratio is higher there.

With --count, only what a busy machine does not move is measured and
judged: the instructions per pair (valgrind is then needed), the writes and
the peak memory; nothing is timed, and no floor or awk is run. CI runs it
so.

The recorder and the floor, bench_record and bench_floor, are taken from
the folder that holds timegaps.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RUNS = 21
SIZES = (1_000_000, 4_000_000)
MOST_INSTRUCTIONS = 17.45  # 17.43 measured when set: a change costing 0.02 a pair more fails
OUTPUT_BUFFER = 16 * 1024  # the size of timegaps's output buffer (src/stream.h)
MOST_MEMORY_KIB = 4096
MOST_MEMORY_GROWTH = 0.10  # from the first size to the second
MEMORY_RUNS = 9


def generate(directory, pairs):
    path = os.path.join(directory, f"pairs-{pairs}.txt")
    if not os.path.exists(path):
        with open(path, "wb") as out:
            subprocess.run([sys.executable, os.path.join(HERE, "generate.py"), str(pairs)],
                           stdout=out, check=True)
    return path


def output_of(command, path):
    with open(path, "rb") as given:
        return subprocess.run(command, stdin=given, capture_output=True, check=True).stdout


def record(recorder, path):
    script = path + ".script"
    with open(path, "rb") as given, open(script, "wb") as out:
        subprocess.run(recorder, stdin=given, stdout=out, check=True)
    return script


def wall_seconds(command, path):
    with open(path, "rb") as given, open(os.devnull, "wb") as null:
        start = time.perf_counter()
        subprocess.run(command, stdin=given, stdout=null, check=True)
        return time.perf_counter() - start


def peak_kib(command, path):
    """Peak resident memory, as GNU time reports it for the program alone: the
    median of MEMORY_RUNS runs, as one run's figure moves by up to 8 % from
    the next one's on the same input, near the growth target's 10 %."""
    peaks = []
    for _ in range(MEMORY_RUNS):
        with open(path, "rb") as given, open(os.devnull, "wb") as null:
            report = subprocess.run(["/usr/bin/time", "-f", "%M", *command], stdin=given,
                                    stdout=null, stderr=subprocess.PIPE, check=True)
        peaks.append(int(report.stderr.split()[-1]))
    return statistics.median(peaks)


def instructions(command, path):
    """All the instructions the program runs, as callgrind counts them, or
    None without valgrind. The program is given an empty environment: the
    start-up's work grows with the environment's size (some 20,000
    instructions for a shell's), which would move the count from one
    caller to the next."""
    valgrind = shutil.which("valgrind")
    if valgrind is None:
        return None
    with open(path, "rb") as given, open(os.devnull, "wb") as null:
        report = subprocess.run([valgrind, "--tool=callgrind", "--callgrind-out-file=/dev/null",
                                 *command], stdin=given, stdout=null, stderr=subprocess.PIPE,
                                check=True, text=True, env={}).stderr
    return int(re.search(r"Collected : (\d+)", report).group(1))


def steps(script):
    """How many reads and writes the floor's script holds."""
    with open(script, "rb") as given:
        words = memoryview(given.read()).cast("I")
    reads = sum(1 for word in words if word == 0)
    return reads, len(words) - reads


def most_writes(output):
    """The writes that output needs: one for each "Time ignored" message,
    one for each buffer's worth of the rest, and the last."""
    messages = output.count(b"** Time ignored - ")
    return messages + len(output) // OUTPUT_BUFFER + 1


def counted_figures(timegaps, recorder, inputs):
    """Prints the figures that do not move with a busy machine, the
    instructions per pair (not counted without valgrind), the writes and
    the peak memory at each size, and says whether they meet their
    targets."""
    million = inputs[SIZES[0]]
    counted = instructions(timegaps, million)
    _, writes = steps(record(recorder, million))
    needed = most_writes(output_of(timegaps, million))
    memory = {pairs: peak_kib(timegaps, path) for pairs, path in inputs.items()}
    if counted is None:
        print("instructions per pair: not counted (no valgrind)")
    else:
        print(f"instructions per pair: {counted / SIZES[0]:.2f}, {counted:,} in all "
              f"(target: at most {MOST_INSTRUCTIONS})")
    print(f"writes: {writes:,} (target: at most {needed:,}, one for each message, each "
          f"{OUTPUT_BUFFER // 1024} KiB of the rest and the last)")
    for pairs, kib in memory.items():
        print(f"peak memory of timegaps at {pairs:,} pairs: {kib / 1024:.2f} MiB")
    growth = memory[SIZES[1]] / memory[SIZES[0]] - 1
    print(f"  growth from {SIZES[0]:,} to {SIZES[1]:,} pairs: {growth * 100:+.1f} % "
          f"(targets: at most {MOST_MEMORY_KIB // 1024} MiB, within "
          f"{MOST_MEMORY_GROWTH * 100:.0f} %)")
    return (max(memory.values()) <= MOST_MEMORY_KIB and abs(growth) <= MOST_MEMORY_GROWTH
            and writes <= needed
            and (counted is None or counted <= MOST_INSTRUCTIONS * SIZES[0]))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--count", action="store_true",
                        help="only the instructions and the memory, nothing timed")
    parser.add_argument("timegaps", help="the program")
    parser.add_argument("work", nargs="?", default=os.path.join(HERE, "..", "build", "bench"),
                        help="where the inputs are kept")
    arguments = parser.parse_args()
    count_only = arguments.count
    timegaps = [os.path.abspath(arguments.timegaps)]
    programs = os.path.dirname(timegaps[0])
    directory = arguments.work
    os.makedirs(directory, exist_ok=True)
    if not os.access("/usr/bin/time", os.X_OK):
        sys.exit("bench: needs GNU time (apt-get install time) for peak memory")
    if count_only and shutil.which("valgrind") is None:
        sys.exit("bench: --count needs valgrind (apt-get install valgrind)")

    inputs = {pairs: generate(directory, pairs) for pairs in SIZES}
    recorder = [os.path.join(programs, "bench_record")]
    if count_only:
        met = counted_figures(timegaps, recorder, inputs)
        print("targets met" if met else "TARGETS MISSED")
        return 0 if met else 1

    awk_path = shutil.which("awk")
    awk = [awk_path, "-f", os.path.join(HERE, "timegaps.awk")]
    awk_name = os.path.basename(os.path.realpath(awk_path))
    million = inputs[SIZES[0]]
    floor = [os.path.join(programs, "bench_floor"), record(recorder, million)]
    expected = output_of(timegaps, million)
    if output_of(awk, million) != expected:
        sys.exit("bench: timegaps and awk disagree on the input; nothing timed")
    if len(output_of(floor, million)) != len(expected):
        sys.exit("bench: the floor does not write as many bytes as timegaps; nothing timed")
    reads, writes = steps(floor[1])

    commands = {"timegaps": timegaps, "floor": floor, awk_name: awk}
    times = {name: [] for name in commands}
    # The programs started from here run on this one processor too.
    os.sched_setaffinity(0, {max(os.sched_getaffinity(0))})
    for _ in range(RUNS):
        for name, command in commands.items():
            times[name].append(wall_seconds(command, million))
    median = {name: statistics.median(runs) for name, runs in times.items()}
    to_floor = statistics.median(ours / floor_run
                                 for ours, floor_run in zip(times["timegaps"], times["floor"]))
    to_awk = median[awk_name] / median["timegaps"]

    print(f"input: {SIZES[0]:,} pairs ({os.path.getsize(million):,} bytes); output the same as "
          f"{awk_name}'s, in {writes:,} writes after {reads:,} reads, as the floor's")
    print(f"median wall time of {RUNS} alternating runs on one processor, output to /dev/null "
          f"(for reading, not judged):")
    for name, seconds in median.items():
        print(f"  {name:<9} {seconds * 1000:8.1f} ms")
    per_call = median["floor"] / (reads + writes)
    print(f"  timegaps / floor {to_floor:6.2f}    (median of the runs' ratios; the floor takes "
          f"{per_call * 1e6:.2f} us for each of its {reads + writes:,} system calls)")
    print(f"  timegaps - floor {(median['timegaps'] - median['floor']) * 1e9 / SIZES[0]:6.1f} ns "
          f"a pair: timegaps's own work")
    print(f"  {awk_name} / timegaps {to_awk:6.1f} x  (for reference; "
          f"{awk_name} / floor: {median[awk_name] / median['floor']:.1f} x)")
    met = counted_figures(timegaps, recorder, inputs)
    print("targets met" if met else "TARGETS MISSED")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
