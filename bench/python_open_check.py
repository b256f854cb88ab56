"""Opening and checking a file through the Python module, timed inside one
process: each repeat opens FILE with tsb.open, checks it and lets the object
go. One untimed repeat comes first. Prints the median and 90th percentile of
the repeats in seconds and the process's peak resident memory in KiB, on one
line: "MEDIAN P90 RSS_KIB". Exits 3 with a note when the module cannot be
imported.

Usage: python3 python_open_check.py FILE REPEATS
"""

import resource
import statistics
import sys
import time


def open_and_check(tsb, path):
    opened = tsb.open(path)
    opened.check()
    del opened


def main():
    path, repeats = sys.argv[1], int(sys.argv[2])
    try:
        import tsb
    except ImportError as error:
        print(f"no module tsb: {error}", file=sys.stderr)
        return 3
    open_and_check(tsb, path)
    samples = []
    for _ in range(repeats):
        start = time.perf_counter()
        open_and_check(tsb, path)
        samples.append(time.perf_counter() - start)
    samples.sort()
    p90 = samples[(len(samples) * 9 + 9) // 10 - 1]  # nearest rank
    rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(f"{statistics.median(samples):.9f} {p90:.9f} {rss}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
