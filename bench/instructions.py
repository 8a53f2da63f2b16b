#!/usr/bin/env python3
"""Instructions each bulk operation executes, counted by callgrind: a measure that does not
move with the machine's load, for telling whether a change of the code's shape changed the
work done. With --against, a second binary (the tree before the change) runs the same
operations on the same files and the table gives both counts and their ratio.

The catalogue is bench/floor.c's (about one distinct name in five records, half Cyrillic);
the second catalogue is the same disk scanned again (bench/run.py's rescanned), as
bench/collection.py makes it.

    python3 bench/instructions.py --against OLD/build/vestilon        # 10^5 records
    python3 bench/instructions.py --records 10000                     # quicker
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run as bench  # noqa: E402  the shared helpers: build_tools, session

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
COLLECTED = re.compile(rb"Collected : (\d+)")


def operations():
    """(name, argv after the binary, standard input, files copied afresh before each run)."""
    session = bench.session
    return [
        ("dialogue list", [], session(b"2\n"), ()),
        ("dialogue export", [], session(b"3\nout.txt\ny\n"), ()),
        ("dialogue import", [], b"\n2\nkat.txt\nimp.dat\ny\n0\ny\n", ()),
        ("dialogue report", [], session(b"6\n\n"), ()),
        ("dialogue delete", [], b"\n3\ndel.dat\n5\n1\ny\n0\ny\n", ("del.dat",)),
        ("list", ["list", "kat.dat"], b"", ()),
        ("list --format=csv", ["list", "--format=csv", "kat.dat"], b"", ()),
        ("list --format=json", ["list", "--format=json", "kat.dat"], b"", ()),
        ("find", ["find", "*.txt", "kat.dat"], b"", ()),
        ("find -c --size", ["find", "-c", "--size=+60000", "*", "kat.dat"], b"", ()),
        ("report", ["report", "kat.dat"], b"", ()),
        ("export --force", ["export", "--force", "kat.dat", "cmd.txt"], b"", ()),
        ("import --force", ["import", "--force", "kat.txt", "cmd.dat"], b"", ()),
        ("delete --match", ["delete", "--match=*.txt", "del.dat"], b"", ("del.dat",)),
        ("check", ["check", "kat.dat"], b"", ()),
        ("summary", ["summary", "kat.dat"], b"", ()),
        ("dups", ["dups", "kat.dat"], b"", ()),
        ("dups --by=name", ["dups", "--by=name", "kat.dat"], b"", ()),
        ("diff", ["diff", "kat.dat", "new.dat"], b"", ()),
        ("scan -r", ["scan", "-r", "tree", "scan.dat"], b"", ("scan.dat",)),
        ("scan -r --update", ["scan", "-r", "--update", "tree", "upd.dat"], b"", ("upd.dat",)),
        ("scan -r --update -N", ["scan", "-r", "--update", "--no-extension", "tree", "upd.dat"],
         b"", ("upd.dat",)),
    ]


def prepare(work, floor, records):
    subprocess.run([floor, "generate", str(records), "kat.dat", "kat.txt"], cwd=work, check=True)
    with open(os.path.join(work, "kat.dat"), "rb") as f:
        old = f.read()
    with open(os.path.join(work, "new.dat"), "wb") as g:
        g.write(bench.rescanned(old))
    for i in range(records // 10):
        sub = os.path.join(work, "tree", f"d{i // 1000:04d}")
        if i % 1000 == 0:
            os.makedirs(sub)
        path = os.path.join(sub, f"f{i % 1000:07d}.txt")
        with open(path, "wb") as f:
            f.write(b"x" * (i % 100))
        os.utime(path, (1_300_000_000 + i, 1_300_000_000 + i))
    shutil.copyfile(os.path.join(work, "kat.dat"), os.path.join(work, "master.dat"))
    shutil.copyfile(os.path.join(work, "new.dat"), os.path.join(work, "upd.master"))


def counted(binary, argv, script, work, fresh):
    """The instructions of one run, from a fresh copy of the files it changes."""
    for name in fresh:
        source = "upd.master" if name == "upd.dat" else "master.dat"
        if name == "scan.dat":
            if os.path.exists(os.path.join(work, name)):
                os.remove(os.path.join(work, name))
            continue
        shutil.copyfile(os.path.join(work, source), os.path.join(work, name))
        # An extension a run left beside it would be another catalogue's to the next run.
        if os.path.exists(os.path.join(work, name + ".vxt")):
            os.remove(os.path.join(work, name + ".vxt"))
    for name in ("out.txt", "imp.dat", "cmd.txt", "cmd.dat"):
        open(os.path.join(work, name), "wb").close()
    process = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", binary] + argv,
        cwd=work, input=script, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
        env=dict(os.environ, LC_ALL="C"))
    # find, dups and diff answer 1 for "none", as grep and diff do; a failure is 2 or above,
    # or 1 from a command that has no other answer.
    answers = (0, 1) if argv and argv[0] in ("find", "dups", "diff") else (0,)
    if process.returncode not in answers:
        sys.exit(f"{argv} exited with {process.returncode}")
    found = COLLECTED.search(process.stderr)
    if not found:
        sys.exit(f"{argv}: callgrind gave no count:\n{process.stderr.decode(errors='replace')}")
    return int(found.group(1))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--records", type=int, default=100000)
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "vestilon"))
    parser.add_argument("--against", help="a second binary, run on the same files")
    args = parser.parse_args()
    binaries = [os.path.abspath(args.binary)] + ([os.path.abspath(args.against)]
                                                 if args.against else [])
    bench.build_tools(binaries[0], ("floor",))
    work = tempfile.mkdtemp(prefix="vestilon-instructions-",
                            dir=os.environ.get("TMPDIR", "/var/tmp"))
    try:
        prepare(work, bench.TOOLS["floor"], args.records)
        heading = f"{'operation':<22}{'instructions':>15}"
        if args.against:
            heading += f"{'against':>15}{'ratio':>9}"
        print(f"{args.records} records, {args.records // 10} files to scan")
        print(heading)
        for name, argv, script, fresh in operations():
            counts = [counted(binary, argv, script, work, fresh) for binary in binaries]
            line = f"{name:<22}{counts[0]:>15,}"
            if args.against:
                line += f"{counts[1]:>15,}{counts[0] / counts[1]:>9.4f}"
            print(line, flush=True)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
