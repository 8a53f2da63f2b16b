#!/usr/bin/env python3
"""identify timed: the disk of N files (bench/extension.py's kept tree) among three
catalogues, its own scanned with an extension and two of other disks, so that the content
decides (a folder has no UUID of its own to decide by); beside GNU find printing each file's
path, size and time, the walk identify cannot do without. Median seconds of the rounds, the
ratio to find, and peak memory.

    python3 bench/identify.py                        # 10^5 files, 5 rounds
    python3 bench/identify.py --files 10000 --rounds 1
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import extension  # noqa: E402  the kept trees
import run as bench  # noqa: E402  the shared helpers: spawn, and the rounds' method

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--files", type=int, default=10**5)
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "vestilon"))
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    bench.build_tools(binary, ("spawn",))
    tree = extension.kept_tree(args.files)
    work = tempfile.mkdtemp(prefix="vestilon-identify-", dir=os.environ.get("TMPDIR", "/var/tmp"))
    try:
        subprocess.run([binary, "scan", "-rq", tree, "disk.dat"], cwd=work, check=True)
        for name in ("a", "b"):
            os.makedirs(os.path.join(work, name))
            with open(os.path.join(work, name, "ONE.TXT"), "w") as f:
                f.write(name)
            subprocess.run([binary, "scan", "-rq", name, name + ".dat"], cwd=work, check=True)
        program = ([binary, "identify", tree, "a.dat", "disk.dat", "b.dat"], None, None)
        floor = (["find", tree, "-printf", "%P %s %T@\\n"], None, None)
        out = subprocess.run(program[0], cwd=work, stdout=subprocess.PIPE, check=True).stdout
        if not out.startswith(b"disk.dat: 100 % of the disk's"):
            sys.exit(f"identify named another catalogue: {out!r}")
        bench.alternated(work, [program, floor], 1)  # the tree's metadata in the cache for both
        times, peaks = bench.alternated(work, [program, floor], args.rounds)
        ratios = [a / b for a, b in zip(times[0], times[1])]
        print(f"identify of {args.files} files among 3 catalogues, {args.rounds} rounds, "
              f"{os.cpu_count()} cores")
        print(f"identify {statistics.median(times[0]):.3f} s, {peaks[0] / 1024:.1f} MiB; "
              f"find {statistics.median(times[1]):.3f} s, {peaks[1] / 1024:.1f} MiB; "
              f"ratio {statistics.median(ratios):.2f} ({min(ratios):.2f} to {max(ratios):.2f})")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
