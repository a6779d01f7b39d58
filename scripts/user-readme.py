#!/usr/bin/env python3
"""Writes the user readme that ships in both packs (README.txt) from
README.md: its opening paragraph and its user part ("For Windows users"),
so that the two cannot drift apart. Plain text a Notepad user reads: UTF-8
with a byte-order mark (or Notepad shows "â€”" for every dash), CRLF,
headings underlined, tables laid out in columns, code blocks indented, and
no Markdown mark left.

    python3 scripts/user-readme.py VERSION OUT
"""
import os
import re
import sys
import textwrap


def inline(text):
    """Inline Markdown taken off: code spans (single or double backticks),
    bold, links and escapes."""
    text = re.sub(r"``\s?(.+?)\s?``", r"\1", text)
    text = re.sub(r"(?<!\\)`([^`]*)`", r"\1", text)
    text = text.replace("\\`", "`")
    text = re.sub(r"\*\*(.+?)\*\*", r"\1", text)
    text = re.sub(r"!\[[^\]]*\]\([^)]*\)", "", text)
    text = re.sub(r"\[([^\]]+)\]\(([^)]+)\)", r"\1 (\2)", text)
    return text


def table(rows):
    """A Markdown table as columns, the header underlined; a cell too wide
    for a window of 100 characters wraps within its column."""
    cells = [[inline(c.strip()) for c in re.split(r"(?<!\\)\|", row.strip().strip("|"))] for row in rows]
    cells = [r for r in cells if not all(re.fullmatch(r":?-+:?", c) for c in r)]
    count = max(len(r) for r in cells)
    natural = [max(len(r[i]) for r in cells if i < len(r)) for i in range(count)]
    room = 96 - 2 * count
    widths = list(natural)
    while sum(widths) > room and max(widths) > 20:
        widths[widths.index(max(widths))] -= 1
    out = []
    for n, row in enumerate(cells):
        wrapped = [textwrap.wrap(c, widths[i]) or [""] for i, c in enumerate(row)]
        for k in range(max(len(w) for w in wrapped)):
            parts = [(w[k] if k < len(w) else "").ljust(widths[i]) for i, w in enumerate(wrapped)]
            out.append(("  " + "  ".join(parts)).rstrip())
        if n == 0:
            out.append("  " + "  ".join("-" * w for w in widths))
    return out


def convert(markdown):
    lines = []
    rows = []
    in_code = False
    for line in markdown.splitlines():
        if line.startswith("```"):
            in_code = not in_code
            continue
        if in_code:
            lines.append("    " + line)
            continue
        if line.startswith("|"):
            rows.append(line)
            continue
        if rows:
            lines += table(rows)
            rows = []
        if re.fullmatch(r"-{3,}", line.strip()):
            continue
        heading = re.match(r"^#+ (.*)$", line)
        if heading:
            title = inline(heading.group(1))
            lines += [title, "-" * len(title)]
            continue
        lines.append(inline(line))
    if rows:
        lines += table(rows)
    # Bold, emphasis and code may run over a line's end.
    # The grave-accent key itself is the one backtick a user reads.
    text = "\r\n".join(lines).replace("Alt+`", "Alt+\0")
    text = re.sub(r"\*\*(.+?)\*\*", r"\1", text, flags=re.S)
    text = re.sub(r"`([^`]*\r\n[^`]*)`", r"\1", text)
    text = re.sub(r"(?<![\w*])\*([^*\s][^*]*?)\*(?![\w*])", r"\1", text)
    return text.replace("Alt+\0", "Alt+`")


def main(version, out):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
        text = f.read()
    title = "Kiwo %s - a keep-awake utility for Windows" % version
    opening = text[text.index("Kiwo is a small"):].split("\n\n", 1)[0]
    start = text.index("## For Windows users")
    end = text.index("## For developers")
    user = text[start:end].split("\n", 1)[1]
    body = "\r\n".join([title, "=" * len(title), "", convert(opening), "", convert(user).strip(), "",
                        "Licence: MIT, see LICENSE.txt."])
    body = re.sub(r"(\r\n){3,}", "\r\n\r\n", body)
    with open(out, "w", encoding="utf-8-sig", newline="") as f:
        f.write(body.rstrip() + "\r\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
