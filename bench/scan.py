#!/usr/bin/env python3
"""scan against the plain tools that list the same files, timed in the same rounds, alternated.

A tree of N empty files with 8.3 names in folders of 1,000 is scanned into a new catalogue
(written and synced) beside GNU find printing the same fields (name, size, time) into a file;
an ISO 9660 image of the smaller tree, made with xorriso, is scanned beside bsdtar -tvf of it.
In each round the program and its floor run one after the other, the order rotating from round
to round; the table gives the median of the per-round ratios of whole-process times, with their
spread, and each side's peak memory, which must not grow with the number of files.

    python3 bench/scan.py                               # 10^5 and 10^6 files, 5 rounds
    python3 bench/scan.py --sizes 10000 --rounds 1      # the CI smoke test
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run as bench  # noqa: E402  the shared helpers: spawn, and the rounds' method

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def make_tree(folder, count):
    for i in range(count):
        sub = os.path.join(folder, f"d{i // 1000:04d}")
        if i % 1000 == 0:
            os.makedirs(sub)
        open(os.path.join(sub, f"f{i % 1000:07d}.txt"), "wb").close()


def remove(path):
    if os.path.exists(path):
        os.remove(path)


def compare(work, name, count, program, floor, rounds):
    times, peaks = bench.alternated(work, [program, floor], rounds)
    ratios = [a / b for a, b in zip(times[0], times[1])]
    return dict(operation=name, files=count, seconds=statistics.median(times[0]),
                floor_seconds=statistics.median(times[1]), ratio=statistics.median(ratios),
                low=min(ratios), high=max(ratios), mib=peaks[0] / 1024, floor_mib=peaks[1] / 1024)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--sizes", default="100000,1000000")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "vestilon"))
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    bench.build_tools(binary, ("spawn",))
    sizes = [int(size) for size in args.sizes.split(",")]
    work = tempfile.mkdtemp(prefix="vestilon-scan-bench-", dir=os.environ.get("TMPDIR", "/var/tmp"))
    rows = []
    try:
        for count in sizes:
            tree = f"tree{count}"
            make_tree(os.path.join(work, tree), count)
            catalogue = lambda: remove(os.path.join(work, "scan.dat"))
            rows.append(compare(work, "scan / find -printf", count,
                                ([binary, "scan", "-rq", tree, "scan.dat"], "scan.out", catalogue),
                                (["find", tree, "-printf", "%f %s %T@\\n"], "find.out", lambda: None),
                                args.rounds))
        image = f"tree{sizes[0]}.iso"
        subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-R", "-J", "-o", image,
                        f"tree{sizes[0]}"], cwd=work, check=True, stderr=subprocess.DEVNULL)
        rows.append(compare(work, "scan of ISO / bsdtar -tvf", sizes[0],
                            ([binary, "scan", "-rq", image, "scan.dat"], "scan.out",
                             lambda: remove(os.path.join(work, "scan.dat"))),
                            (["bsdtar", "-tvf", image], "bsdtar.out", lambda: None), args.rounds))
    finally:
        shutil.rmtree(work)
    print(f"{args.rounds} rounds, {os.cpu_count()} cores, whole-process times")
    print(f"{'operation':<27}{'files':>9}{'program':>9}{'floor':>9}{'x floor':>8}  spread"
          f"{'MiB':>11}{'floor MiB':>10}")
    for r in rows:
        print(f"{r['operation']:<27}{r['files']:>9}{r['seconds']:>9.3f}{r['floor_seconds']:>9.3f}"
              f"{r['ratio']:>8.2f}  {r['low']:.2f}-{r['high']:.2f}{r['mib']:>9.1f}"
              f"{r['floor_mib']:>10.1f}")


if __name__ == "__main__":
    main()
