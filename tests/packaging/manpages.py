#!/usr/bin/env python3
"""Each program's manual page against its --help: the same options on both sides, and a
page that man renders without a warning.

    manpages.py PAGE.1 PROGRAM [PAGE.1 PROGRAM ...]
"""
import os
import re
import subprocess
import sys

OPTION = re.compile(r"--[a-z][a-z-]*[a-z]")


def options_of(text):
    return set(OPTION.findall(text))


def check(page, program):
    problems = []
    help_text = subprocess.run([program, "--help"], capture_output=True, text=True,
                               check=True, env=dict(os.environ, LC_ALL="C.UTF-8")).stdout
    with open(page, encoding="utf-8") as f:
        source = f.read()
    # Roff writes a hyphen as \- and leaves font changes (\fB, \fR, \fP, \fI) inside words.
    page_text = re.sub(r"\\f[BIRP]", "", source.replace("\\-", "-"))
    name = os.path.basename(program)
    for option in sorted(options_of(help_text) - options_of(page_text)):
        problems.append(f"{page}: {option} of '{name} --help' is missing")
    for option in sorted(options_of(page_text) - options_of(help_text)):
        problems.append(f"{page}: {option} is not an option of {name}")
    rendered = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", page],
                              capture_output=True, text=True,
                              env=dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80"))
    if rendered.returncode != 0 or rendered.stderr.strip():
        problems.append(f"{page}: man -l says: {rendered.stderr.strip()}")
    if name not in rendered.stdout:
        problems.append(f"{page}: the rendered page does not name {name}")
    return problems


def main(args):
    if not args or len(args) % 2:
        print(__doc__, file=sys.stderr)
        return 2
    problems = []
    for page, program in zip(args[::2], args[1::2]):
        problems += check(page, program)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
