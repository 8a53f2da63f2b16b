#!/usr/bin/env python3
"""The extension beside a catalogue: its speed against the plain tools and its size.

A tree of N files like a real disk's is made once and kept (bench work folder, below): nested
folders of about 100 files (a camera card's DCIM/100CANON, music albums, a source tree, office
documents), one name in five 8.3 and small enough for a record, the rest long names, some of
them Cyrillic (UTF-8), one file in five over 65,535 bytes (files are sparse: truncated to their
size), times fixed. Then, each side in the same rounds, the order alternating:

- scan: `scan -rq` of the tree into a new catalogue and its extension, against GNU find printing
  each file's path, size and time (`%P %s %T@`) into a file; and `scan -rq --no-extension`
  against the same find, for comparison.
- bytes per file: the extension's size over the files it keeps, beside the paths' own average
  length; with --real FOLDER also for a real tree (`scan -r -x FOLDER`).
- list --long, and find in the forms of FIND_FORMS (a pattern, --path, --size, -c), over the
  10^6 tree's catalogue and extension against bench/extension_floor.c, which maps both files,
  checks the binding (length and SHA-256), each block's CRC32, decodes the entries and prints
  the same bytes; the outputs are compared first. find's row is left out, and said, where this build's find does not match
  the files the extension alone keeps.
- list --format=csv and --format=json against list (the text listing) of the same catalogue,
  with its extension and without one.

    python3 bench/extension.py                              # 10^5 and 10^6 files, 5 rounds
    python3 bench/extension.py --sizes 10000 --rounds 1     # the CI smoke test
    python3 bench/extension.py --real /usr                  # also the bytes per file of /usr
    python3 bench/extension.py --sizes 1000000 --no-scan    # list and find against the floor

The trees are kept in VESTILON_BENCH_DIR (default /var/tmp/vestilon-bench): making 10^6 files
takes about a minute, so a second run takes them from there; delete the folder to make them
anew. The catalogues and outputs of a run go into a temporary folder, removed at the end.
"""
import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run as bench  # noqa: E402  the shared helpers: spawn, and the rounds' method

LOCALE = "C.UTF-8"  # names as a user's terminal shows them
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TREE_VERSION = 1  # raise when make_tree makes other files, so that kept trees are made anew
BASE_TIME = 1262304000  # 2010-01-01 00:00 UTC

ARTISTS = ["Pink Floyd", "Кино", "Ludwig van Beethoven", "Daft Punk", "Аквариум"]
WORDS = ["report", "Отчёт", "budget", "meeting notes", "Договор", "presentation", "draft"]
MODULES = ["parser", "network_layer", "user_interface", "storage_engine", "utils"]


def folder_of(index):
    """The folder of the index-th group of 100 files: nested 3 or 4 deep, by kind, each its own."""
    kind, k = index % 4, index // 4
    if kind == 0:
        return os.path.join(f"Card {k // 900:03d}", "DCIM", f"{100 + k % 900}CANON")
    if kind == 1:
        return os.path.join("Music", ARTISTS[k % len(ARTISTS)], f"Album {k:05d} (remastered)")
    if kind == 2:
        return os.path.join("src", f"project_{k // 5:04d}", MODULES[k % 5], "implementation")
    return os.path.join("Documents", f"Year {2000 + k % 25}", f"Folder {k // 25:05d}")


def file_of(kind, i):
    """A file's name and size: one in five an 8.3 name with a size that fits a record, one in
    five over 65,535 bytes."""
    n = i % 100
    if i % 5 == 0:
        return [f"IMG_{i % 10000:04d}.JPG", f"TRACK{n:02d}.MP3", f"MAIN{n:04d}.C",
                f"NOTES{n:02d}.TXT"][kind], 1000 + i % 60000
    size = 70000 + i % 5000000 if i % 5 == 1 else i % 60000
    if kind == 0:
        return f"IMG_20{10 + i % 15:02d}{1 + i % 12:02d}{1 + i % 28:02d}_{i % 1000000:06d}.jpg", size
    if kind == 1:
        return f"{n:02d} - Track title number {i} (live at the hall).flac", size
    if kind == 2:
        return f"{MODULES[i % len(MODULES)]}_component_{i}.cpp", size
    return f"{WORDS[i % len(WORDS)]} {i} final version.docx", size


def make_tree(folder, count):
    """The tree of `count` files, made in `folder`.part and renamed when whole."""
    part = folder + ".part"
    if os.path.exists(part):
        shutil.rmtree(part)
    for i in range(count):
        if i % 100 == 0:
            sub = os.path.join(part, folder_of(i // 100))
            os.makedirs(sub)
        name, size = file_of(i // 100 % 4, i)
        fd = os.open(os.path.join(sub, name), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
        try:
            os.ftruncate(fd, size)
            stamp = BASE_TIME + i * 37
            os.utime(fd, ns=(stamp * 10**9, stamp * 10**9 + i % 10**9))
        finally:
            os.close(fd)
    os.rename(part, folder)


def kept_tree(count):
    trees = os.environ.get("VESTILON_BENCH_DIR", "/var/tmp/vestilon-bench")
    folder = os.path.join(trees, f"extension-tree-{count}-v{TREE_VERSION}")
    if not os.path.isdir(folder):
        os.makedirs(trees, exist_ok=True)
        print(f"making the tree of {count} files in {folder} (kept for later runs)", flush=True)
        make_tree(folder, count)
    return folder


def remove(*paths):
    for path in paths:
        if os.path.exists(path):
            os.remove(path)


def compare(work, name, count, program, floor, rounds, statuses=(0,)):
    # One run of each first, not counted: the tree's metadata in the cache for both.
    bench.alternated(work, [program, floor], 1, statuses=statuses, locale=LOCALE)
    times, peaks = bench.alternated(work, [program, floor], rounds, statuses=statuses,
                                    locale=LOCALE)
    ratios = [a / b for a, b in zip(times[0], times[1])]
    return dict(operation=name, files=count, seconds=statistics.median(times[0]),
                floor_seconds=statistics.median(times[1]), ratio=statistics.median(ratios),
                low=min(ratios), high=max(ratios), mib=peaks[0] / 1024, floor_mib=peaks[1] / 1024)


def scan_rows(work, binary, tree, count, rounds):
    catalogue = os.path.join(work, "scan.dat")
    fresh = lambda: remove(catalogue, catalogue + ".vxt")
    find = (["find", tree, "-printf", "%P %s %T@\\n"], "find.out", None)
    return [compare(work, "scan / find -printf", count,
                    ([binary, "scan", "-rq", tree, catalogue], "scan.out", fresh), find, rounds),
            compare(work, "scan --no-extension / find", count,
                    ([binary, "scan", "-rq", "--no-extension", tree, catalogue], "scan.out",
                     fresh), find, rounds)]


def paths_length(tree):
    """The files' count and the average length in bytes of their paths within the tree."""
    listed = subprocess.run(["find", tree, "-type", "f", "-printf", "%P\\n"], check=True,
                            stdout=subprocess.PIPE).stdout
    lines = listed.split(b"\n")[:-1]
    return len(lines), sum(len(line) for line in lines) / max(len(lines), 1)


def size_row(work, binary, name, tree, options):
    catalogue = os.path.join(work, "size.dat")
    remove(catalogue, catalogue + ".vxt")
    subprocess.run([binary, "scan", "-rq"] + options + [tree, catalogue], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, env=dict(os.environ, LC_ALL=LOCALE))
    files, path = paths_length(tree)
    extension = os.path.getsize(catalogue + ".vxt")
    records = os.path.getsize(catalogue) // 20
    remove(catalogue, catalogue + ".vxt")
    return dict(tree=name, files=files, records=records, bytes=extension,
                per_file=extension / max(files, 1), path=path)


def make_odd_tree(folder):
    """Names that test the listing's conversions: a control byte, a byte that is no UTF-8, a
    Cyrillic 8.3 name, Cyrillic in long names, a file over 65,535 bytes, a name of no dot."""
    os.makedirs(os.path.join(folder, "sub"))
    names = [b"a\x01b.txt", b"\xff invalid long name.txt", "ОТЧЁТ.TXT".encode(),
             "КОРОТКО.ДОК".encode(), b"README", b"sub/x\x7fy long name here.dat",
             "Ё ё long.txt".encode(), b"big.bin"]
    for i, name in enumerate(names):
        path = os.path.join(os.fsencode(folder), name)
        with open(path, "wb") as file:
            file.truncate(70000 if name == b"big.bin" else i * 300)
        os.utime(path, (BASE_TIME + i * 86400 * 400,) * 2)


FIND_PATTERN = "*track*"  # a music folder's files: 8.3 names and long ones, one in four
# The forms of find a user types, each with its options and pattern, the same for the floor: a
# pattern a quarter of the names match in their middle, one that only the whole name's end can
# match, every file, a path, a size a few files pass, and the count alone.
FIND_FORMS = [
    ("find --long '*track*'", [FIND_PATTERN]),
    ("find --long '*.jpg'", ["*.jpg"]),
    ("find --long '*'", ["*"]),
    ("find --long --path='*DCIM*' '*'", ["--path=*DCIM*", "*"]),
    ("find --long --size=+1M '*'", ["--size=+1M", "*"]),
    ("find -c '*track*'", ["-c", FIND_PATTERN]),
]


def scanned(work, binary, tree, name):
    catalogue = os.path.join(work, name)
    remove(catalogue, catalogue + ".vxt")
    subprocess.run([binary, "scan", "-rq", tree, catalogue], check=True,
                   env=dict(os.environ, LC_ALL=LOCALE))
    return catalogue


def sides(binary, catalogue, find, pattern=FIND_PATTERN):
    """The program's command and its floor's: list --long, or find --long of the pattern."""
    if find:
        return find_sides(binary, catalogue, [pattern])
    return [binary, "list", "--long", catalogue], [bench.TOOLS["extension_floor"], "list", catalogue]


def find_sides(binary, catalogue, arguments):
    """find with the arguments of a form (--long unless it counts) and its floor's find."""
    listed = [] if "-c" in arguments else ["--long"]
    return ([binary, "find"] + listed + arguments + [catalogue],
            [bench.TOOLS["extension_floor"], "find"] + arguments + [catalogue])


def same_output(work, program, floor):
    """Whether the two write the same bytes, each into a file of its own (a listing of every
    file of 10^6 is too big to hold twice)."""
    for argv, name in ((program, "mine.out"), (floor, "its.out")):
        with open(os.path.join(work, name), "wb") as out:
            # find's status 1: nothing found, which the floor does not tell.
            bench.run(argv, work, locale=LOCALE, stdout=out, statuses=(0, 1))
    same = filecmp.cmp(os.path.join(work, "mine.out"), os.path.join(work, "its.out"),
                       shallow=False)
    remove(os.path.join(work, "mine.out"), os.path.join(work, "its.out"))
    return same


def outputs(work, program, floor):
    return bench.output_of(program, work, locale=LOCALE), bench.output_of(floor, work, locale=LOCALE)


def finds_in_extension(work, binary, odd):
    """Whether this build's find matches the files its extension alone keeps (one of the odd
    tree's long names), as the floor does."""
    program, _ = sides(binary, odd, True)
    program[3] = "*long*"
    return b"-) " in bench.output_of(program, work, locale=LOCALE)


def listing_rows(work, binary, tree, count, rounds):
    """list --long, and find --long where find reads the extension, each compared with its floor
    byte for byte on the odd tree and the timed one, then timed."""
    make_odd_tree(os.path.join(work, "odd"))
    odd = scanned(work, binary, os.path.join(work, "odd"), "odd.dat")
    catalogue = scanned(work, binary, tree, "list.dat")
    rows = []
    for find in (False, True):
        operation = "find --long" if find else "list --long"
        if find and not finds_in_extension(work, binary, odd):
            print("find does not match the extension's files in this build: its floor is not "
                  "compared")
            continue
        # The odd names hold no track: every one of them is found there, each a line to compare.
        for shown, on, pattern in (("odd names", odd, "*"),
                                   (f"{count} files", catalogue, FIND_PATTERN)):
            mine, its = outputs(work, *sides(binary, on, find, pattern))
            if mine != its:
                sys.exit(f"{operation}, {shown}: the floor's output differs from the program's")
        if not find:
            program, floor = sides(binary, catalogue, find)
            rows.append(compare(work, f"{operation} / C floor", count,
                                (program, "list.out", None), (floor, "floor.out", None), rounds))
            continue
        for name, arguments in FIND_FORMS:
            for shown, on in (("odd names", odd), (f"{count} files", catalogue)):
                if not same_output(work, *find_sides(binary, on, arguments)):
                    sys.exit(f"{name}, {shown}: the floor's output differs from the program's")
            program, floor = find_sides(binary, catalogue, arguments)
            rows.append(compare(work, f"{name} / C floor", count, (program, "list.out", None),
                                (floor, "floor.out", None), rounds, statuses=(0, 1)))
    return rows


def machine_rows(work, binary, tree, count, rounds):
    """list --format=csv and --format=json against the text listing (list) of the same
    catalogue, with its extension and without one (scan --no-extension)."""
    rows = []
    for shown, options in (("", []), (", no extension", ["--no-extension"])):
        catalogue = os.path.join(work, "machine.dat")
        remove(catalogue, catalogue + ".vxt")
        subprocess.run([binary, "scan", "-rq"] + options + [tree, catalogue], check=True,
                       env=dict(os.environ, LC_ALL=LOCALE))
        text = ([binary, "list", catalogue], "text.out", None)
        for form in ("csv", "json"):
            rows.append(compare(work, f"list --format={form} / list{shown}", count,
                                ([binary, "list", f"--format={form}", catalogue], "data.out",
                                 None), text, rounds))
        remove(catalogue, catalogue + ".vxt")
    return rows


def has_long_listing(binary):
    listed = subprocess.run([binary, "list", "--help"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    return b"--long" in listed.stdout


def build_floor(binary):
    tools = os.path.join(os.path.dirname(binary), "bench")
    os.makedirs(tools, exist_ok=True)
    bench.TOOLS["extension_floor"] = os.path.join(tools, "extension_floor")
    subprocess.run(["cc", "-O2", "-o", bench.TOOLS["extension_floor"],
                    os.path.join(ROOT, "bench", "extension_floor.c"), "-lcrypto", "-lz"],
                   check=True)


def print_rows(rows, sizes, rounds):
    print(f"{rounds} rounds, {os.cpu_count()} cores, whole-process times, warm cache")
    print(f"{'operation':<42}{'files':>9}{'program':>9}{'floor':>9}{'x floor':>8}  spread"
          f"{'MiB':>11}{'floor MiB':>10}")
    for r in rows:
        print(f"{r['operation']:<42}{r['files']:>9}{r['seconds']:>9.3f}{r['floor_seconds']:>9.3f}"
              f"{r['ratio']:>8.2f}  {r['low']:.2f}-{r['high']:.2f}{r['mib']:>9.1f}"
              f"{r['floor_mib']:>10.1f}")
    print(f"{'tree':<28}{'files':>9}{'records':>9}{'extension':>11}{'B/file':>8}{'path B':>8}")
    for s in sizes:
        print(f"{s['tree']:<28}{s['files']:>9}{s['records']:>9}{s['bytes']:>11}"
              f"{s['per_file']:>8.1f}{s['path']:>8.1f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--sizes", default="100000,1000000")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--real", action="append", default=[],
                        help="a real folder whose extension's size is given too (scan -r -x)")
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "vestilon"))
    parser.add_argument("--no-scan", action="store_true",
                        help="only the listings against their floor: no scan, no bytes per file")
    args = parser.parse_args()
    os.environ["TZ"] = "UTC"  # the days of the times listed, the same for both sides
    binary = os.path.abspath(args.binary)
    bench.build_tools(binary, ("spawn",))
    sizes = [int(size) for size in args.sizes.split(",")]
    work = tempfile.mkdtemp(prefix="vestilon-extension-bench-",
                            dir=os.environ.get("TMPDIR", "/var/tmp"))
    rows, size_rows = [], []
    try:
        for count in sizes:
            tree = kept_tree(count)
            if not args.no_scan:
                rows += scan_rows(work, binary, tree, count, args.rounds)
                size_rows.append(size_row(work, binary, f"made, {count} files", tree, []))
        if has_long_listing(binary):
            build_floor(binary)
            rows += listing_rows(work, binary, kept_tree(sizes[-1]), sizes[-1], args.rounds)
            rows += machine_rows(work, binary, kept_tree(sizes[-1]), sizes[-1], args.rounds)
        else:
            print("list has no --long in this build: its floor is not compared")
        for folder in args.real:
            size_rows.append(size_row(work, binary, folder, folder, ["-x"]))
    finally:
        shutil.rmtree(work)
    print_rows(rows, size_rows, args.rounds)


if __name__ == "__main__":
    main()
