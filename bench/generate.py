"""Writes N pairs for the benchmark to standard output: a day of times climbing
in small gaps, with a few per cent out of range or earlier than the one before,
some lines holding several pairs, and 99 99 at the end.

usage: generate.py N [SEED]
"""

import random
import sys


def main():
    count = int(sys.argv[1])
    rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 1)
    climb = 1439 / count  # the chance that a time is a minute later than the last
    now = 0
    out = []
    line = []
    for _ in range(count):
        roll = rng.random()
        if roll < 0.02:
            pair = (rng.randint(24, 99), rng.randint(0, 59)) if roll < 0.01 else \
                   (rng.randint(0, 23), rng.randint(60, 98))
        elif roll < 0.04 and now > 0:
            earlier = max(0, now - rng.randint(1, 30))
            pair = (earlier // 60, earlier % 60)
        else:
            if rng.random() < climb and now < 1439:
                now += 1
            pair = (now // 60, now % 60)
        line.append(f"{pair[0]} {pair[1]}")
        if rng.random() < 0.8:
            out.append(" ".join(line))
            line = []
    if line:
        out.append(" ".join(line))
    out.append("99 99")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
