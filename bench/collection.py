#!/usr/bin/env python3
"""The commands over collections of catalogues, timed against floors: plain C programs
(bench/collection_floor.c) that do the same work on the same bytes and write the same output.

find -c with a size predicate over 100 catalogues of 10^5 records beside the floor counting the
same records; check of a clean catalogue of 10^7 records beside the floor making the same
tests; summary of it beside the floor's own sums and open table of names; dups (by name and
size, and by name alone) and diff at 10^6 and 10^7 records beside floors that hold what they
compare in open tables. Each output is compared with its floor's before any timing. In each
round the sides run one after the other, the order alternating; the table gives medians, the
spread of the ratios and peak memory, then the growth from 10^6 to 10^7 (linear is 10x).

    python3 bench/collection.py                           # 5 rounds
    python3 bench/collection.py --small --rounds 1        # the CI smoke test: 10^4 and 10^5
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


def output(argv, work):
    return subprocess.run(argv, cwd=work, stdout=subprocess.PIPE, env=dict(os.environ, LC_ALL="C"),
                          check=False).stdout


# dups, diff and find answer with 1, as grep and diff do.
ANSWERS = (0, 1)


def pair(work, name, program, floor, rounds):
    if output(program, work) != output(floor, work):
        sys.exit(f"{name}: the floor's output differs from the program's")
    times, peaks = bench.alternated(work, [(program, None, None), (floor, None, None)], rounds,
                                    ANSWERS)
    ratios = [a / b for a, b in zip(*times)]
    medians = statistics.median(times[0]), statistics.median(times[1])
    print(f"{name:<34}{medians[0]:>9.3f}{medians[1]:>9.3f}"
          f"{statistics.median(ratios):>8.2f}  {min(ratios):.2f}-{max(ratios):.2f}"
          f"{peaks[0] / 1024:>9.1f}{peaks[1] / 1024:>9.1f}", flush=True)
    return medians


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--small", action="store_true", help="10^4 and 10^5 records, for CI")
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "vestilon"))
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    bench.build_tools(binary, ("floor", "spawn", "collection_floor"))
    small, large = (10**4, 10**5) if args.small else (10**6, 10**7)
    many = 10**3 if args.small else 10**5
    work = tempfile.mkdtemp(prefix="vestilon-collection-", dir=os.environ.get("TMPDIR", "/var/tmp"))
    try:
        generate = lambda count, name: subprocess.run(
            [bench.TOOLS["floor"], "generate", str(count), name, name + ".txt"], cwd=work, check=True)
        generate(many, "c000.dat")
        catalogues = [f"c{i:03d}.dat" for i in range(100)]
        for name in catalogues[1:]:
            shutil.copyfile(os.path.join(work, "c000.dat"), os.path.join(work, name))
        for count in (small, large):
            generate(count, f"k{count}.dat")
            with open(os.path.join(work, f"k{count}.dat"), "rb") as f:
                old = f.read()
            with open(os.path.join(work, f"n{count}.dat"), "wb") as g:
                g.write(bench.rescanned(old))
        print(f"{args.rounds} rounds, {os.cpu_count()} cores, whole-process times in seconds")
        print(f"{'operation':<34}{'program':>9}{'floor':>9}{'x floor':>8}  spread     MiB  floor MiB")
        floor = bench.TOOLS["collection_floor"]
        pair(work, f"find -c --size=+60000, 100 x {many}",
             [binary, "find", "-c", "--size=+60000", "*"] + catalogues,
             [floor, "count-size", "60000"] + catalogues, args.rounds)
        pair(work, f"check, {large}", [binary, "check", f"k{large}.dat"],
             [floor, "check", f"k{large}.dat"], args.rounds)
        pair(work, f"summary, {large}", [binary, "summary", f"k{large}.dat"],
             [floor, "summary", f"k{large}.dat"], args.rounds)
        growths = []
        for name, program, twin in (
                ("dups", lambda n: [binary, "dups", f"k{n}.dat"],
                 lambda n: [floor, "dups", "name,size", f"k{n}.dat"]),
                ("dups --by=name", lambda n: [binary, "dups", "--by=name", f"k{n}.dat"],
                 lambda n: [floor, "dups", "name", f"k{n}.dat"]),
                ("diff", lambda n: [binary, "diff", f"k{n}.dat", f"n{n}.dat"],
                 lambda n: [floor, "diff", f"k{n}.dat", f"n{n}.dat"])):
            a = pair(work, f"{name}, {small}", program(small), twin(small), args.rounds)
            b = pair(work, f"{name}, {large}", program(large), twin(large), args.rounds)
            growths.append((name, b[0] / a[0], b[1] / a[1]))
        print(f"growth from {small} to {large} records: program, floor")
        for name, program_growth, floor_growth in growths:
            print(f"  {name:<32}{program_growth:>8.1f}x{floor_growth:>8.1f}x")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
