"""The cost of ``import tsb``: python3 -c 'import tsb' against python3 -c pass,
each a process of its own, the two alternating so that a passing disturbance
hits both alike. Prints the medians and 90th percentiles, the median
difference and whether it is within 15 ms. Exits 3 with a note when the
module cannot be imported.

Usage: python3 python_import.py RUNS
"""

import statistics
import subprocess
import sys
import time

GOAL_SECONDS = 0.015


def timed(code):
    start = time.perf_counter()
    subprocess.run([sys.executable, "-c", code], check=True)
    return time.perf_counter() - start


def p90(samples):
    ordered = sorted(samples)
    return ordered[(len(ordered) * 9 + 9) // 10 - 1]  # nearest rank


def main():
    runs = int(sys.argv[1])
    if subprocess.run([sys.executable, "-c", "import tsb"]).returncode != 0:
        print("import tsb: skipped (the module tsb cannot be imported)")
        return 3
    bare, module = [], []
    for i in range(runs):
        pair = [("pass", bare), ("import tsb", module)]
        for code, samples in (pair if i % 2 == 0 else pair[::-1]):
            samples.append(timed(code))
    difference = statistics.median(module) - statistics.median(bare)
    for label, samples in (("python3 -c pass", bare), ("python3 -c 'import tsb'", module)):
        print(f"{label:34} median {statistics.median(samples) * 1e3:6.2f} ms  "
              f"p90 {p90(samples) * 1e3:6.2f} ms")
    verdict = "met" if difference <= GOAL_SECONDS else "NOT met"
    print(f"import tsb at most {GOAL_SECONDS * 1e3:.0f} ms over the interpreter's start: "
          f"{difference * 1e3:.2f} ms, {verdict}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
