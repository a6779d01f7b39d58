#!/usr/bin/env python3
"""Checks the release packs: the portable zip holds exactly what it should,
the MSI's tables install Kiwo per user (local programs folder, Start menu
shortcut, Run value) with nothing needing elevation, and, under Wine, the MSI
installs, runs and uninstalls, leaving the user's settings file behind.
The per-machine MSI installs for all users, upgrades from an earlier version
and uninstalls under Wine; the administrative template validates against the
Group Policy schema, and the winget manifest against its published schema
(both vendored in tests/release/schemas).

    python3 tests/release/check_release.py dist VERSION
"""
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

import jsonschema
import yaml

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
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCHEMAS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "schemas")
POLICY_FILES = ["policies/Kiwo.admx", "policies/en-US/Kiwo.adml"]
ICONS = ["kiwo-%s-%s.ico" % (m, t) for m in ("off", "display", "system", "saver", "perf") for t in ("dark", "light")]


def check_zip(path):
    with zipfile.ZipFile(path) as z:
        names = sorted(z.namelist())
        expected = sorted(["kiwo.exe", "kiwo.com", "README.txt", "LICENSE.txt"] + POLICY_FILES +
                          ["assets/tray/" + icon for icon in ICONS])
        check([n for n in names if not n.endswith("/")] == expected, "zip holds %s" % names)
        check("kiwo.ini" not in names, "the zip must not make every copy portable")
        check_readme(z.read("README.txt"))
        for name in POLICY_FILES:
            with open(os.path.join(ROOT, "packaging", name), "rb") as f:
                check(z.read(name) == f.read(), "%s in the zip is not the one in packaging/" % name)
        check_policy_templates(z.read(POLICY_FILES[0]), z.read(POLICY_FILES[1]))


def check_policy_templates(admx, adml):
    """The administrative template as the Group Policy editor loads it: valid
    against the schema, every string and presentation it names defined, every
    presentation tied to an element of its policy, every value under Kiwo's
    policy key."""
    work = tempfile.mkdtemp(prefix="kiwo-admx-")
    try:
        for name, data in (("Kiwo.admx", admx), ("Kiwo.adml", adml)):
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
        result = subprocess.run(["xmllint", "--noout", "--schema",
                                 os.path.join(SCHEMAS, "admx", "PolicyDefinitionFiles.xsd"),
                                 os.path.join(work, "Kiwo.admx"), os.path.join(work, "Kiwo.adml")],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        check(result.returncode == 0, "the administrative template does not validate: %s"
              % result.stdout.decode(errors="replace")[-2000:])
    finally:
        subprocess.run(["rm", "-rf", work])
    ns = {"p": "http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions"}
    definitions = ET.fromstring(admx)
    resources = ET.fromstring(adml)
    strings = {e.get("id") for e in resources.iterfind(".//p:stringTable/p:string", ns)}
    presentations = {e.get("id"): e for e in resources.iterfind(".//p:presentationTable/p:presentation", ns)}
    text = admx.decode("utf-8")
    for ref in re.findall(r"\$\(string\.([^)]+)\)", text):
        check(ref in strings, "string %s is not in the ADML" % ref)
    categories = {c.get("name") for c in definitions.iterfind(".//p:categories/p:category", ns)}
    supported = {d.get("name") for d in definitions.iterfind(".//p:supportedOn/p:definitions/p:definition", ns)}
    policies = list(definitions.iterfind(".//p:policies/p:policy", ns))
    check(len(policies) > 0, "no policy in the template")
    # The keys Kiwo reads, from the one table of them, and the two that only
    # a policy sets: each has its policy, and no policy writes another.
    with open(os.path.join(ROOT, "settings", "USettingKeys.cpp"), encoding="utf-8") as f:
        source = f.read()
    with open(os.path.join(ROOT, "settings", "USettingKeys.h"), encoding="utf-8") as f:
        header = f.read()
    keys = set(re.findall(r'\{"([^"]+)", TSettingKind::', source)) | \
        set(re.findall(r'inline constexpr const char\* \w+Key = "([^"]+)";', header))
    written = {e.get("valueName") for e in definitions.iter() if e.get("valueName")}
    # As many as the table says it holds, and the policy-only ones.
    table = int(re.search(r"std::array<TSettingKey, (\d+)> SettingKeys", header).group(1))
    only = len(re.findall(r'inline constexpr const char\* \w+Key = "', header))
    check(len(keys) == table + only and written == keys, "the template writes %s, Kiwo reads %s"
          % (sorted(written - keys), sorted(keys - written)))
    for policy in policies:
        name = policy.get("name")
        check(policy.get("key") == r"Software\Policies\Kiwo", "%s writes outside Kiwo's policy key" % name)
        check(policy.get("class") == "Both", "%s is not offered for users and machines" % name)
        check(policy.find("p:parentCategory", ns).get("ref") in categories, "%s in no category" % name)
        check(policy.find("p:supportedOn", ns).get("ref") in supported, "%s supported on nothing" % name)
        ids = {e.get("id") for e in policy.iterfind("p:elements/*", ns)}
        match = re.fullmatch(r"\$\(presentation\.(.+)\)", policy.get("presentation") or "")
        if ids:
            check(match is not None and match.group(1) in presentations, "%s has no presentation" % name)
            if match and match.group(1) in presentations:
                refs = {e.get("refId") for e in presentations[match.group(1)]}
                check(refs == ids, "%s: the presentation shows %s of %s" % (name, refs, ids))
        else:
            check(policy.get("valueName") and policy.find("p:enabledValue", ns) is not None,
                  "%s sets no value" % name)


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
    check(files == sorted(["kiwo.exe", "kiwo.com", "README.txt", "LICENSE.txt", "Kiwo.admx", "Kiwo.adml"] + ICONS),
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


def boot_prefix(env, prefix_dir):
    """Makes a Wine prefix and proves it starts a program. wineboot now and
    then leaves a prefix without its system files on a busy machine (every
    start then fails with c0000135), so a prefix that cannot run `cmd` is
    made again, twice at most; the boot's own words are kept for the report."""
    log = b""
    for _ in range(3):
        subprocess.run(["rm", "-rf", prefix_dir])
        boot = subprocess.run(["wineboot", "-i"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=300)
        subprocess.run(["wineserver", "-w"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=300)
        probe = subprocess.run(["wine", "cmd", "/c", "exit"], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        if probe.returncode == 0:
            return True
        log = boot.stdout[-2000:] + probe.stdout[-2000:]
        subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check(False, "no Wine prefix could be made: %r" % log.decode(errors="replace"))
    return False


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
        if not boot_prefix(env, os.path.join(work, "prefix")):
            return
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
                                          "kiwo-off-dark.ico")), "icons not installed")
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


def check_machine_msi(path, user_msi):
    props = {r[0]: r[1] for r in msi_table(path, "Property")}
    check(props.get("ALLUSERS") == "1", "the machine package does not install for all users")
    menu = [s for s in msi_table(path, "Shortcut") if s[1] == "ProgramMenuFolder"]
    check(len(menu) == 2, "Start menu shortcuts: %s" % menu)
    components = {r[0]: r for r in msi_table(path, "Component")}
    # msidbComponentAttributes64bit: HKLM's 64-bit view, as a 64-bit Kiwo reads it.
    check(all(int(c[3]) & 256 for c in components.values()), "a 32-bit component: %s" % components)
    check(props.get("UpgradeCode") != {r[0]: r[1] for r in msi_table(user_msi, "Property")}.get("UpgradeCode"),
          "both packages share an upgrade code: one would remove the other")
    dirs = {r[0]: r for r in msi_table(path, "Directory")}
    check(dirs.get("INSTALLDIR", [None, None])[1:] == ["ProgramFiles64Folder", "Kiwo"], "not in Program Files")
    registry = msi_table(path, "Registry")
    check(all(r[1] == "2" for r in registry), "registry outside HKLM: %s" % registry)
    run = [r for r in registry if r[2] == r"Software\Microsoft\Windows\CurrentVersion\Run"]
    check(len(run) == 1 and run[0][3] == "Kiwo" and run[0][4] == '"[INSTALLDIR]kiwo.exe"', "Run value: %s" % run)
    files = sorted(r[2] for r in msi_table(path, "File"))
    check(files == sorted(["kiwo.exe", "kiwo.com", "README.txt", "LICENSE.txt", "Kiwo.admx", "Kiwo.adml"] + ICONS),
          "files: %s" % files)
    check(msi_table(path, "Environment") == [["KiwoPath", "=-*PATH", "[~];[INSTALLDIR]", "KiwoExe"]],
          "the system PATH: %s" % msi_table(path, "Environment"))
    actions = {r[0]: r[2] for r in msi_table(path, "InstallExecuteSequence")}
    check("LaunchKiwo" not in actions, "the machine package would start Kiwo as the installing administrator")


class WinePrefix:
    """A fresh Wine prefix of this check's own, ended and removed with it."""

    def __init__(self):
        self.work = tempfile.mkdtemp(prefix="kiwo-msi-")
        self.env = dict(os.environ, WINEPREFIX=os.path.join(self.work, "prefix"), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        self.display = None

    def __enter__(self):
        if not os.environ.get("DISPLAY"):
            self.display, self.env["DISPLAY"] = xvfb.start()
        self.ready = boot_prefix(self.env, os.path.join(self.work, "prefix"))
        return self

    def __exit__(self, *exc):
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self.display:
            # Ended politely, so that it removes its lock file.
            self.display.terminate()
            self.display.wait(timeout=10)
        subprocess.run(["rm", "-rf", self.work])

    def wine(self, *args, timeout=300):
        return subprocess.run(["wine", *args], env=self.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)

    def reg(self, key, value):
        return self.wine("reg", "query", key, "/v", value).stdout.decode(errors="replace")

    def drive_c(self, *parts):
        return os.path.join(self.work, "prefix", "drive_c", *parts)

    def user(self):
        users = self.drive_c("users")
        names = sorted(n for n in os.listdir(users) if n != "Public") if os.path.isdir(users) else []
        return names[0] if names else "?"


SYSTEM_ENVIRONMENT = r"HKLM\System\CurrentControlSet\Control\Session Manager\Environment"
UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"


def shortcuts(prefix):
    menus = [prefix.drive_c("ProgramData", "Microsoft", "Windows", "Start Menu", "Programs"),
             prefix.drive_c("users", prefix.user(), "AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                            "Programs")]
    return [os.path.join(menu, "Kiwo.lnk") for menu in menus]


def check_machine_install_under_wine(path, previous):
    """Install the earlier version, upgrade to this one, uninstall: the
    files, the registry and the system PATH before and after, and a user's
    settings file kept throughout."""
    new_code = {r[0]: r[1] for r in msi_table(path, "Property")}["ProductCode"]
    old_code = {r[0]: r[1] for r in msi_table(previous, "Property")}["ProductCode"]
    with WinePrefix() as prefix:
        if not prefix.ready:
            return
        folder = prefix.drive_c("Program Files", "Kiwo")
        check(prefix.wine("msiexec", "/i", "Z:" + os.path.abspath(previous).replace("/", "\\"), "/qn").returncode == 0,
              "msiexec /i of the earlier version failed")
        check(os.path.isfile(os.path.join(folder, "kiwo.exe")), "kiwo.exe not in Program Files")
        check("DisplayVersion" in prefix.reg(UNINSTALL + "\\" + old_code, "DisplayVersion"),
              "the earlier version is not registered")
        settings = prefix.drive_c("users", prefix.user(), "AppData", "Local", "Kiwo")
        os.makedirs(settings, exist_ok=True)
        with open(os.path.join(settings, "kiwo.ini"), "wb") as f:
            f.write(b"[kiwo]\r\nlanguage=de\r\n")

        msi = "Z:" + os.path.abspath(path).replace("/", "\\")
        check(prefix.wine("msiexec", "/i", msi, "/qn").returncode == 0, "msiexec /i (the upgrade) failed")
        check("DisplayVersion" not in prefix.reg(UNINSTALL + "\\" + old_code, "DisplayVersion"),
              "the earlier version stays registered beside the upgrade")
        check(VERSION[0] in prefix.reg(UNINSTALL + "\\" + new_code, "DisplayVersion"),
              "the upgrade is not registered with its version")
        for name in ["kiwo.exe", "kiwo.com", "README.txt", "LICENSE.txt", os.path.join("assets", "tray", ICONS[0])] + \
                [os.path.join(*f.split("/")) for f in POLICY_FILES]:
            check(os.path.isfile(os.path.join(folder, name)), "%s not installed" % name)
        # Windows puts ProgramMenuFolder of an ALLUSERS=1 package in the
        # common Start menu; Wine 8 resolves it to the installing user's.
        check(any(os.path.isfile(p) for p in shortcuts(prefix)), "no Start menu shortcut")
        check("Program Files\\Kiwo\\kiwo.exe" in prefix.reg(r"HKLM\Software\Microsoft\Windows\CurrentVersion\Run",
                                                            "Kiwo"), "no Run value for every user")
        check("Program Files\\Kiwo\\kiwo.exe" in prefix.reg(r"HKLM\Software\Kiwo\Installer", "Program"),
              "the installed copy is not recorded")
        path_value = prefix.reg(SYSTEM_ENVIRONMENT, "PATH")
        check(path_value.count("Program Files\\Kiwo") == 1, "the system PATH: %r" % path_value)
        check("Program Files\\Kiwo" not in prefix.reg(r"HKCU\Environment", "PATH"), "the user's PATH was changed")
        help_text = prefix.wine(r"C:\Program Files\Kiwo\kiwo.com", "--help", timeout=60).stdout.decode(errors="replace")
        check("Usage: kiwo VERB" in help_text, "installed kiwo.com does not run")
        with open(os.path.join(settings, "kiwo.ini"), "rb") as f:
            check(f.read() == b"[kiwo]\r\nlanguage=de\r\n", "the upgrade changed the user's settings")

        check(prefix.wine("msiexec", "/x", msi, "/qn").returncode == 0, "msiexec /x failed")
        check(not os.path.exists(folder), "Program Files\\Kiwo left")
        check("kiwo.exe" not in prefix.reg(r"HKLM\Software\Microsoft\Windows\CurrentVersion\Run", "Kiwo"),
              "Run value left")
        check("Program Files\\Kiwo" not in prefix.reg(SYSTEM_ENVIRONMENT, "PATH"), "left on the system PATH")
        check(not any(os.path.exists(p) for p in shortcuts(prefix)), "Start menu shortcut left")
        check("DisplayVersion" not in prefix.reg(UNINSTALL + "\\" + new_code, "DisplayVersion"),
              "still registered after the uninstall")
        check(os.path.isfile(os.path.join(settings, "kiwo.ini")), "the user's settings were removed")


def check_winget(dist, version, msis):
    folder = os.path.join(dist, "winget", "manifests", "k", "Kiwo", "Kiwo", version)
    kinds = {"version": "Kiwo.Kiwo.yaml", "defaultLocale": "Kiwo.Kiwo.locale.en-US.yaml",
             "installer": "Kiwo.Kiwo.installer.yaml"}
    manifests = {}
    for kind, name in kinds.items():
        path = os.path.join(folder, name)
        if not os.path.isfile(path):
            check(False, "no winget %s manifest" % kind)
            continue
        with open(path, encoding="utf-8") as f:
            manifest = yaml.safe_load(f)
        manifests[kind] = manifest
        schema_path = os.path.join(SCHEMAS, "winget", "manifest.%s.%s.json" % (kind, manifest.get("ManifestVersion")))
        check(os.path.isfile(schema_path), "no vendored schema for %s %s" % (kind, manifest.get("ManifestVersion")))
        if not os.path.isfile(schema_path):
            continue
        with open(schema_path, encoding="utf-8") as f:
            schema = json.load(f)
        errors = sorted(e.message for e in jsonschema.Draft7Validator(schema).iter_errors(manifest))
        check(not errors, "the winget %s manifest does not validate: %s" % (kind, errors))
        check(manifest.get("PackageVersion") == version and manifest.get("ManifestType") == kind,
              "the winget %s manifest names %s" % (kind, manifest.get("PackageVersion")))
    installers = {i.get("Scope"): i for i in manifests.get("installer", {}).get("Installers", [])}
    check(sorted(installers) == ["machine", "user"], "winget installers: %s" % sorted(installers))
    for scope, msi in msis.items():
        entry = installers.get(scope, {})
        props = {r[0]: r[1] for r in msi_table(msi, "Property")}
        with open(msi, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest().upper()
        check(entry.get("InstallerSha256") == digest, "winget %s: another package's SHA-256" % scope)
        check(entry.get("ProductCode") == props["ProductCode"], "winget %s: another product code" % scope)
        url = os.environ.get("KIWO_DOWNLOAD_URL", "")
        check(bool(url) and entry.get("InstallerUrl") == url + os.path.basename(msi),
              "winget %s: its address is KIWO_DOWNLOAD_URL and the file's name: %s" % (scope, entry.get("InstallerUrl")))
        # Installed as a standard user by the community repository's
        # validation: the machine-wide package must ask for elevation, the
        # per-user one must not.
        want = "elevationRequired" if scope == "machine" else None
        check(entry.get("ElevationRequirement") == want,
              "winget %s: ElevationRequirement %s, not %s" % (scope, entry.get("ElevationRequirement"), want))
        check([e.get("UpgradeCode") for e in entry.get("AppsAndFeaturesEntries", [])] == [props["UpgradeCode"]],
              "winget %s: another upgrade code" % scope)


def check_signatures(dist, version):
    """With a certificate given (KIWO_SIGN_PFX), every program and package
    of the release carries a valid signature by it: the zip's two programs,
    the ones each package installs, and both packages."""
    if not os.environ.get("KIWO_SIGN_PFX"):
        print("release note: unsigned (no KIWO_SIGN_PFX given), signatures not checked")
        return
    work = tempfile.mkdtemp(prefix="kiwo-signatures-")
    try:
        files = []
        with zipfile.ZipFile(os.path.join(dist, "kiwo-%s-portable.zip" % version)) as z:
            for name in ("kiwo.exe", "kiwo.com"):
                z.extract(name, os.path.join(work, "zip"))
                files.append(os.path.join(work, "zip", name))
        for kind in ("", "-machine"):
            msi = os.path.join(dist, "kiwo-%s%s.msi" % (version, kind))
            files.append(msi)
            into = os.path.join(work, "msi" + kind)
            os.makedirs(into)
            subprocess.run(["msiextract", "-C", into, msi], check=True, stdout=subprocess.DEVNULL)
            for root, _, names in os.walk(into):
                files += [os.path.join(root, n) for n in names if n in ("kiwo.exe", "kiwo.com")]
        check(len(files) == 8, "the programs signed were not all found: %s" % files)
        for path in files:
            result = subprocess.run(["bash", os.path.join(ROOT, "scripts", "sign-release.sh"), "--verify", path],
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            check(result.returncode == 0, "%s: %s" % (os.path.relpath(path, work) if path.startswith(work)
                                                     else os.path.basename(path),
                                                     result.stdout.decode(errors="replace").strip()))
    finally:
        subprocess.run(["rm", "-rf", work])


def build_previous_machine_msi(zip_path, out):
    """The per-machine package of an earlier version, built as the release
    builds it, from the zip's own files."""
    payload = tempfile.mkdtemp(prefix="kiwo-previous-")
    try:
        with zipfile.ZipFile(zip_path) as z:
            z.extractall(payload)
        subprocess.run(["bash", os.path.join(ROOT, "scripts", "make-release.sh"), "--prebuilt", payload,
                        "--machine-msi", "1.0.0.0", out], check=True, stdout=subprocess.DEVNULL)
    finally:
        subprocess.run(["rm", "-rf", payload])


def main(dist, version):
    VERSION[0] = version
    check_zip(os.path.join(dist, "kiwo-%s-portable.zip" % version))
    msi = os.path.join(dist, "kiwo-%s.msi" % version)
    check_msi(msi)
    check_install_under_wine(msi)
    machine = os.path.join(dist, "kiwo-%s-machine.msi" % version)
    check_machine_msi(machine, msi)
    check_winget(dist, version, {"user": msi, "machine": machine})
    check_signatures(dist, version)
    previous_dir = tempfile.mkdtemp(prefix="kiwo-previous-msi-")
    try:
        previous = os.path.join(previous_dir, "kiwo-previous-machine.msi")
        build_previous_machine_msi(os.path.join(dist, "kiwo-%s-portable.zip" % version), previous)
        check_machine_install_under_wine(machine, previous)
    finally:
        subprocess.run(["rm", "-rf", previous_dir])
    for p in PROBLEMS:
        print("release problem: " + p)
    print("%d passed, %d failed" % (CHECKS[0] - len(PROBLEMS), len(PROBLEMS)))
    return 1 if PROBLEMS else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
