#!/usr/bin/env python3
"""The questions of copies timed beside dups, which they share their grouping with: dups
--unique, --more=1 and missing over a catalogue of N records and a rescan of its disk (the
first thousand files gone, one in a thousand grown, a thousand new: see run.rescanned), and
over the catalogue alone. In each round the commands run one after the other, the order
alternating; the table gives the median seconds, the ratio to dups over the same catalogues
and peak memory, with the records written.

    python3 bench/copies.py                         # 10^6 records, 5 rounds
    python3 bench/copies.py --records 10000 --rounds 1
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


def lines(argv, work):
    out = subprocess.run(argv, cwd=work, stdout=subprocess.PIPE, env=dict(os.environ, LC_ALL="C"),
                         check=False).stdout
    return out.count(b"\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--records", type=int, default=10**6)
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "vestilon"))
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    bench.build_tools(binary, ("floor", "spawn"))
    work = tempfile.mkdtemp(prefix="vestilon-copies-", dir=os.environ.get("TMPDIR", "/var/tmp"))
    try:
        subprocess.run([bench.TOOLS["floor"], "generate", str(args.records), "k.dat", "k.txt"],
                       cwd=work, check=True)
        with open(os.path.join(work, "k.dat"), "rb") as f:
            old = f.read()
        with open(os.path.join(work, "n.dat"), "wb") as g:
            g.write(bench.rescanned(old))
        print(f"{args.records} records a catalogue, {args.rounds} rounds, {os.cpu_count()} cores")
        print(f"{'command':<36}{'seconds':>9}{'x dups':>8}{'MiB':>9}{'lines':>10}")
        for operands in (["k.dat", "n.dat"], ["k.dat"]):
            commands = [("dups", [binary, "dups"] + operands),
                        ("dups --unique", [binary, "dups", "--unique"] + operands),
                        ("dups --more=1", [binary, "dups", "--more=1"] + operands)]
            if len(operands) > 1:
                commands.append(("missing", [binary, "missing", operands[0], "--from"]
                                 + operands[1:]))
            times, peaks = bench.alternated(work, [(argv, None, None) for _, argv in commands],
                                            args.rounds, (0, 1))
            base = statistics.median(times[0])
            for (name, argv), seconds, peak in zip(commands, times, peaks):
                median = statistics.median(seconds)
                label = f"{name} {' '.join(operands)}"
                print(f"{label:<36}{median:>9.3f}{median / base:>8.2f}{peak / 1024:>9.1f}"
                      f"{lines(argv, work):>10}", flush=True)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
