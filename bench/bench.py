"""Times timegaps against the awk program in this folder on the same input,
and measures timegaps's peak memory.

usage: bench.py PATH_TO_TIMEGAPS [WORK_DIR]
"""

import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RUNS = 7
SIZES = (1_000_000, 4_000_000)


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


def wall_seconds(command, path):
    with open(path, "rb") as given, open(os.devnull, "wb") as null:
        start = time.perf_counter()
        subprocess.run(command, stdin=given, stdout=null, check=True)
        return time.perf_counter() - start


def peak_kib(command, path):
    """Peak resident memory, as GNU time reports it for the program alone."""
    with open(path, "rb") as given, open(os.devnull, "wb") as null:
        report = subprocess.run(["/usr/bin/time", "-f", "%M", *command], stdin=given,
                                stdout=null, stderr=subprocess.PIPE, check=True)
    return int(report.stderr.split()[-1])


def main():
    timegaps = [os.path.abspath(sys.argv[1])]
    directory = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "..", "build", "bench")
    os.makedirs(directory, exist_ok=True)
    awk_path = shutil.which("awk")
    awk = [awk_path, "-f", os.path.join(HERE, "timegaps.awk")]
    awk_name = os.path.basename(os.path.realpath(awk_path))
    if not os.access("/usr/bin/time", os.X_OK):
        sys.exit("bench: needs GNU time (apt-get install time) for peak memory")

    inputs = {pairs: generate(directory, pairs) for pairs in SIZES}
    million = inputs[SIZES[0]]
    if output_of(timegaps, million) != output_of(awk, million):
        sys.exit("bench: timegaps and awk disagree on the input; nothing timed")

    times = {"timegaps": [], awk_name: []}
    for _ in range(RUNS):
        times["timegaps"].append(wall_seconds(timegaps, million))
        times[awk_name].append(wall_seconds(awk, million))
    ours = statistics.median(times["timegaps"])
    theirs = statistics.median(times[awk_name])
    memory = {pairs: peak_kib(timegaps, path) for pairs, path in inputs.items()}

    print(f"input: {SIZES[0]:,} pairs ({os.path.getsize(million):,} bytes), outputs identical")
    print(f"median wall time of {RUNS} alternating runs, output to /dev/null:")
    print(f"  timegaps  {ours * 1000:8.1f} ms")
    print(f"  {awk_name:<9} {theirs * 1000:8.1f} ms")
    print(f"  ratio     {theirs / ours:8.1f} x  (target: at least 5 x)")
    for pairs, kib in memory.items():
        print(f"peak memory of timegaps at {pairs:,} pairs: {kib / 1024:.2f} MiB")
    growth = memory[SIZES[1]] / memory[SIZES[0]] - 1
    print(f"  growth from {SIZES[0]:,} to {SIZES[1]:,} pairs: {growth * 100:+.1f} % "
          "(targets: at most 4 MiB, within 10 %)")
    met = theirs / ours >= 5 and max(memory.values()) <= 4096 and abs(growth) <= 0.10
    print("targets met" if met else "TARGETS MISSED")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
