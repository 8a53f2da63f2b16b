#!/usr/bin/env python3
"""What durability costs a script: a piped append of many records, with its syncs and without.

The program syncs before it waits for a person and at the end of each operation, but not while
answers are already waiting, so a script's records share their syncs. This times the same piped
append of --records records against an empty catalogue twice in each round, alternated: as it
is, and with fsync made a no-op (bench/nosync.c, preloaded). It reports the median of the
per-round ratios with their spread, and how many syncs a run made (counted by strace when it is
installed). The target: at most 2.0; a miss is reported, not hidden.

    python3 bench/group_commit.py                       # 10^5 records, 9 rounds
    python3 bench/group_commit.py --records 10000 --rounds 3   # the CI smoke test
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def script(records):
    lines = ["", "1", "kat.dat"]
    for i in range(records):
        lines += ["a%d.txt" % (i % 100000), "1.1.2001", str(i % 65536), "y"]
    lines[-1] = "n"
    lines += ["0", "y", ""]
    return "\n".join(lines).encode()


def run_once(binary, work, answers, environment):
    catalogue = os.path.join(work, "kat.dat")
    if os.path.exists(catalogue):
        os.unlink(catalogue)
    start = time.perf_counter()
    # Through a pipe, written as the program reads, as a script's answers come.
    process = subprocess.Popen([binary], cwd=work, stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, env=environment)
    process.communicate(answers)
    elapsed = time.perf_counter() - start
    if process.returncode != 0:
        sys.exit("the append failed")
    return elapsed


def count_syncs(binary, work, answers):
    if shutil.which("strace") is None:
        return None
    log = os.path.join(work, "strace.log")
    catalogue = os.path.join(work, "kat.dat")
    if os.path.exists(catalogue):
        os.unlink(catalogue)
    subprocess.run(["strace", "-f", "-c", "-e", "trace=fsync", "-o", log, binary], cwd=work,
                   input=answers, stdout=subprocess.DEVNULL, check=True)
    with open(log) as f:
        for line in f:
            if line.rstrip().endswith("fsync"):
                return int(line.split()[3])
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--records", type=int, default=100000)
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "vestilon"))
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    tools = os.path.join(os.path.dirname(binary), "bench")
    os.makedirs(tools, exist_ok=True)
    nosync = os.path.join(tools, "nosync.so")
    subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", nosync,
                    os.path.join(ROOT, "bench", "nosync.c")], check=True)
    answers = script(args.records)
    plain = dict(os.environ, LC_ALL="C")
    unsynced = dict(plain, LD_PRELOAD=nosync)
    work = tempfile.mkdtemp(prefix="vestilon-commit-", dir=os.environ.get("TMPDIR", "/var/tmp"))
    try:
        ratios, synced_times, unsynced_times = [], [], []
        for round_number in range(args.rounds):
            order = [(True, plain), (False, unsynced)]
            if round_number % 2:
                order.reverse()
            times = {}
            for synced, environment in order:
                times[synced] = run_once(binary, work, answers, environment)
            synced_times.append(times[True])
            unsynced_times.append(times[False])
            ratios.append(times[True] / times[False])
        syncs = count_syncs(binary, work, answers)
    finally:
        shutil.rmtree(work)
    median = statistics.median(ratios)
    print(f"piped append of {args.records} records, {args.rounds} rounds, alternated")
    print(f"  with syncs:    median {statistics.median(synced_times):.3f} s")
    print(f"  without syncs: median {statistics.median(unsynced_times):.3f} s")
    print(f"  ratio: median {median:.2f} (from {min(ratios):.2f} to {max(ratios):.2f}); "
          f"target at most 2.00: {'met' if median <= 2.0 else 'MISSED'}")
    print(f"  fsync calls in one run: {syncs if syncs is not None else 'not counted (no strace)'}")


if __name__ == "__main__":
    main()
