#!/usr/bin/python3
"""Reads the built kiwo.exe and fails when anything a careful Windows user
relies on is missing: 64-bit GUI, ASLR with high entropy, DEP, terminal-server
aware, no DLL outside Windows itself, no powrprof.dll in the import table, the
version block and the manifest, and a size under its ceiling (kiwo.exe 320 KiB,
kiwo.com 200 KiB).

    /usr/bin/python3 tests/pe/check_pe.py build/windows/kiwo.exe 1.1.0.0
    /usr/bin/python3 tests/pe/check_pe.py build/windows/kiwo.com 1.1.0.0

The version is the project's (CMake passes it).
"""
import os
import sys

import pefile

# DLLs that ship with every Windows Kiwo supports.
WINDOWS_DLLS = {"kernel32.dll", "user32.dll", "shell32.dll", "msvcrt.dll", "advapi32.dll",
                "gdi32.dll", "comctl32.dll", "ole32.dll", "ntdll.dll"}
VERSION = {
    "ProductName": "Kiwo",
    "FileDescription": "Kiwo \u2014 simple keep-awake",
    "InternalName": "kiwo",
    "OriginalFilename": "kiwo.exe",
}
MANIFEST_PARTS = [
    'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"',
    'level="asInvoker"',
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  # Vista
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # 10
    "<dpiAwareness",
    "PerMonitorV2, PerMonitor",
]
# A ceiling against a library pulled in by mistake (a printf family, a
# locale, iostreams), not a budget: each feature's cost in bytes stands in
# the README's footprint table. kiwo.exe's holds what the size work gained
# (356,864 bytes) until it reaches its goal of 300 KiB; kiwo.com's is its goal.
MAX_SIZE = {"kiwo.exe": 320 * 1024, "kiwo.com": 200 * 1024}


def main(path, version):
    problems = []
    checks = 0

    def check(ok, what):
        nonlocal checks
        checks += 1
        if not ok:
            problems.append(what)

    with open(path, "rb") as f:
        data = f.read()
    pe = pefile.PE(data=data)
    opt = pe.OPTIONAL_HEADER
    chars = opt.DllCharacteristics
    check(pe.FILE_HEADER.Machine == 0x8664, "not a 64-bit (x64) image")
    # kiwo.com is the console companion; everything else is the same.
    console = path.lower().endswith(".com")
    check(opt.Subsystem == (3 if console else 2),
          "not a Windows %s subsystem image" % ("console" if console else "GUI"))
    check(chars & 0x0040, "no ASLR (DYNAMIC_BASE)")
    check(chars & 0x0020, "no high-entropy ASLR (HIGH_ENTROPY_VA)")
    check(chars & 0x0100, "no DEP (NX_COMPAT)")
    check(chars & 0x8000, "not terminal-server aware")
    ceiling = MAX_SIZE.get(os.path.basename(path).lower(), MAX_SIZE["kiwo.exe"])
    check(len(data) < ceiling, "%d bytes, over %d" % (len(data), ceiling))

    imports = [e.dll.decode().lower() for e in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
    check("powrprof.dll" not in imports, "powrprof.dll is in the import table")
    for dll in imports:
        check(dll in WINDOWS_DLLS, "imports %s, which is not part of Windows" % dll)

    strings, translation = {}, None
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                check(table.LangID.decode().upper() == "040904E4",
                      "string table %s, not 040904E4" % table.LangID.decode())
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
            for var in getattr(entry, "Var", []):
                translation = var.entry.get(b"Translation")
    expected = dict(VERSION, OriginalFilename=os.path.basename(path).lower())
    if console:
        expected["FileDescription"] = "Kiwo command line"
    for key, value in expected.items():
        check(strings.get(key) == value, "version %s is %r, not %r" % (key, strings.get(key), value))
    check(strings.get("CompanyName"), "no company name")
    check(strings.get("LegalCopyright"), "no legal copyright")
    check(translation == "0x0409 0x04e4", "translation %r, not 0x0409 0x04e4" % translation)
    for key in ("FileVersion", "ProductVersion"):
        check(strings.get(key) == version, "version %s is %r, not %r" % (key, strings.get(key), version))
    fixed = pe.VS_FIXEDFILEINFO[0] if hasattr(pe, "VS_FIXEDFILEINFO") else None
    parts = [int(p) for p in version.split(".")]
    check(fixed is not None and (fixed.FileVersionMS, fixed.FileVersionLS) ==
          ((parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3]),
          "fixed file version is not %s" % version)

    manifest = None
    for rtype in getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None).entries:
        if rtype.id == 24:  # RT_MANIFEST
            leaf = rtype.directory.entries[0].directory.entries[0].data.struct
            manifest = pe.get_data(leaf.OffsetToData, leaf.Size).decode("utf-8")
            check(rtype.directory.entries[0].id == 1, "manifest is not resource 1")
    check(manifest is not None, "no manifest")
    for part in MANIFEST_PARTS + ['name="Kiwo.Kiwo" version="%s"' % version]:
        check(manifest is not None and part in manifest, "manifest lacks %s" % part)

    for p in problems:
        print("PE problem: " + p)
    print("%s: %d bytes, imports %s" % (path, len(data), ", ".join(imports)))
    print("%d passed, %d failed" % (checks - len(problems), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
