#!/usr/bin/env python3
"""Checks the release packs: the portable zip holds exactly what it should,
the MSI's tables install Kiwo per user (local programs folder, Start menu
shortcut, Run value) with nothing needing elevation, and, under Wine, the MSI
installs, runs and uninstalls, leaving the user's settings file behind.

    python3 tests/release/check_release.py dist VERSION
"""
import os
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import xvfb  # noqa: E402  (the project's one Xvfb starter)

PROBLEMS = []
CHECKS = [0]


def check(ok, what):
    CHECKS[0] += 1
    if not ok:
        PROBLEMS.append(what)


def msi_table(msi, table):
    out = subprocess.run(["msiinfo", "export", msi, table], stdout=subprocess.PIPE,
                         check=True).stdout.decode()
    return [line.split("\t") for line in out.splitlines()[3:]]


VERSION = [None]  # the release's version, from the command line


def check_zip(path):
    with zipfile.ZipFile(path) as z:
        names = sorted(z.namelist())
        expected = sorted(["kiwo.exe", "kiwo.com", "README.txt", "LICENSE.txt"] + [
            "assets/tray/kiwo-%s.ico" % m for m in ("off", "display", "system", "saver", "perf")])
        check([n for n in names if not n.endswith("/")] == expected, "zip holds %s" % names)
        check("kiwo.ini" not in names, "the zip must not make every copy portable")
        check_readme(z.read("README.txt"))


def check_readme(raw):
    """README.txt as a Notepad user reads it: told as UTF-8 by its mark, in
    the order a new user needs it, with no Markdown left."""
    check(raw.startswith(b"\xef\xbb\xbf"), "README.txt without a byte-order mark: Notepad may show mojibake")
    readme = raw[3:]
    check(b"\r\n" in readme, "README.txt without CRLF")
    check(readme.startswith(("Kiwo %s " % VERSION[0]).encode()), "README.txt names no version")
    text = readme.decode("utf-8")
    # The user part of README.md: the keys, the timer and the command line.
    for words in ("Hotkey.KeepScreenOn", "language=", "StopBelowBattery", "Until end of day",
                  "kiwo status", "Plugged in or on battery"):
        check(words in text, "README.txt does not tell of %r" % words)
    lines = text.split("\r\n")
    check("```" not in text and "**" not in text, "Markdown left in README.txt")
    check("`" not in text.replace("Alt+`", ""), "a backtick other than the Alt+` hotkey in README.txt")
    check(not any(line.lstrip().startswith("|") for line in lines), "a Markdown table in README.txt")
    check(not any(line.strip() == "---" for line in lines), "a Markdown rule in README.txt")
    check("\u00e2\u20ac" not in text and "\ufffd" not in text, "mojibake in README.txt")
    check("make-release" not in text and "dist/" not in text, "a developer's note in README.txt")
    # What it is, where the icon is and how the menu opens come first; the
    # file's internals last.
    headings = [lines[i - 1] for i in range(1, len(lines)) if lines[i] and set(lines[i]) == {"-"}
                and len(lines[i]) == len(lines[i - 1])]
    check(headings[:5] == ["Where Kiwo is, and its menu", "What each mode does to the machine", "Hotkeys",
                           "Options: when the PC is locked, on a low battery, with the lid closed",
                           "From the command line"], "README.txt in another order: %s" % headings)
    check(headings[-2:] == ["Where the settings live", "How Kiwo gives back what it borrows"],
          "README.txt ends with %s" % headings[-2:])
    check("Right-click the icon" in "\r\n".join(lines[:30]), "README.txt does not open with where the menu is")


def check_msi(path):
    registry = msi_table(path, "Registry")
    run = [r for r in registry if r[2] == r"Software\Microsoft\Windows\CurrentVersion\Run"]
    check(len(run) == 1 and run[0][1] == "1" and run[0][3] == "Kiwo"
          and run[0][4] == '"[INSTALLDIR]kiwo.exe"', "Run value: %s" % run)
    check(all(r[1] == "1" for r in registry), "registry outside HKCU: %s" % registry)
    dirs = {r[0]: r for r in msi_table(path, "Directory")}
    check(dirs.get("INSTALLDIR", [None, None])[1:] == ["ProgramsFolder", "Kiwo"], "install folder")
    check(dirs.get("ProgramsFolder", [None, None])[1:] == ["LocalAppDataFolder", "Programs"],
          "not in the user's local programs folder")
    shortcuts = msi_table(path, "Shortcut")
    targets = sorted(s[4] for s in shortcuts if s[1] == "ProgramMenuFolder")
    check(targets == ["[INSTALLDIR]README.txt", "[INSTALLDIR]kiwo.exe"], "Start menu shortcuts: %s" % shortcuts)
    files = sorted(r[2] for r in msi_table(path, "File"))
    check(files == sorted(["kiwo.exe", "kiwo.com", "README.txt", "LICENSE.txt"] + ["kiwo-%s.ico" % m for m in
                                                      ("off", "display", "system", "saver", "perf")]),
          "files: %s" % files)
    environment = msi_table(path, "Environment")
    check(environment == [["KiwoPath", "=-PATH", "[~];[INSTALLDIR]", "KiwoExe"]],
          "the user's PATH: %s" % environment)
    actions = {r[0]: r[2] for r in msi_table(path, "InstallExecuteSequence")}
    check(actions.get("WriteEnvironmentStrings") == "5200" and
          actions.get("RemoveEnvironmentStrings") == "3300", "PATH actions not in the sequence")
    check(actions.get("LaunchKiwo") == "6601", "Kiwo is not started after an install")
    launch = {r[0]: r for r in msi_table(path, "InstallExecuteSequence")}.get("LaunchKiwo", [None, ""])
    check("UILevel=5" in launch[1] and "NOT Installed" in launch[1], "Kiwo would start after a quiet install")
    props = {r[0]: r[1] for r in msi_table(path, "Property")}
    check(props.get("ARPPRODUCTICON") == "KiwoIcon.exe", "Add/Remove Programs shows no icon")
    check(props.get("ARPHELPLINK") == "https://kiwo.app/", "Add/Remove Programs has no help link")
    check(props.get("ALLUSERS", "") in ("", "0"), "ALLUSERS=%r asks for a machine-wide install"
          % props.get("ALLUSERS"))


def check_install_under_wine(path):
    work = tempfile.mkdtemp(prefix="kiwo-msi-")
    env = dict(os.environ, WINEPREFIX=os.path.join(work, "prefix"), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
    display = None
    if not os.environ.get("DISPLAY"):
        display, env["DISPLAY"] = xvfb.start()

    def wine(*args, timeout=300):
        return subprocess.run(["wine", *args], env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)

    try:
        subprocess.run(["wineboot", "-i"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300)
        msi = "Z:" + os.path.abspath(path).replace("/", "\\")
        check(wine("msiexec", "/i", msi, "/qn").returncode == 0, "msiexec /i failed")
        users = os.path.join(work, "prefix", "drive_c", "users")
        # The installing user's folder, beside Public; the order a folder
        # lists in is the file system's (tmpfs lists Public first).
        names = sorted(n for n in os.listdir(users) if n != "Public") if os.path.isdir(users) else []
        user = names[0] if names else "?"
        local = os.path.join(users, user, "AppData", "Local")
        exe = os.path.join(local, "Programs", "Kiwo", "kiwo.exe")
        check(os.path.isfile(exe), "kiwo.exe not installed")
        check(os.path.isfile(os.path.join(local, "Programs", "Kiwo", "kiwo.com")), "kiwo.com not installed")
        path_value = wine("reg", "query", r"HKCU\Environment", "/v", "PATH").stdout.decode(errors="replace")
        check("Programs\\Kiwo" in path_value, "the install folder is not on the user's PATH: %r" % path_value)
        help_text = wine(r"C:\users\%s\AppData\Local\Programs\Kiwo\kiwo.com" % user, "--help",
                         timeout=60).stdout.decode(errors="replace")
        check("Usage: kiwo VERB" in help_text, "installed kiwo.com does not run")
        check(os.path.isfile(os.path.join(local, "Programs", "Kiwo", "assets", "tray",
                                          "kiwo-off.ico")), "icons not installed")
        run = wine("reg", "query", r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run", "/v",
                   "Kiwo").stdout.decode(errors="replace")
        check("Programs\\Kiwo\\kiwo.exe" in run, "Run value not written")
        # The installed copy is not portable: its settings go to the per-user folder.
        check(wine(r"C:\users\%s\AppData\Local\Programs\Kiwo\kiwo.exe" % user,
                   "--dump-strings", timeout=60).returncode == 0, "installed kiwo.exe does not run")
        dump = os.path.join(local, "Programs", "Kiwo", "kiwo-strings-dump.txt")
        check(os.path.isfile(dump), "no string dump beside the installed exe")
        os.remove(dump)  # not the installer's to remove
        settings = os.path.join(local, "Kiwo")
        os.makedirs(settings, exist_ok=True)
        with open(os.path.join(settings, "kiwo.ini"), "w") as f:
            f.write("[kiwo]\r\nlanguage=de\r\n")
        check(wine("msiexec", "/x", msi, "/qn").returncode == 0, "msiexec /x failed")
        check(not os.path.exists(os.path.join(local, "Programs", "Kiwo")), "program folder left")
        run = wine("reg", "query", r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run", "/v",
                   "Kiwo").stdout.decode(errors="replace")
        check("kiwo.exe" not in run, "Run value left")
        path_value = wine("reg", "query", r"HKCU\Environment", "/v", "PATH").stdout.decode(errors="replace")
        check("Programs\\Kiwo" not in path_value, "the install folder is left on the PATH")
        check(os.path.isfile(os.path.join(settings, "kiwo.ini")), "the user's settings were removed")
    finally:
        subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        if display:
            # Ended politely, so that it removes its lock file.
            display.terminate()
            display.wait(timeout=10)
        subprocess.run(["rm", "-rf", work])


def main(dist, version):
    VERSION[0] = version
    check_zip(os.path.join(dist, "kiwo-%s-portable.zip" % version))
    msi = os.path.join(dist, "kiwo-%s.msi" % version)
    check_msi(msi)
    check_install_under_wine(msi)
    for p in PROBLEMS:
        print("release problem: " + p)
    print("%d passed, %d failed" % (CHECKS[0] - len(PROBLEMS), len(PROBLEMS)))
    return 1 if PROBLEMS else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
