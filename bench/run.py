#!/usr/bin/env python3
"""Benchmark of the real binary against floors for exactly the same work, timed in pairs.

For each size, bench/floor.c generates a catalogue and its text cards (about one distinct name
in five records, half the names Cyrillic, the usual extensions). Each bulk operation of the
program then has a floor, the fastest plain C program for the same work and the same bytes to
the same kind of destination; before any timing, the floor's output is checked against the
program's, byte for byte. In each round the program, its floor and a session that only starts
and exits run one after the other, in an order that rotates from round to round; the table
gives the median of the per-round ratios of whole-process times, with their spread. Edit and
append touch one record, so they are given as their time above the start-and-exit session,
with the method's resolution (the spread of that session), and never below zero.

    python3 bench/run.py                                  # 10^6 and 10^7 records, 7 rounds
    python3 bench/run.py --sizes 10000 --rounds 1 --out build/bench   # the CI smoke test
"""
import argparse
import csv
import datetime
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROMPT = "Ваш выбор?: "
MENU_START = "  1 - Добавить"
TOOLS = {}  # the compiled helpers: floor, spawn


EIGHT_BIT_LOCALES = []  # made with localedef, where it can, in LOCALES
LOCALES = None  # a temporary folder for the run's locales


def build_tools(binary, names):
    """Compiles the helpers bench/NAME.c into TOOLS. They are build output: they go beside the
    binary, never into the results."""
    tools = os.path.join(os.path.dirname(binary), "bench")
    os.makedirs(tools, exist_ok=True)
    for name in names:
        TOOLS[name] = os.path.join(tools, name)
        subprocess.run(["cc", "-O2", "-o", TOOLS[name], os.path.join(ROOT, "bench", name + ".c")],
                       check=True)


def make_locales():
    for charset in ("KOI8-R", "ISO-8859-5"):
        made = subprocess.run(["localedef", "-i", "ru_RU", "-f", charset,
                               os.path.join(LOCALES, f"ru_RU.{charset}")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if made.returncode == 0:
            EIGHT_BIT_LOCALES.append(charset)


def run(argv, cwd, script=b"", locale="C", stdout=subprocess.DEVNULL, statuses=(0,)):
    """One process under bench/spawn.c; returns (seconds, peak KiB). Any exit status but those
    given stops the benchmark."""
    env = dict(os.environ, LC_ALL=locale)
    if locale.startswith("ru_RU."):
        env["LOCPATH"] = LOCALES
    with tempfile.TemporaryFile() as stdin:
        stdin.write(script)
        stdin.seek(0)
        process = subprocess.run([TOOLS["spawn"]] + argv, cwd=cwd, stdin=stdin, stdout=stdout,
                                 stderr=subprocess.PIPE, env=env)
    status, peak, nanoseconds = process.stderr.split()[-3:]
    if int(status) not in statuses:
        sys.exit(f"{argv} in {cwd} exited with {int(status)}")
    return int(nanoseconds) / 1e9, int(peak)


def alternated(cwd, sides, rounds, statuses=(0,), locale="C"):
    """Times each side (argv, output file or None, setup or None) once a round, the order
    alternating from round to round, in `locale`; returns the times of each side and its peak
    KiB."""
    times, peaks = [[] for _ in sides], [0 for _ in sides]
    for round_number in range(rounds):
        order = list(range(len(sides)))
        order = order[round_number % len(order):] + order[:round_number % len(order)]
        for i in order:
            argv, out, setup = sides[i]
            if setup:
                setup()
            os.sync()
            with open(os.path.join(cwd, out) if out else os.devnull, "wb") as stdout:
                seconds, peak = run(argv, cwd, stdout=stdout, statuses=statuses, locale=locale)
            times[i].append(seconds)
            peaks[i] = max(peaks[i], peak)
    return times, peaks


def rescanned(records):
    """The catalogue's bytes as a rescan of its disk would make them: the first thousand files
    gone, one in a thousand grown by a byte, and a thousand new ones at the end."""
    fresh = bytearray(records[20 * 1000:])
    for at in range(0, len(fresh), 20 * 1000):
        fresh[at + 18] = (fresh[at + 18] + 1) % 256
    for at in range(0, 20 * 1000, 20):
        fresh += b"\x01z" + records[at + 2:at + 20]
    return bytes(fresh)


def output_of(argv, cwd, script=b"", locale="C"):
    with tempfile.TemporaryFile() as out:
        run(argv, cwd, script, locale, stdout=out)
        out.seek(0)
        return out.read()


def dialogue_part(output, locale):
    """What the program wrote between the second prompt and the next menu: the operation's."""
    encoding = "utf-8" if locale != "C" else "cp1251"
    after = output.split(PROMPT.encode(encoding))[2]
    return after[:after.index(MENU_START.encode(encoding))]


class Side:
    """One command of a pair: its argv, input, locale, and a setup run before each timing."""

    def __init__(self, argv, script=b"", locale="C", setup=None):
        self.argv, self.script, self.locale, self.setup = argv, script, locale, setup

    def time(self, work):
        if self.setup:
            self.setup()
        # Pages the setup left dirty would otherwise be written out by the run's own fsync.
        os.sync()
        return run(self.argv, work, self.script, self.locale)


def session(choices):
    return b"\n3\nkat.dat\n" + choices + b"0\ny\n"


def check_floors(work, binary, floor):
    """Every floor writes exactly the program's bytes."""
    path = lambda name: os.path.join(work, name)
    # Export and import replace files that exist, as over the rounds they do.
    for name in ("out.txt", "imp.dat"):
        open(path(name), "wb").close()
    checks = [
        ("listing", dialogue_part(output_of([binary], work, session(b"2\n")), "C"),
         output_of([floor, "list", "kat.dat"], work)),
        ("UTF-8 listing",
         dialogue_part(output_of([binary], work, session(b"2\n"), "C.UTF-8"), "C.UTF-8"),
         output_of([floor, "list-utf8", "kat.dat"], work)),
        ("report", dialogue_part(output_of([binary], work, session(b"6\n\n")), "C"),
         output_of([floor, "report", "kat.dat"], work)),
    ]
    run([binary], work, session(b"3\nout.txt\ny\n"))
    run([floor, "export", "kat.dat", "fout.txt"], work)
    checks.append(("export", open(path("out.txt"), "rb").read(), open(path("fout.txt"), "rb").read()))
    run([binary], work, b"\n2\nkat.txt\nimp.dat\ny\n0\ny\n")
    run([floor, "import", "kat.txt", "fimp.dat"], work)
    checks.append(("import", open(path("imp.dat"), "rb").read(), open(path("fimp.dat"), "rb").read()))
    shutil.copyfile(path("kat.dat"), path("del.dat"))
    shutil.copyfile(path("kat.dat"), path("fdel.dat"))
    run([binary], work, b"\n3\ndel.dat\n5\n1\ny\n0\ny\n")
    run([floor, "delete", "fdel.dat"], work)
    checks.append(("delete", open(path("del.dat"), "rb").read(), open(path("fdel.dat"), "rb").read()))
    for name, program, floor_bytes in checks:
        if program != floor_bytes:
            sys.exit(f"the {name} differs from its floor's")


def remove(name):
    if os.path.exists(name):
        os.remove(name)


def make_files(folder, count):
    """A folder of `count` empty files with 8.3 names, for the scan."""
    os.makedirs(folder)
    for i in range(count):
        open(os.path.join(folder, f"f{i:07d}.txt"), "wb").close()


def pairs(work, binary, floor, count):
    """The operations: (name, program, floor or None). A floor None means: against start-up."""
    path = lambda name: os.path.join(work, name)
    fresh = lambda name: (lambda: shutil.copyfile(path("kat.dat"), path(name)))
    return [
        ("list", Side([binary], session(b"2\n")), Side([floor, "list", "kat.dat"])),
        ("list UTF-8", Side([binary], session(b"2\n"), "C.UTF-8"),
         Side([floor, "list-utf8", "kat.dat"])),
        ("list UTF-8 / list C", Side([binary], session(b"2\n"), "C.UTF-8"),
         Side([binary], session(b"2\n"))),
    ] + [
        (f"list {charset} / list C", Side([binary], session(b"2\n"), f"ru_RU.{charset}"),
         Side([binary], session(b"2\n"))) for charset in EIGHT_BIT_LOCALES
    ] + [
        ("export", Side([binary], session(b"3\nout.txt\ny\n")),
         Side([floor, "export", "kat.dat", "fout.txt"])),
        ("import", Side([binary], b"\n2\nkat.txt\nimp.dat\ny\n0\ny\n"),
         Side([floor, "import", "kat.txt", "fimp.dat"])),
        ("report", Side([binary], session(b"6\n\n")), Side([floor, "report", "kat.dat"])),
        ("delete", Side([binary], b"\n3\ndel.dat\n5\n1\ny\n0\ny\n", setup=fresh("del.dat")),
         Side([floor, "delete", "fdel.dat"], setup=fresh("fdel.dat"))),
        ("list command / dialogue", Side([binary, "list", "kat.dat"]),
         Side([binary], session(b"2\n"))),
        ("find command / list", Side([binary, "find", "*.txt", "kat.dat"]),
         Side([binary], session(b"2\n"))),
        ("report command / dialogue", Side([binary, "report", "kat.dat"]),
         Side([binary], session(b"6\n\n"))),
        ("scan of 10^5 files", Side([binary, "scan", "files", "scan.dat"],
                                   setup=lambda: remove(path("scan.dat"))), None),
        ("start-up", Side([binary], b"\n0\ny\n"), Side([floor, "nothing"])),
        ("edit", Side([binary], session(b"4\n%d\nn\nn\ny\n7\nn\n" % (count // 2))), None),
        ("append", Side([binary], b"\n3\napp.dat\n1\na.txt\n1.1.2001\n1\nn\n0\ny\n",
                        setup=fresh("app.dat")), None),
    ]


def measure(work, binary, floor, count, rounds):
    start_exit = Side([binary], b"\n0\ny\n")
    rows = []
    for name, program, against in pairs(work, binary, floor, count):
        sides = [program, against or start_exit] + ([start_exit] if against else [])
        times = [[] for _ in sides]
        peaks = [0 for _ in sides]
        for round_number in range(rounds):
            # Rotate the order from round to round, so that no side always runs first.
            order = list(range(len(sides)))
            order = order[round_number % len(order):] + order[:round_number % len(order)]
            for i in order:
                seconds, peak = sides[i].time(work)
                times[i].append(seconds)
                peaks[i] = max(peaks[i], peak)
        row = dict(operation=name, records=count, seconds=statistics.median(times[0]),
                   peak_mib=peaks[0] / 1024)
        if against:
            ratios = [a / b for a, b in zip(times[0], times[1])]
            row.update(floor_seconds=statistics.median(times[1]), floor_peak_mib=peaks[1] / 1024,
                       ratio=statistics.median(ratios), ratio_low=min(ratios),
                       ratio_high=max(ratios))
        else:
            above = [a - b for a, b in zip(times[0], times[1])]
            resolution = (max(times[1]) - min(times[1])) / 2 if rounds > 1 else None
            row.update(above_start=max(0.0, statistics.median(above)), resolution=resolution)
        rows.append(row)
    return rows


def format_row(r):
    if "ratio" in r:
        return (f"{r['operation']:<22}{r['records']:>10}{r['seconds']:>10.4f}"
                f"{r['floor_seconds']:>10.4f}{r['ratio']:>8.2f}  {r['ratio_low']:.2f}-"
                f"{r['ratio_high']:.2f}{r['peak_mib']:>9.1f}{r['floor_peak_mib']:>9.1f}")
    resolution = r["resolution"]
    above = r["above_start"]
    if resolution is not None and above < resolution:
        text = f"below the resolution, {resolution * 1000:.2f} ms"
    else:
        text = f"{above * 1000:.2f} ms above start-up" + (
            f" (resolution {resolution * 1000:.2f} ms)" if resolution is not None else "")
    return f"{r['operation']:<22}{r['records']:>10}{r['seconds']:>10.4f}  {text}"


def print_table(rows, rounds):
    print(f"{datetime.date.today()}, {os.cpu_count()} cores, {rounds} rounds, whole-process times")
    print(f"{'operation':<22}{'records':>10}{'program':>10}{'floor':>10}{'x floor':>8}"
          f"{'  spread':<12}{'MiB':>7}{'floor MiB':>10}")
    for r in rows:
        print(format_row(r))
    sizes = sorted({r["records"] for r in rows})
    for small, large in zip(sizes, sizes[1:]):
        print(f"growth {small} -> {large}:")
        by = {(r["operation"], r["records"]): r for r in rows}
        for r in rows:
            if r["records"] == small and (r["operation"], large) in by:
                print(f"  {r['operation']:<22}"
                      f"{by[(r['operation'], large)]['seconds'] / r['seconds']:>7.1f}x")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--sizes", default="1000000,10000000")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "vestilon"))
    parser.add_argument("--out", default=os.path.join(ROOT, "bench", "results"))
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    build_tools(binary, ("floor", "spawn"))
    global LOCALES
    LOCALES = tempfile.mkdtemp(prefix="vestilon-locales-")
    rows = []
    try:
        make_locales()
        for count in [int(size) for size in args.sizes.split(",")]:
            work = tempfile.mkdtemp(prefix="vestilon-bench-",
                                    dir=os.environ.get("TMPDIR", "/var/tmp"))
            try:
                subprocess.run([TOOLS["floor"], "generate", str(count), "kat.dat", "kat.txt"],
                               cwd=work, check=True)
                check_floors(work, binary, TOOLS["floor"])
                make_files(os.path.join(work, "files"), 100000)
                rows += measure(work, binary, TOOLS["floor"], count, args.rounds)
            finally:
                shutil.rmtree(work)
    finally:
        # Also when a check fails and the run stops: no folder of the run is left behind.
        shutil.rmtree(LOCALES)
    print_table(rows, args.rounds)
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "bench.csv"), "w", newline="") as f:
        fields = sorted({key for r in rows for key in r}, key=lambda k: (k != "operation", k))
        writer = csv.DictWriter(f, fieldnames=fields)
        writer.writeheader()
        writer.writerows(rows)


if __name__ == "__main__":
    main()
