#!/usr/bin/env python3
"""The damage sweep: one small image of every format scan reads, made here with the tools people
make them with, is cut at many offsets and has bytes changed at many others; each damaged copy is
held against the format's own tool. Whenever the tool says the copy is damaged, `scan` must exit
1, and `scan --update` of the whole image's catalogue must remove no record.

    damage_sweep.py BINARY [--full]

Unless asked for the full sweep, a fixed sample of offsets is tried (under a minute on 2 cores,
the number of parallel runs under CI=true; VESTILON_SWEEP_JOBS sets it); --full (or
VESTILON_FULL_SWEEP=1) tries every offset on a grid of 400 per image and every 512-byte
boundary. The counts
are printed per format: tool and scan agree that the copy is damaged, both take it as whole, scan
alone refuses it (the tool does not look there), and the defects, where the tool refuses and scan
does not, each named. A format whose tool is missing is skipped and named, and the sweep then
ends with status 77, which CTest shows as a skip.
"""
import concurrent.futures
import os
import random
import shutil
import subprocess
import sys
import tempfile

binary = os.path.abspath(sys.argv[1])
full = "--full" in sys.argv[2:] or os.environ.get("VESTILON_FULL_SWEEP") == "1"
ENV = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C.UTF-8", "TZ": "UTC"}

# Each format: how the image is made from the folder disk, and the tool's verdicts (commands
# whose failure, or whose words on standard error, say the image is damaged).
FORMATS = [
    ("disk.tar", "tar cf disk.tar disk", ["tar -tf {}"]),
    ("disk.tgz", "tar czf disk.tgz disk", ["gzip -t {}", "tar -tzf {}"]),
    ("disk.tbz", "tar cjf disk.tbz disk", ["bzip2 -t {}", "tar -tjf {}"]),
    ("disk.txz", "tar cJf disk.txz disk", ["xz -t {}", "tar -tJf {}"]),
    ("disk.tzst", "tar --zstd -cf disk.tzst disk", ["zstd -qt {}", "tar --zstd -tf {}"]),
    ("disk.zip", "zip -qrX disk.zip disk", ["unzip -tqq {}"]),
    ("disk.7z", "7z a -bd -bso0 disk.7z disk", ["7z t -bso0 -bsp0 {}"]),
    ("disk.cpio", "find disk | cpio -o -H newc --quiet > disk.cpio", ["cpio -it --quiet < {}"]),
    ("disk.iso", "xorriso -as mkisofs -quiet -R -J -o disk.iso disk",
     ["xorriso -osirrox on -abort_on FAILURE -return_with SORRY 32 -indev {} -extract / x.out"]),
]



def sh(command, folder):
    return subprocess.run(command, shell=True, cwd=folder, env=ENV, capture_output=True)


def make_tree(folder):
    rng = random.Random(25)
    os.makedirs(os.path.join(folder, "disk", "sub"))
    files = {"readme.txt": 700, "data.bin": 5000, "empty.txt": 0, "sub/inner.dat": 3000,
             "words.txt": 9000}
    for name, size in files.items():
        path = os.path.join(folder, "disk", name)
        # Half text, half noise: compressed streams with both kinds of block.
        data = bytes(rng.choice(b"abc de\n") for _ in range(size // 2))
        data += bytes(rng.getrandbits(8) for _ in range(size - size // 2))
        with open(path, "wb") as out:
            out.write(data)
    for name in files:
        os.utime(os.path.join(folder, "disk", name), (946728000, 946728000))  # 2000-01-01 12:00


def tool_says_damaged(verdicts, image, folder):
    """True when the tool says the image is damaged."""
    for verdict in verdicts:
        shutil.rmtree(os.path.join(folder, "x.out"), ignore_errors=True)
        done = sh(verdict.format(image), folder)
        if done.returncode != 0:
            return True
        # cpio says "skipped N bytes of junk" and exits 0; xorriso takes a file it finds no
        # image in for a blank medium, with its own exit status 0.
        err = done.stderr.decode(errors="replace")
        if "cpio" in verdict and err.strip():
            return True
        if "xorriso" in verdict and ("is blank" in err or "SORRY" in err):
            return True
    return False


def records(data):
    return [data[at:at + 20] for at in range(0, len(data) - len(data) % 20, 20)]


def name_of(record):
    return record[:9 + 1 + 3]


def try_damage(name, verdicts, whole, catalogue, kind, offset):
    with tempfile.TemporaryDirectory() as folder:
        damaged = bytearray(whole[:offset]) if kind == "cut" else bytearray(whole)
        if kind == "byte":
            damaged[offset] ^= 0x5A
        image = os.path.join(folder, name)
        with open(image, "wb") as out:
            out.write(damaged)
        tool = tool_says_damaged(verdicts, name, folder)
        scan = subprocess.run([binary, "scan", "-r", "-q", name, "new.dat"], cwd=folder, env=ENV,
                              capture_output=True)
        with open(os.path.join(folder, "kat.dat"), "wb") as out:
            out.write(catalogue)
        update = subprocess.run([binary, "scan", "-r", "-q", "--update", name, "kat.dat"],
                                cwd=folder, env=ENV, capture_output=True)
        with open(os.path.join(folder, "kat.dat"), "rb") as result:
            after = result.read()
        kept = {name_of(r) for r in records(after)}
        removed = [r for r in records(catalogue) if name_of(r) not in kept]
        problem = None
        if scan.returncode not in (0, 1) or update.returncode not in (0, 1):
            problem = "scan ended with %d/%d: %s" % (scan.returncode, update.returncode,
                                                     scan.stderr.decode(errors="replace"))
        elif tool is True and (scan.returncode != 1 or update.returncode != 1 or removed):
            problem = "the tool says damaged; scan %d, --update %d removing %d" % (
                scan.returncode, update.returncode, len(removed))
        return tool, scan.returncode == 1, problem


def offsets(size, rng):
    if full:
        grid = set(range(0, size, max(1, size // 400)))
        grid |= set(range(0, size, 512))
        return sorted(grid)
    # A sample, with cuts and changes on 512-byte boundaries, where tar's and cpio's members
    # and ISO's sectors begin.
    return sorted(set(rng.sample(range(size), min(size, 30))) |
                  set(rng.sample(range(0, size, 512), min(size // 512, 10))))


def main():
    work = tempfile.mkdtemp(prefix="vestilon-sweep-")
    failures = 0
    try:
        make_tree(work)
        rng = random.Random(3240)
        jobs = []
        wholes = {}
        skipped = []
        for name, make, verdicts in FORMATS:
            tool = make.split()[0]
            checker = verdicts[0].split()[0]
            if shutil.which(tool) is None or shutil.which(checker) is None:
                missing = tool if shutil.which(tool) is None else checker
                print("%-9s skipped: %s is not installed" % (name, missing))
                skipped.append(name)
                continue
            made = sh(make, work)
            if made.returncode != 0:
                print("%s: %s failed: %s" % (name, make, made.stderr.decode()))
                return 1
            with open(os.path.join(work, name), "rb") as image:
                whole = image.read()
            scanned = subprocess.run([binary, "scan", "-r", "-q", name, "kat.dat"], cwd=work,
                                     env=ENV, capture_output=True)
            with open(os.path.join(work, "kat.dat"), "rb") as kat:
                catalogue = kat.read()
            os.unlink(os.path.join(work, "kat.dat"))
            if scanned.returncode != 0 or len(catalogue) != 5 * 20:
                print("%s: the whole image scans with %d, %d bytes: %s" % (
                    name, scanned.returncode, len(catalogue), scanned.stderr.decode()))
                return 1
            wholes[name] = (verdicts, whole, catalogue)
            for kind in ("cut", "byte"):
                for offset in offsets(len(whole), rng):
                    jobs.append((name, kind, offset))
        counts = {}
        workers = int(os.environ.get("VESTILON_SWEEP_JOBS",
                                     "2" if os.environ.get("CI") == "true" else "4"))
        with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
            futures = {pool.submit(try_damage, name, wholes[name][0], wholes[name][1],
                                   wholes[name][2], kind, offset): (name, kind, offset)
                       for name, kind, offset in jobs}
            for future in concurrent.futures.as_completed(futures):
                name, kind, offset = futures[future]
                tool, refused, problem = future.result()
                row = counts.setdefault(name, [0, 0, 0, 0, 0])
                row[0] += 1
                row[1] += tool and refused
                row[2] += not tool and not refused
                row[3] += refused and not tool
                if problem:
                    row[4] += 1
                    failures += 1
                    print("DEFECT %s %s at %d: %s" % (name, kind, offset, problem))
        line = "%-9s %6s %8s %8s %10s %7s"
        print(line % ("image", "tried", "damaged", "whole", "scan only", "defects"))
        for name, _, _ in FORMATS:
            if name in counts:
                print(line % (name, *counts[name]))
        print(line % ("all", *[sum(row[i] for row in counts.values()) for i in range(5)]))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        return 1
    if skipped:
        # CTest's skip: what ran passed, but not every format could be made here.
        print("skipped, as their tools are missing: " + ", ".join(skipped))
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
