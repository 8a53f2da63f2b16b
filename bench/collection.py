#!/usr/bin/env python3
"""The commands over collections of catalogues, timed against floors where a plain C program
does the same work on the same bytes, and for growth and memory where none is written.

find -c with a size predicate over 100 catalogues of 10^5 records is timed beside
bench/collection_floor.c counting the same records with the same output; check of a clean
catalogue of 10^7 records beside the floor making the same tests; summary of it beside the
floor's own sums and open table of names. Their outputs are compared before any timing. dups
and diff have no floor here: they, and summary, are timed at 10^6 and 10^7 records, for their
growth (linear is 10x) and peak memory. In each round the sides run one
after the other, the order alternating; the table gives medians and the spread of the ratios.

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
    return (f"{name:<34}{statistics.median(times[0]):>9.3f}{statistics.median(times[1]):>9.3f}"
            f"{statistics.median(ratios):>8.2f}  {min(ratios):.2f}-{max(ratios):.2f}"
            f"{peaks[0] / 1024:>9.1f}{peaks[1] / 1024:>9.1f}")


def alone(work, program, rounds):
    times, peaks = bench.alternated(work, [(program, None, None)], rounds, ANSWERS)
    return statistics.median(times[0]), peaks[0] / 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--small", action="store_true", help="10^4 and 10^5 records, for CI")
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "vestilon"))
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    tools = os.path.join(os.path.dirname(binary), "bench")
    os.makedirs(tools, exist_ok=True)
    for name in ("floor", "spawn", "collection_floor"):
        bench.TOOLS[name] = os.path.join(tools, name)
        subprocess.run(["cc", "-O2", "-o", bench.TOOLS[name], os.path.join(ROOT, "bench", name + ".c")],
                       check=True)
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
            # The same disk scanned again: the first thousand files gone.
            with open(os.path.join(work, f"k{count}.dat"), "rb") as f, \
                    open(os.path.join(work, f"n{count}.dat"), "wb") as g:
                g.write(f.read()[20 * 1000:])
        print(f"{args.rounds} rounds, {os.cpu_count()} cores, whole-process times in seconds")
        print(f"{'operation':<34}{'program':>9}{'floor':>9}{'x floor':>8}  spread     MiB  floor MiB")
        print(pair(work, f"find -c --size=+60000, 100 x {many}",
                   [binary, "find", "-c", "--size=+60000", "*"] + catalogues,
                   [bench.TOOLS["collection_floor"], "count-size", "60000"] + catalogues, args.rounds))
        print(pair(work, f"check, {large}", [binary, "check", f"k{large}.dat"],
                   [bench.TOOLS["collection_floor"], "check", f"k{large}.dat"], args.rounds))
        print(pair(work, f"summary, {large}", [binary, "summary", f"k{large}.dat"],
                   [bench.TOOLS["collection_floor"], "summary", f"k{large}.dat"], args.rounds))
        print(f"{'operation':<34}{small:>12}{large:>12}  growth  MiB at each")
        for name, argv in (("dups", lambda n: [binary, "dups", f"k{n}.dat"]),
                           ("dups --by=name", lambda n: [binary, "dups", "--by=name", f"k{n}.dat"]),
                           ("diff", lambda n: [binary, "diff", f"k{n}.dat", f"n{n}.dat"]),
                           ("summary", lambda n: [binary, "summary", f"k{n}.dat"])):
            (a, ma), (b, mb) = alone(work, argv(small), args.rounds), \
                alone(work, argv(large), args.rounds)
            print(f"{name:<34}{a:>12.3f}{b:>12.3f}{b / a:>7.1f}x  {ma:.1f} / {mb:.1f}")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
