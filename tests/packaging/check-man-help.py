#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks that each man page holds its program's whole --help, as printed.

The man pages are the programs' full reference, written from their --help at
build time (help2man, and man/cli-manpage.py for the companion's commands), so
nothing else keeps a copy of the help. This check keeps the writing honest: every
paragraph of a program's --help, and for the companion every paragraph of each
command's --help, must be found in the page as man shows it, word for word and in
order. Only what the page writers do on purpose is let through: the usage line
becomes the synopsis or a command's heading, a heading such as "Options:" a
section of the page, "-h,--help" may read "-h, --help", REQUIRED "(required)",
and the paragraph "Exit status: ..." becomes the section EXIT STATUS.

    check-man-help.py PAGE_FOLDER PROGRAM...

PAGE_FOLDER holds PROGRAM's page as <program name>.1.
"""
import os
import re
import subprocess
import sys


def run_help(program, *command):
    return subprocess.run([program, *command, "--help"], check=True, capture_output=True,
                          text=True).stdout


def page_text(page):
    """The page as man shows it, without hyphenation or justification, which would
    break or stretch the help's words."""
    environment = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
    return subprocess.run(["man", "--no-hyphenation", "--no-justification", "-E", "UTF-8",
                           "-l", page], check=True, capture_output=True, text=True,
                          env=environment).stdout


def normal(text):
    """Words separated by one blank; a list's ", " as ","; (required) as REQUIRED."""
    text = " ".join(text.split())
    text = text.replace("(required)", "REQUIRED")
    return text.replace(", ", ",")


def paragraphs(help_text):
    """The help's paragraphs, each as the page must hold it and as printed: the
    usage line left out, and a paragraph's heading ("Options:", "Memory and
    identity:") too."""
    blocks = []
    block = []
    for line in help_text.splitlines() + [""]:
        if line.strip():
            if not line.startswith("Usage: "):
                block.append(line)
            continue
        if block and re.fullmatch(r"[A-Z][A-Za-z ]*:", block[0]):
            block = block[1:]
        if block:
            text = normal("\n".join(block))
            if text.startswith("Exit status: "):
                text = text[len("Exit status: "):]
            blocks.append((text, "\n".join(block)))
        block = []
    return blocks


def commands_of(help_text):
    names = []
    listing = False
    for line in help_text.splitlines():
        if line.rstrip() == "Commands:":
            listing = True
        elif listing and not line.strip():
            break
        elif listing:
            match = re.match(r"^  ([a-z][\w-]*)(\s|$)", line)
            if match:
                names.append(match.group(1))
    return names


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    folder, programs = sys.argv[1], sys.argv[2:]
    failures = []
    checked = 0
    for program in programs:
        name = os.path.basename(program)
        page = os.path.join(folder, name + ".1")
        text = normal(page_text(page))
        top = run_help(program)
        helps = [([], top)] + [([command], run_help(program, command))
                               for command in commands_of(top)]
        for command, help_text in helps:
            for paragraph, printed in paragraphs(help_text):
                checked += 1
                if paragraph not in text:
                    failures.append(f"{page} lacks this paragraph of "
                                    f"'{' '.join([name, *command, '--help'])}':\n{printed}")
    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"{checked} paragraphs of help in {len(programs)} man pages, {len(failures)} missing")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
