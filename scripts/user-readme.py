#!/usr/bin/env python3
"""Writes the user readme that ships in both packs (README.txt) from the
user part of README.md ("For Windows users"), so that the two cannot drift
apart. Plain text for Notepad: headings underlined, Markdown marks taken off.

    python3 scripts/user-readme.py VERSION OUT
"""
import os
import re
import sys


def main(version, out):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
        text = f.read()
    start = text.index("## For Windows users")
    end = text.index("## For developers")
    lines = ["Kiwo %s - simple keep-awake for Windows" % version, "=" * 44, ""]
    for line in text[start:end].splitlines()[1:]:
        if line.startswith("```"):
            continue
        heading = re.match(r"^#+ (.*)$", line)
        if heading:
            title = heading.group(1).replace("`", "")
            lines += [title, "-" * len(title)]
            continue
        line = re.sub(r"\*\*(.+?)\*\*", r"\1", line)
        line = re.sub(r"`([^`]*)`", r"\1", line)
        line = re.sub(r"\[([^\]]+)\]\(([^)]+)\)", r"\1 (\2)", line)
        lines.append(line)
    lines += ["", "Licence: MIT, see LICENSE.txt."]
    # Emphasis may run over a line's end.
    body = re.sub(r"\*([^*\s][^*]*?)\*", r"\1", "\r\n".join(lines))
    with open(out, "w", encoding="utf-8", newline="") as f:
        f.write(body.rstrip() + "\r\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
