#!/usr/bin/env bash
# Builds the release from a clean tree (the committed sources, exported with
# git archive) and packs it twice:
#   dist/kiwo-VERSION-portable.zip  kiwo.exe, kiwo.com, assets/tray/*.ico, README.txt, LICENSE.txt
#   dist/kiwo-VERSION.msi           per-user installer (no elevation)
# VERSION is the project's, from CMakeLists.txt.
#   bash scripts/make-release.sh [--prebuilt DIR]   DIR holds kiwo.exe, kiwo.com and assets/ already built
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$KIWO_ROOT"
kiwo_ensure_packages wixl msitools zip

version="$(kiwo_release_version)"
dist="$KIWO_ROOT/dist"
stage="$(mktemp -d /tmp/kiwo-release.XXXXXX)"
trap 'rm -rf "$stage"' EXIT

if [ "${1:-}" = "--prebuilt" ]; then
  built="$(cd "$2" && pwd)"
else
  kiwo_log "building from a clean export of HEAD"
  git archive --format=tar HEAD | tar -x -C "$stage" --one-top-level=src
  (cd "$stage/src" && cmake --preset windows >/dev/null && cmake --build --preset windows --target kiwo kiwo_console >/dev/null)
  built="$stage/src/build/windows"
fi

payload="$stage/payload"
mkdir -p "$payload/assets/tray"
cp "$built/kiwo.exe" "$built/kiwo.com" "$payload/"
cp "$built"/assets/tray/*.ico "$payload/assets/tray/"
# The user part of README.md, as plain text with CRLF for Notepad.
python3 scripts/user-readme.py "$version" "$payload/README.txt"
sed 's/$/\r/' LICENSE >"$payload/LICENSE.txt"

mkdir -p "$dist"
rm -f "$dist/kiwo-$version-portable.zip" "$dist/kiwo-$version.msi"
(cd "$payload" && zip -q -X -r "$dist/kiwo-$version-portable.zip" kiwo.exe kiwo.com assets README.txt LICENSE.txt)
(cd "$payload" && wixl -a x64 -D Version="$(kiwo_version)" -o "$dist/kiwo-$version.msi" "$KIWO_ROOT/packaging/kiwo.wxs")
# The user's PATH gains the install folder ("=-": set at install, removed at
# uninstall; "[~];" appends to what is there), through the two standard
# actions in their standard places.
idt="$stage/idt"
mkdir -p "$idt"
printf 'Environment	Name	Value	Component_
s72	l255	L255	s72
Environment	Environment
KiwoPath	=-PATH	[~];[INSTALLDIR]	KiwoExe
' >"$idt/Environment.idt"
(cd "$idt" && msiinfo export "$dist/kiwo-$version.msi" InstallExecuteSequence >InstallExecuteSequence.idt)
printf 'RemoveEnvironmentStrings		3300
WriteEnvironmentStrings		5200
' >>"$idt/InstallExecuteSequence.idt"
# Kiwo starts at the end of an install the user watched (not under /qn or
# /qb, UILevel 5 is the full interface), and not when an upgrade replaced a
# copy: the upgraded copy is started again by Windows' Restart Manager.
# Type 210: an installed file run asynchronously, its result not awaited.
printf 'Action	Type	Source	Target
s72	i2	S72	S255
CustomAction	Action
LaunchKiwo	210	KiwoExeFile	
' >"$idt/CustomAction.idt"
printf 'LaunchKiwo	UILevel=5 AND NOT Installed AND NOT WIX_UPGRADE_DETECTED	6601
' >>"$idt/InstallExecuteSequence.idt"
(cd "$idt" && msibuild "$dist/kiwo-$version.msi" -i Environment.idt -i CustomAction.idt -i InstallExecuteSequence.idt)
kiwo_log "release in $dist:"
ls -l "$dist" >&2
