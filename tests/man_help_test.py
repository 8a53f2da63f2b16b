#!/usr/bin/env python3
"""The manual pages against each other and against the program's help: the English and the
Russian page have the same sections, the same items in each, and the same commands in the
same order, each with an example; every option a command's --help lists is named in that
command's entry of both pages, and the program's own options in both.

    man_help_test.py BINARY   (the pages are the build's, man/ beside the binary)
"""
import os
import re
import subprocess
import sys

binary = os.path.abspath(sys.argv[1])
build = os.path.dirname(binary)
pages = {"en": os.path.join(build, "man", "vestilon.1"),
         "ru": os.path.join(build, "man", "ru", "vestilon.1")}
failures = []


def fail(message):
    failures.append(message)


def plain(line):
    """A line of roff with its font changes and escaped minus signs taken out."""
    line = line.replace("\\-", "-")
    return re.sub(r"\\f[BIRP]|\\\(..|\\\[[a-z]+\]|\\&", "", line)


def read(page):
    with open(page, encoding="utf-8") as text:
        return [line.rstrip("\n") for line in text]


def sections(lines):
    """The page as [(heading, [lines])], one for each .SH."""
    found = []
    for line in lines:
        if line.startswith(".SH"):
            found.append((line, []))
        elif found:
            found[-1][1].append(line)
    return found


def command_entries(lines):
    """The COMMANDS section's entries by command name, in order: each .TP item's lines."""
    entries = []
    for line in lines:
        if line == ".TP":
            entries.append([])
        elif entries:
            entries[-1].append(line)
    named = []
    for entry in entries:
        tag = plain(entry[0])
        match = re.match(r'(?:\.BI\s+")?([a-z]+)\b', tag)
        named.append((match.group(1), entry))
    return named


def help_options(arguments):
    """The options a help lists in its option lines: (short letter or None, long name)."""
    help_text = subprocess.run([binary] + arguments + ["--help"], capture_output=True,
                               text=True, env={"LC_ALL": "C"}, check=True).stdout
    options = []
    for line in help_text.splitlines():
        match = re.match(r"^\s+(?:-(\w), )?--([a-z-]+)", line)
        if match:
            options.append((match.group(1), match.group(2)))
    return options


def names(text, short, long):
    """The options of (short, long) that `text` does not name."""
    missing = []
    if not re.search(r"(?<![\w-])--" + re.escape(long) + r"(?![\w-])", text):
        missing.append("--" + long)
    if short and not re.search(r"(?<![\w-])-" + short + r"(?![\w-])", text):
        missing.append("-" + short)
    return missing


pages_lines = {language: read(page) for language, page in pages.items()}
pages_sections = {language: sections(lines) for language, lines in pages_lines.items()}

# The same sections, with as many subsections and items each.
en, ru = pages_sections["en"], pages_sections["ru"]
if len(en) != len(ru):
    fail(f"{len(en)} sections in English, {len(ru)} in Russian")
for (en_heading, en_lines), (ru_heading, ru_lines) in zip(en, ru):
    for macro in (".SS", ".TP", ".TQ", ".EX"):
        en_count = sum(line.startswith(macro) for line in en_lines)
        ru_count = sum(line.startswith(macro) for line in ru_lines)
        if en_count != ru_count:
            fail(f"{en_heading} / {ru_heading}: {en_count} {macro} in English, {ru_count} in Russian")


def section(language, index):
    return pages_sections[language][index][1]


headings = [heading for heading, _ in en]
commands_at = headings.index(".SH COMMANDS")
examples_at = headings.index(".SH EXAMPLES")
entries = {language: command_entries(section(language, commands_at)) for language in pages}
en_commands = [name for name, _ in entries["en"]]
ru_commands = [name for name, _ in entries["ru"]]
if en_commands != ru_commands:
    fail(f"commands in English {en_commands}, in Russian {ru_commands}")

# The program's list of commands, from its help: each has its entry in both pages, and an
# example.
main_help = subprocess.run([binary, "--help"], capture_output=True, text=True,
                           env={"LC_ALL": "C"}, check=True).stdout
listed = re.findall(r"^  ([a-z]+) ", main_help, re.MULTILINE)
if sorted(listed) != sorted(en_commands):
    fail(f"--help lists {listed}, the English page {en_commands}")
for language in pages:
    example_text = "\n".join(plain(line) for line in section(language, examples_at))
    for command in listed:
        if not re.search(r"^vestilon " + command + r"\b", example_text, re.MULTILINE):
            fail(f"{language}: no example of {command}")
    whole = "\n".join(plain(line) for line in pages_lines[language])
    for short, long in help_options([]):
        for missing in names(whole, short, long):
            fail(f"{language}: the program's option {missing} is not in the page")
    for name, entry in entries[language]:
        text = "\n".join(plain(line) for line in entry)
        for short, long in help_options([name]):
            for missing in names(text, short, long):
                fail(f"{language}: {name}'s option {missing} is not in its entry")

for failure in failures:
    print("FAIL:", failure)
if failures:
    sys.exit(1)
print("manual pages and help agree")
