#!/usr/bin/env python3
"""The records of list, find, dups and diff in --format=csv and --format=json, and summary's
JSON, read back by Python's own parsers (csv, json): every record's fields, for names that hold
commas, quotes, backslashes, control characters and Cyrillic letters, and dates that no
calendar has, with the column dups and diff lead with.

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


def run(folder, *arguments, status=0):
    env = {"PATH": os.environ.get("PATH", ""), "LC_ALL": "C.UTF-8"}
    done = subprocess.run([binary, *arguments], cwd=folder, env=env, capture_output=True)
    if done.returncode != status or done.stderr:
        sys.exit(f"FAIL: {arguments}: status {done.returncode}, {done.stderr!r}")
    return done.stdout.decode("utf-8")


def want(catalogue, number, lead=None):
    name, ext, _, _, _, size, date = RECORDS[number - 1]
    row = {"catalogue": catalogue, "number": number, "name": name, "ext": ext, "date": date,
           "size": size}
    if lead:
        row = {**lead, **row}
    return row


def read_json(text):
    return [json.loads(line) for line in text.splitlines()]


def read_csv(text):
    rows = list(csv.DictReader(io.StringIO(text, newline="")))
    for row in rows:
        for column in ("number", "size", "group"):
            if column in row:
                row[column] = int(row[column])
        row["date"] = row["date"] or None
    return rows


def check(what, rows, wanted):
    if rows != wanted:
        sys.exit(f"FAIL: {what}: {rows} where {wanted}")


with tempfile.TemporaryDirectory() as folder:
    for name, records in (("kat.dat", RECORDS), ("new.dat", RECORDS[1:])):
        with open(os.path.join(folder, name), "wb") as catalogue:
            for record in records:
                catalogue.write(record_bytes(*record[:6]))
    everything = range(1, len(RECORDS) + 1)
    for form, read in (("json", read_json), ("csv", read_csv)):
        check(f"list, {form}", read(run(folder, "list", f"--format={form}", "kat.dat")),
              [want("kat.dat", number) for number in everything])
        check(f"find, {form}", read(run(folder, "find", f"--format={form}", "*", "kat.dat")),
              [want("kat.dat", number) for number in everything])
        # Every record of new.dat is one of kat.dat: each group holds the two.
        dups = read(run(folder, "dups", f"--format={form}", "kat.dat", "new.dat"))
        check(f"dups, {form}", dups,
              [row for group, number in enumerate(everything[1:], 1)
               for row in (want("kat.dat", number, {"group": group}),
                           {**want("kat.dat", number, {"group": group}), "catalogue": "new.dat",
                            "number": number - 1})])
        check(f"diff, {form}",
              read(run(folder, "diff", f"--format={form}", "kat.dat", "new.dat", status=1)),
              [want("kat.dat", 1, {"change": "-"})])
    summary = json.loads(run(folder, "summary", "--format=json", "kat.dat"))
    check("summary", summary,
          {"catalogue": "kat.dat", "records": 5, "bytes": 512 + 7 + 0 + 65535 + 1,
           "earliest": "2011-02-01", "latest": "2024-02-29", "names": 5,
           "extensions": [{"ext": "y", "records": 1, "bytes": 65535},
                          {"ext": "txt", "records": 1, "bytes": 512},
                          {"ext": "t", "records": 1, "bytes": 7},
                          {"ext": "док", "records": 1, "bytes": 1},
                          {"ext": "x", "records": 1, "bytes": 0}]})
print("formats passed")
