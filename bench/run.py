#!/usr/bin/env python3
"""Benchmark of every catalogue operation of the real binary, beside the floor for the same bytes.

For each size it generates a catalogue (about one distinct name in five records, each name with
1 to 6 extensions) and the matching text-card file, runs build/vestilon with a scripted standard
input for each operation, and times whole processes: the median of --runs runs, less the median
of a session that only starts and exits. It prints a table, writes it as CSV and, where gnuplot
is installed, draws it as a log-log PNG.

    python3 bench/run.py                       # 10^4, 10^5 and 10^6 records, 5 runs each
    python3 bench/run.py --sizes 10000 --runs 1 --out build/bench   # the CI smoke test
"""
import argparse
import csv
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROMPT = "Ваш выбор?: ".encode("cp1251")
MENU_START = "  1 - Добавить".encode("cp1251")
EXTS = [b"txt", b"doc", b"htm", b"exe", b"dat", b"bin", b"c", b"h", b"", b"cpp", b"md", b"log"]


def record(name, ext, day, month, year, size):
    return (bytes([len(name)]) + name.ljust(8, b"\0") + bytes([len(ext)]) + ext.ljust(3, b"\0") +
            b"\0" + bytes([day, month]) + struct.pack("<HH", year, size))


def card(name, ext, day, month, year, size):
    return ("Имя файла: ".encode("cp1251") + name + b"." + ext + b"\r\n" +
            "Дата создания: ".encode("cp1251") + b"%02d.%02d.%d\r\n" % (day, month, year) +
            "Размер файла: ".encode("cp1251") + b"%d b\r\n\r\n" % size)


def generate(directory, count):
    rng = random.Random(count)
    names = max(1, count // 5)
    records, cards = [], []
    for _ in range(count):
        j = rng.randrange(names)
        fields = (b"f%07d" % j, EXTS[(j + rng.randrange(1 + j % 6)) % len(EXTS)],
                  rng.randint(1, 28), rng.randint(1, 12), rng.randint(1990, 2030),
                  rng.randrange(65536))
        records.append(record(*fields))
        cards.append(card(*fields))
    with open(os.path.join(directory, "kat.dat"), "wb") as f:
        f.write(b"".join(records))
    with open(os.path.join(directory, "kat.txt"), "wb") as f:
        f.write(b"".join(cards))


SPAWN = None  # the compiled bench/spawn.c


def run_once(argv, cwd, script=b"", stdout=subprocess.DEVNULL, locale="C"):
    """Runs one process; returns (seconds, peak resident KiB, exit status)."""
    env = dict(os.environ, LC_ALL=locale)
    with tempfile.TemporaryFile() as stdin:
        stdin.write(script)
        stdin.seek(0)
        start = time.perf_counter()
        process = subprocess.run([SPAWN] + argv, cwd=cwd, stdin=stdin, stdout=stdout,
                                 stderr=subprocess.PIPE, env=env)
        seconds = time.perf_counter() - start
    status, peak = process.stderr.split()[-2:]
    return seconds, int(peak), int(status)


def measure(runs, argv, cwd, script=b"", setup=None, locale="C", expect_status=0):
    times, peaks = [], []
    for _ in range(runs):
        if setup:
            setup()
        # Pages the setup left dirty would otherwise be written out by the run's own fsync.
        os.sync()
        seconds, peak, status = run_once(argv, cwd, script, locale=locale)
        if status != expect_status:
            sys.exit(f"{argv} in {cwd} exited with {status}")
        times.append(seconds)
        peaks.append(peak)
    return statistics.median(times), min(times), max(times), max(peaks)


def listing_of(output):
    """The listing lines in a session that opened a catalogue and chose 2."""
    after = output.split(PROMPT)[2]
    return after[:after.index(MENU_START)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--sizes", default="10000,100000,1000000")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "vestilon"))
    parser.add_argument("--out", default=os.path.join(ROOT, "bench", "results"))
    args = parser.parse_args()
    sizes = [int(size) for size in args.sizes.split(",")]
    args.out = os.path.abspath(args.out)
    binary = os.path.abspath(args.binary)
    os.makedirs(args.out, exist_ok=True)
    global SPAWN
    # The helpers are build output: they go beside the binary, never into the results.
    tools = os.path.join(os.path.dirname(binary), "bench")
    os.makedirs(tools, exist_ok=True)
    floor, SPAWN = os.path.join(tools, "floor"), os.path.join(tools, "spawn")
    for program in (floor, SPAWN):
        source = os.path.join(ROOT, "bench", os.path.basename(program) + ".c")
        subprocess.run(["cc", "-O2", "-o", program, source], check=True)

    rows = []
    for count in sizes:
        work = tempfile.mkdtemp(prefix="vestilon-bench-")
        try:
            rows += bench_size(work, count, args.runs, binary, floor)
        finally:
            shutil.rmtree(work)
    print_table(rows, sizes)
    write_csv(rows, os.path.join(args.out, "bench.csv"))
    plot(rows, args.out)


def bench_size(work, count, runs, binary, floor):
    generate(work, count)
    path = lambda name: os.path.join(work, name)

    def fresh_copy():
        shutil.copyfile(path("kat.dat"), path("copy.dat"))

    def remove(name):
        return lambda: os.path.exists(path(name)) and os.remove(path(name))

    # The listing and the export must be byte for byte what the floor writes.
    with tempfile.TemporaryFile() as out:
        run_once([binary], work, b"\n3\nkat.dat\n2\n0\ny\n", stdout=out)
        out.seek(0)
        listing = listing_of(out.read())
    with tempfile.TemporaryFile() as out:
        run_once([floor, "list", "kat.dat"], work, stdout=out)
        out.seek(0)
        if out.read() != listing:
            sys.exit("the listing differs from the floor's")
    run_once([binary], work, b"\n3\nkat.dat\n3\nout.txt\n0\ny\n")
    with tempfile.TemporaryFile() as out:
        run_once([floor, "export", "kat.dat"], work, stdout=out)
        out.seek(0)
        if out.read() != open(path("out.txt"), "rb").read():
            sys.exit("the export differs from the floor's")

    base = measure(max(runs, 5), [binary], work, b"\n0\ny\n")[0]
    session = lambda choices: b"\n3\n" + choices + b"0\ny\n"
    floors = {
        "list": measure(runs, [floor, "list", "kat.dat"], work),
        "export": measure(runs, [floor, "export", "kat.dat"], work),
        "delete": measure(runs, ["dd", "if=kat.dat", "of=copy.dat", "bs=1M", "conv=fsync",
                                 "status=none"], work, setup=remove("copy.dat")),
    }
    operations = [
        ("list", measure(runs, [binary], work, session(b"kat.dat\n2\n"))),
        ("list UTF-8", measure(runs, [binary], work, session(b"kat.dat\n2\n"), locale="C.UTF-8")),
        ("export", measure(runs, [binary], work, session(b"kat.dat\n3\nout.txt\n"),
                           setup=remove("out.txt"))),
        ("import", measure(runs, [binary], work, b"\n2\nkat.txt\nimp.dat\n0\ny\n",
                           setup=remove("imp.dat"))),
        ("edit", measure(runs, [binary], work,
                         session(b"kat.dat\n4\n%d\nn\nn\nn\nn\n" % (count // 2)))),
        ("delete", measure(runs, [binary], work, session(b"copy.dat\n5\n1\ny\n"), setup=fresh_copy)),
        ("report", measure(runs, [binary], work, session(b"kat.dat\n6\n\n"))),
        ("append", measure(runs, [binary], work, session(b"copy.dat\n1\na.txt\n1.1.2001\n1\nn\n"),
                           setup=fresh_copy)),
    ]
    rows = []
    for name, (median, low, high, peak) in operations:
        net = max(median - base, 1e-6)
        floor_key = name.split()[0] if name != "list UTF-8" else None
        floor_time = floors.get(floor_key, (None,))[0]
        # Editing and appending touch one record whatever the size: no rate to give.
        per_second = None if name in ("edit", "append") else count / net
        rows.append(dict(operation=name, records=count, seconds=net, min=low - base,
                         max=high - base, per_second=per_second,
                         floor=floor_time, ratio=(net / floor_time) if floor_time else None,
                         peak_mib=peak / 1024))
    for name, (median, low, high, peak) in floors.items():
        rows.append(dict(operation="floor " + name, records=count, seconds=median, min=low,
                         max=high, per_second=count / median, floor=None, ratio=None,
                         peak_mib=peak / 1024))
    return rows


def print_table(rows, sizes):
    growth = {}
    if 100000 in sizes and 1000000 in sizes:
        by_key = {(r["operation"], r["records"]): r["seconds"] for r in rows}
        for r in rows:
            # One-record operations take no time above start-up: their ratio is only noise.
            if r["records"] == 1000000 and r["operation"] not in ("edit", "append"):
                growth[r["operation"]] = r["seconds"] / by_key[(r["operation"], 100000)]
    print(f"{'operation':<14}{'records':>9}{'median s':>11}{'min s':>9}{'max s':>9}"
          f"{'records/s':>12}{'x floor':>9}{'peak MiB':>10}{'10^5->10^6':>12}")
    for r in rows:
        ratio = f"{r['ratio']:.2f}" if r["ratio"] else "-"
        grow = f"{growth[r['operation']]:.1f}" if r["operation"] in growth and r["records"] == 1000000 else "-"
        rate = f"{r['per_second']:.0f}" if r["per_second"] else "-"
        print(f"{r['operation']:<14}{r['records']:>9}{r['seconds']:>11.4f}{r['min']:>9.4f}"
              f"{r['max']:>9.4f}{rate:>12}{ratio:>9}{r['peak_mib']:>10.1f}{grow:>12}")
    for r in rows:
        r["growth"] = growth.get(r["operation"]) if r["records"] == 1000000 else None


def write_csv(rows, file_name):
    fields = ["operation", "records", "seconds", "min", "max", "per_second", "floor", "ratio",
              "peak_mib", "growth"]
    with open(file_name, "w", newline="") as f:
        writer = csv.DictWriter(f, fieldnames=fields)
        writer.writeheader()
        for r in rows:
            writer.writerow({k: r.get(k) for k in fields})


def plot(rows, out):
    if shutil.which("gnuplot") is None:
        print("gnuplot is not installed: no plot drawn")
        return
    operations = list(dict.fromkeys(r["operation"] for r in rows))
    data = os.path.join(out, "bench.dat")
    with open(data, "w") as f:
        for name in operations:
            f.write(f"# {name}\n")
            for r in rows:
                if r["operation"] == name:
                    f.write(f"{r['records']} {max(r['seconds'], 1e-5)}\n")
            f.write("\n\n")
    script = "\n".join([
        "set terminal pngcairo size 900,600" if "cairo" in subprocess.run(
            ["gnuplot", "-e", "set terminal"], capture_output=True, text=True).stderr
        else "set terminal png size 900,600",
        f"set output '{os.path.join(out, 'bench.png')}'",
        "set logscale xy", "set xlabel 'records'", "set ylabel 'seconds (median, less start-up)'",
        "set key outside right", "set grid",
        "set title 'vestilon: time per operation against catalogue size'",
        "plot " + ", ".join(
            f"'{data}' index {i} with linespoints "
            f"{'dashtype 2 ' if name.startswith('floor') else ''}title '{name}'"
            for i, name in enumerate(operations)),
    ])
    subprocess.run(["gnuplot"], input=script, text=True, check=True)
    os.remove(data)
    print(f"plot: {os.path.join(out, 'bench.png')}")


if __name__ == "__main__":
    main()
