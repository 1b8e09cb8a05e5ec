#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks that every relative link in the project's Markdown files leads somewhere.

For each tracked *.md file (every *.md under the source folder when it is no git
checkout), each link and image outside code, inline ([text](target)), by
reference ([id]: target) or as an HTML href/src, must name a file or folder of
the project (tracked, so a file that exists only in a build folder does not
count), and a #anchor must be a heading of that Markdown file (as GitHub makes
its anchors) or an id/name the file sets. Links with a scheme (https:, mailto:)
are left alone: they are no part of the tree.

    check-links.py SOURCE_FOLDER
"""
import os
import re
import subprocess
import sys
import urllib.parse

SKIPPED_FOLDERS = {".git"}


def markdown_files(root):
    """The tracked Markdown files, relative to root, and the tracked files."""
    try:
        listed = subprocess.run(["git", "-C", root, "ls-files", "-z"], check=True,
                                capture_output=True, text=True).stdout
        tracked = {name for name in listed.split("\0") if name}
    except (OSError, subprocess.CalledProcessError):
        tracked = set()
        for folder, subfolders, names in os.walk(root):
            subfolders[:] = [d for d in subfolders
                             if d not in SKIPPED_FOLDERS and not d.startswith("build")]
            for name in names:
                tracked.add(os.path.relpath(os.path.join(folder, name), root))
    tracked = {name.replace(os.sep, "/") for name in tracked}
    return sorted(name for name in tracked if name.endswith(".md")), tracked


def without_code(text, spans=True):
    """The text with fenced code blocks, and code spans unless spans is false,
    blanked (line numbers kept)."""
    lines = []
    fence = None
    for line in text.split("\n"):
        stripped = line.lstrip()
        if fence is None:
            match = re.match(r"(`{3,}|~{3,})", stripped)
            if match:
                fence = match.group(1)[0] * len(match.group(1))
                lines.append("")
                continue
        else:
            if stripped.startswith(fence):
                fence = None
            lines.append("")
            continue
        if spans:
            line = re.sub(r"(`+)(?:(?!\1).)+?\1", lambda m: " " * len(m.group(0)), line)
        lines.append(line)
    return "\n".join(lines)


def github_anchor(heading):
    """The anchor GitHub gives a heading: lower case, punctuation dropped, blanks
    made hyphens."""
    text = re.sub(r"`([^`]*)`", r"\1", heading)
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", text)  # a link shows its text
    text = re.sub(r"<[^>]+>", "", text)
    text = text.strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors_of(path):
    """Every anchor a Markdown file offers: its headings' (numbered as GitHub numbers
    repeated ones) and the ids and names of its HTML elements."""
    with open(path, encoding="utf-8") as source:
        text = source.read()
    found = set()
    counts = {}
    plain = without_code(text)
    lines = without_code(text, spans=False).split("\n")
    for i, line in enumerate(lines):
        heading = None
        match = re.match(r" {0,3}#{1,6}\s+(.*?)\s*#*\s*$", line)
        if match:
            heading = match.group(1)
        elif (i + 1 < len(lines) and line.strip() and re.match(r" {0,3}(=+|-+)\s*$", lines[i + 1])
              and not re.match(r" {0,3}([-*+]\s|\d+[.)]\s|\|)", line)):
            heading = line.strip()
        if heading is None:
            continue
        anchor = github_anchor(heading)
        number = counts.get(anchor, 0)
        counts[anchor] = number + 1
        found.add(anchor if number == 0 else f"{anchor}-{number}")
    for match in re.finditer(r"""<[a-zA-Z][^>]*\s(?:id|name)\s*=\s*["']([^"']+)["']""", plain):
        found.add(match.group(1))
    return found


LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*(<[^>]*>|[^\s()]*(?:\([^\s()]*\)[^\s()]*)*)"
                  r"(?:\s+(?:\"[^\"]*\"|'[^']*'|\([^)]*\)))?\s*\)")
REFERENCE = re.compile(r"^ {0,3}\[[^\]]+\]:\s*(<[^>]*>|\S+)", re.MULTILINE)
HTML = re.compile(r"""<[a-zA-Z][^>]*\s(?:href|src)\s*=\s*["']([^"']*)["']""")


def links_of(text):
    """(line number, target) of every link outside code."""
    plain = without_code(text)
    found = []
    for pattern in (LINK, REFERENCE, HTML):
        for match in pattern.finditer(plain):
            target = match.group(1)
            if target.startswith("<") and target.endswith(">"):
                target = target[1:-1]
            found.append((plain.count("\n", 0, match.start()) + 1, target))
    return sorted(found)


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    root = os.path.abspath(sys.argv[1])
    documents, tracked = markdown_files(root)
    if not documents:
        raise SystemExit(f"no Markdown files under {root}")
    folders = {os.path.dirname(name) for name in tracked}
    for name in list(folders):
        while name:
            name = os.path.dirname(name)
            folders.add(name)
    anchor_cache = {}
    failures = []
    checked = 0
    for document in documents:
        with open(os.path.join(root, document), encoding="utf-8") as source:
            text = source.read()
        for line, target in links_of(text):
            if re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*:", target) or target.startswith("//"):
                continue  # a URL: not in the tree
            checked += 1
            where = f"{document}:{line}: {target}"
            path, _, anchor = target.partition("#")
            path = urllib.parse.unquote(path)
            if path:
                base = "" if path.startswith("/") else os.path.dirname(document)
                name = os.path.normpath(os.path.join(base, path.lstrip("/"))).replace(os.sep, "/")
                if name == ".":
                    name = ""
                if name.startswith("../") or name == "..":
                    failures.append(f"{where}: leads out of the project")
                    continue
                if name not in tracked and name not in folders:
                    failures.append(f"{where}: no such file in the project (or not tracked by git)")
                    continue
            else:
                name = document
            if not anchor:
                continue
            if not name.endswith(".md"):
                failures.append(f"{where}: an anchor into a file that is no Markdown")
                continue
            if name not in anchor_cache:
                anchor_cache[name] = anchors_of(os.path.join(root, name))
            if urllib.parse.unquote(anchor) not in anchor_cache[name]:
                failures.append(f"{where}: {name} has no heading or id for #{anchor}")
    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"{checked} relative links in {len(documents)} Markdown files, "
          f"{len(failures)} dead")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
