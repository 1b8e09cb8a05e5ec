#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the companion's man page from the program itself.

help2man turns 'ledprog-cli --help' into the page, with the hand-written
sections of the include file (name, environment, files, examples). This script
adds what help2man cannot see: a COMMANDS section made from each command's own
'--help' (its options, the keys of set with their values, its notes), and an
EXIT STATUS section made from the paragraph of the top-level help that starts
with "Exit status:". So when the companion's commands or options change, the
page follows at the next build.

    cli-manpage.py PROGRAM OUTPUT INCLUDE...
"""
import os
import re
import subprocess
import sys
import tempfile


def run_help(program, *command):
    result = subprocess.run([program, *command, "--help"], check=True, capture_output=True,
                            text=True)
    return result.stdout


def roff_text(text):
    """Text for a roff line: backslashes escaped, hyphens as hyphen-minus, no request."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    if text.startswith((".", "'")):
        text = "\\&" + text
    return text


def paragraphs(lines):
    """Splits lines at blank lines."""
    block = []
    for line in lines:
        if line.strip():
            block.append(line.rstrip())
        elif block:
            yield block
            block = []
    if block:
        yield block


def entries(lines):
    """Two-column entries as CLI11 lays them out: a term indented by two blanks,
    its text after two or more blanks or on the lines below, indented further."""
    result = []
    for line in lines:
        match = re.match(r"^  (\S.*?)(?:\s{2,}(\S.*))?$", line)
        if match and not line.startswith("   "):
            result.append([match.group(1), [match.group(2)] if match.group(2) else []])
        elif result:
            result[-1][1].append(line.strip())
        else:
            result.append(["", [line.strip()]])
    return [(term, " ".join(text)) for term, text in result]


def option_term(term):
    """-o,--output FILE|DIR REQUIRED as bold options, italic arguments."""
    words = term.split()
    required = words and words[-1] == "REQUIRED"
    if required:
        words = words[:-1]
    parts = []
    for word in words:
        if word.startswith("-"):
            parts.append(", ".join("\\fB" + roff_text(name) + "\\fR"
                                   for name in word.split(",") if name))
        elif word == "...":
            parts.append(word)
        else:
            parts.append("\\fI" + roff_text(word) + "\\fR")
    return " ".join(parts) + (" (required)" if required else "")


def commands_of(top_help):
    """The command names listed under "Commands:" in the top-level help."""
    names = []
    listing = False
    for line in top_help.splitlines():
        if line.rstrip() == "Commands:":
            listing = True
        elif listing and not line.strip():
            break
        elif listing:
            match = re.match(r"^  ([a-z][\w-]*)(\s|$)", line)
            if match:
                names.append(match.group(1))
    return names


def command_section(help_text):
    """One command's --help as a subsection: heading from its usage line."""
    out = []
    lines = help_text.splitlines()
    usage = next((line for line in lines if line.startswith("Usage: ")), None)
    if usage is None:
        raise SystemExit("no usage line in:\n" + help_text)
    out.append('.SS "' + roff_text(usage[len("Usage: "):].strip()) + '"')
    # The usage line is the heading; CLI11 puts no blank line before it.
    for block in paragraphs(line for line in lines if not line.startswith("Usage: ")):
        head = block[0]
        if head in ("Positionals:", "Options:"):
            for term, text in entries(block[1:]):
                out.append(".TP")
                out.append(option_term(term))
                out.append(roff_text(text))
            continue
        # Prose, possibly ending in a table (the keys of set).
        prose = [line for line in block if not line.startswith("  ")]
        table = [line for line in block if line.startswith("  ")]
        if prose:
            out.append(".PP")
            out.append(roff_text(" ".join(line.strip() for line in prose)))
        for term, text in entries(table):
            out.append(".TP")
            out.append("\\fB" + roff_text(term) + "\\fR")
            out.append(roff_text(text))
    return out


def exit_status_of(top_help):
    for block in paragraphs(top_help.splitlines()):
        text = " ".join(line.strip() for line in block)
        if text.startswith("Exit status:"):
            return text
    return None


def move_exit_status(page, text):
    """Takes the "Exit status:" paragraph out of help2man's page and puts it,
    without its label, into an EXIT STATUS section right after COMMANDS."""
    lines = page.splitlines()
    first_words = roff_text(text)[: len("Exit status:")]
    start = next((i for i, line in enumerate(lines) if line.startswith(first_words)), None)
    if start is None:
        raise SystemExit("help2man's page has no paragraph starting with " + first_words)
    end = start + 1
    while end < len(lines) and not lines[end].startswith("."):
        end += 1
    body = " ".join(lines[start:end])[len(first_words):].strip()
    # Drop the paragraph with the .PP that opened it.
    if start > 0 and lines[start - 1] == ".PP":
        start -= 1
    del lines[start:end]
    section = ['.SH "EXIT STATUS"', body]
    commands = lines.index(".SH COMMANDS")
    at = next((i for i in range(commands + 1, len(lines)) if lines[i].startswith(".SH")),
              len(lines))
    lines[at:at] = section
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    program, output, *includes = sys.argv[1:]
    top_help = run_help(program)
    names = commands_of(top_help)
    if not names:
        raise SystemExit("no commands under 'Commands:' in " + program + " --help")
    generated = ["[COMMANDS]"]
    generated.append("Each command with its options, as")
    generated.append("\\fBledprog\\-cli\\fR \\fICOMMAND\\fR \\fB\\-\\-help\\fR")
    generated.append("shows them.")
    for name in names:
        generated.extend(command_section(run_help(program, name)))
    exit_status = exit_status_of(top_help)

    # The commands' include first: help2man places sections of its own in the
    # order the include files give them.
    with tempfile.NamedTemporaryFile("w", suffix=".h2m", delete=False) as commands:
        commands.write("\n".join(generated) + "\n")
    try:
        arguments = ["help2man", "--no-info", "--section", "1", "--include", commands.name]
        for include in includes:
            arguments += ["--include", include]
        page = subprocess.run(arguments + [program], check=True, capture_output=True,
                              text=True).stdout
    finally:
        os.unlink(commands.name)
    if exit_status:
        page = move_exit_status(page, exit_status)
    with open(output, "w") as out:
        out.write(page)


if __name__ == "__main__":
    main()
