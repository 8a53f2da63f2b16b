#!/usr/bin/env python3
"""list --format=csv and --format=json read back by Python's own parsers (csv, json): every
record's fields, for names that hold commas, quotes, backslashes, control characters and
Cyrillic letters, and dates that no calendar has.

    formats_test.py BINARY
"""
import csv
import io
import json
import os
import subprocess
import sys
import tempfile

binary = os.path.abspath(sys.argv[1])

# name, ext, day, month, year, size; the records are written byte for byte, as a damaged
# catalogue may hold anything.
RECORDS = [
    ("readme", "txt", 1, 2, 2011, 512, "2011-02-01"),
    ('a,b"c', "t", 31, 2, 2011, 7, None),
    ("back\\sl", "x", 29, 2, 2024, 0, "2024-02-29"),
    ("tab\tnl\n", "y", 29, 2, 2023, 65535, None),
    ("файл", "док", 0, 13, 999, 1, None),
]


def record_bytes(name, ext, day, month, year, size):
    name_b, ext_b = name.encode("cp1251"), ext.encode("cp1251")
    return (bytes([len(name_b)]) + name_b.ljust(8, b"\0") + bytes([len(ext_b)]) +
            ext_b.ljust(3, b"\0") + b"\0" + bytes([day, month]) + year.to_bytes(2, "little") +
            size.to_bytes(2, "little"))


def run(folder, *arguments):
    env = {"PATH": os.environ.get("PATH", ""), "LC_ALL": "C.UTF-8"}
    done = subprocess.run([binary, *arguments], cwd=folder, env=env, capture_output=True)
    if done.returncode != 0 or done.stderr:
        sys.exit(f"FAIL: {arguments}: status {done.returncode}, {done.stderr!r}")
    return done.stdout


def check(what, rows):
    if len(rows) != len(RECORDS):
        sys.exit(f"FAIL: {what}: {len(rows)} rows")
    for number, (row, record) in enumerate(zip(rows, RECORDS), 1):
        name, ext, _, _, _, size, date = record
        want = {"catalogue": "kat.dat", "number": number, "name": name, "ext": ext,
                "date": date, "size": size}
        if row != want:
            sys.exit(f"FAIL: {what}: {row} where {want}")


with tempfile.TemporaryDirectory() as folder:
    with open(os.path.join(folder, "kat.dat"), "wb") as catalogue:
        for record in RECORDS:
            catalogue.write(record_bytes(*record[:6]))

    text = run(folder, "list", "--format=json", "kat.dat").decode("utf-8")
    check("json", [json.loads(line) for line in text.splitlines()])

    text = run(folder, "list", "--format=csv", "kat.dat").decode("utf-8")
    rows = list(csv.DictReader(io.StringIO(text, newline="")))
    for row in rows:
        row["number"], row["size"] = int(row["number"]), int(row["size"])
        row["date"] = row["date"] or None
    check("csv", rows)
print("formats passed")
