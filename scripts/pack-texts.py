#!/usr/bin/env python3
"""Packs the interface texts of strings/texts/*.inc for kiwo.exe: each
language's texts, one after the other and each ended by a NUL, as one raw
deflate stream (RFC 1951). The build runs this; common/UInflate.h unpacks a
language the first time Kiwo speaks it, and strings/UTranslations.cpp checks
at compile time that every stream unpacks to exactly the texts the compiler
reads from the same files, so that this reader and the compiler's can never
disagree unnoticed.

usage: pack-texts.py OUTPUT LANGUAGE.inc...   (the languages in TLang order)
       pack-texts.py --text OUTPUT NAME=FILE.inc...

The second form packs single long texts (the settings file's template, the
help), each written in its file as KIWO_TEXT("..." "..."), as one stream
each: Packed<NAME>[] and its unpacked length Packed<NAME>Length.
"""
import re
import sys
import zlib

LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')


def texts_of(path, opening="Row("):
    with open(path, encoding="utf-8") as f:
        source = f.read()
    body = "\n".join(line for line in source.split("\n") if not line.lstrip().startswith("//"))
    start = body.index(opening) + len(opening)
    end = body.rindex(")")
    texts, current, at = [], None, start
    while at < end:
        if body[at].isspace():
            at += 1
            continue
        literal = LITERAL.match(body, at)
        if literal:
            # Adjacent literals are one text, as the compiler joins them.
            current = (current or "") + unescape(literal.group(1), path)
            at = literal.end()
        elif body[at] == "," and current is not None:
            texts.append(current)
            current, at = None, at + 1
        else:
            sys.exit("%s: unexpected %r in the row" % (path, body[at:at + 20]))
    if current is not None:
        texts.append(current)
    return texts


ESCAPES = {"\\": "\\", '"': '"', "n": "\n", "r": "\r", "t": "\t"}


def unescape(text, path):
    def one(match):
        if match.group(1) not in ESCAPES:
            sys.exit('%s: the escape \\%s is not one this packer reads' % (path, match.group(1)))
        return ESCAPES[match.group(1)]
    return re.sub(r"\\(.)", one, text)


def pack(raw):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15, 9)
    return packer.compress(raw) + packer.flush()


def byte_lines(name, packed):
    lines = ["inline constexpr unsigned char %s[] = {" % name]
    for at in range(0, len(packed), 20):
        lines.append("    " + ",".join(str(b) for b in packed[at:at + 20]) + ",")
    lines.append("};")
    return lines


def main_texts(output, pairs):
    lines = ["// Made by scripts/pack-texts.py at build time.", ""]
    for pair in pairs:
        name, path = pair.split("=", 1)
        texts = texts_of(path, "KIWO_TEXT(")
        if len(texts) != 1:
            sys.exit("%s: one text in KIWO_TEXT(...), not %d" % (path, len(texts)))
        raw = texts[0].encode("utf-8")
        lines += byte_lines("Packed" + name, pack(raw))
        lines.append("inline constexpr std::size_t Packed%sLength = %d;" % (name, len(raw)))
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def main():
    if sys.argv[1] == "--text":
        return main_texts(sys.argv[2], sys.argv[3:])
    output, inputs = sys.argv[1], sys.argv[2:]
    lines = ["// Made by scripts/pack-texts.py from strings/texts/*.inc at build time.", ""]
    rows = []
    for number, path in enumerate(inputs):
        raw = b"".join(text.encode("utf-8") + b"\0" for text in texts_of(path))
        name = "PackedRow%d" % number
        lines += byte_lines(name, pack(raw))
        rows.append("{%s, sizeof %s, %d}" % (name, name, len(raw)))
    lines.append("inline constexpr TPackedRow PackedRows[] = {")
    lines += ["    %s," % row for row in rows]
    lines.append("};")
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
