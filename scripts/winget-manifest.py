#!/usr/bin/env python3
"""Writes the winget multi-file manifest of a release: the version, the
default locale and the installer manifest with both packages (per user and
per machine), each with its address, SHA-256, product and upgrade codes.

    python3 scripts/winget-manifest.py VERSION DIST DOWNLOAD_URL USER_MSI MACHINE_MSI

The files go to DIST/winget/manifests/k/Kiwo/Kiwo/VERSION/, laid out as the
community repository lays them out."""
import hashlib
import os
import subprocess
import sys

PACKAGE = "Kiwo.Kiwo"
MANIFEST_VERSION = "1.28.0"


def msi_properties(path):
    text = subprocess.run(["msiinfo", "export", path, "Property"], check=True,
                          stdout=subprocess.PIPE).stdout.decode()
    props = {}
    for line in text.splitlines()[3:]:
        name, _, value = line.partition("\t")
        props[name] = value.rstrip("\r")
    return props


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest().upper()


def quoted(text):
    # A YAML single-quoted scalar: nothing inside is read as syntax.
    return "'" + text.replace("'", "''") + "'"


def main(version, dist, url, user_msi, machine_msi):
    if not url.startswith("https://") or not url.endswith("/"):
        sys.exit("winget-manifest.py: the download address must be an https:// folder ending in /: %r" % url)
    folder = os.path.join(dist, "winget", "manifests", "k", "Kiwo", "Kiwo", version)
    os.makedirs(folder, exist_ok=True)
    def write(kind, name, body):
        with open(os.path.join(folder, name), "w", newline="\n") as f:
            f.write("# yaml-language-server: $schema=https://aka.ms/winget-manifest.%s.%s.schema.json\n\n"
                    "PackageIdentifier: %s\nPackageVersion: %s\n%sManifestType: %s\nManifestVersion: %s\n"
                    % (kind, MANIFEST_VERSION, PACKAGE, version, body, kind, MANIFEST_VERSION))

    write("version", PACKAGE + ".yaml", "DefaultLocale: en-US\n")
    write("defaultLocale", PACKAGE + ".locale.en-US.yaml",
          "PackageLocale: en-US\n"
          "Publisher: The Kiwo developers\n"
          "PublisherUrl: https://kiwo.app/\n"
          "PackageName: Kiwo\n"
          "PackageUrl: https://kiwo.app/\n"
          "License: MIT\n"
          "ShortDescription: Keeps the PC or its screen awake from the notification area.\n"
          "Description: " + quoted(
              "A small keep-awake tool for the notification area: Keep Screen On, Keep PC Awake, "
              "Power Saver and High Performance, a session timer, hotkeys, triggers and a command line.") + "\n"
          "Tags:\n- keep-awake\n- power\n- sleep\n- tray\n")
    installers = ""
    for scope, path in (("user", user_msi), ("machine", machine_msi)):
        props = msi_properties(path)
        # The community repository's validation installs each entry as a
        # standard user: a machine-wide MSI must say that it needs an
        # administrator, or it fails there; the per-user one needs none.
        elevation = "  ElevationRequirement: elevationRequired\n" if scope == "machine" else ""
        installers += (("- Architecture: x64\n"
                       "  Scope: %s\n"
                       + elevation +
                       "  InstallerUrl: %s\n"
                       "  InstallerSha256: %s\n"
                       "  ProductCode: %s\n"
                       "  AppsAndFeaturesEntries:\n"
                       "  - DisplayName: %s\n"
                       "    ProductCode: %s\n"
                       "    UpgradeCode: %s\n")
                       % (scope, quoted(url + os.path.basename(path)), sha256(path),
                          quoted(props["ProductCode"]), quoted(props["ProductName"]),
                          quoted(props["ProductCode"]), quoted(props["UpgradeCode"])))
    write("installer", PACKAGE + ".installer.yaml",
          "MinimumOSVersion: 10.0.0.0\n"
          "InstallerType: msi\n"
          "UpgradeBehavior: install\n"
          "Commands:\n- kiwo\n"
          "Installers:\n" + installers)

if __name__ == "__main__":
    main(*sys.argv[1:6])
