#!/usr/bin/env bash
# Builds the release from a clean tree (the committed sources, exported with
# git archive) and packs it twice:
#   dist/kiwo-VERSION-portable.zip  kiwo.exe, kiwo.com, assets/tray/*.ico, policies/ (the
#                                   administrative template), README.txt, LICENSE.txt
#   dist/kiwo-VERSION.msi           per-user installer (no elevation)
#   dist/kiwo-VERSION-machine.msi   per-machine installer (Program Files, all users)
#   dist/winget/                    the winget manifest of both installers
# KIWO_DOWNLOAD_URL is the address the installers are published under
# (the manifest's InstallerUrl is it followed by the file's name); without
# it no manifest is written. With KIWO_SIGN_PFX (scripts/sign-release.sh)
# both programs and both packages are signed.
# VERSION is the project's, from CMakeLists.txt.
#   bash scripts/make-release.sh [--prebuilt DIR]   DIR holds kiwo.exe, kiwo.com and assets/ already built
#   bash scripts/make-release.sh --prebuilt DIR --machine-msi VERSION FILE
#       only the per-machine package, as VERSION says (the release check
#       upgrades from an earlier one)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$KIWO_ROOT"
kiwo_ensure_packages wixl msitools zip

version="$(kiwo_release_version)"
dist="$KIWO_ROOT/dist"
stage="$(mktemp -d /tmp/kiwo-release.XXXXXX)"
trap 'rm -rf "$stage"' EXIT

machine_only=()
if [ "${3:-}" = "--machine-msi" ]; then
  machine_only=("$4" "$(cd "$(dirname "$5")" && pwd)/$(basename "$5")")
fi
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

# Signed before they are packed, when the maintainer gives a certificate
# (scripts/sign-release.sh says how); otherwise the release says it is not.
signing=""
[ -n "${KIWO_SIGN_PFX:-}" ] && [ ${#machine_only[@]} -eq 0 ] && signing=1
if [ -n "$signing" ]; then
  bash scripts/sign-release.sh "$payload/kiwo.exe" "$payload/kiwo.com"
elif [ ${#machine_only[@]} -eq 0 ]; then
  kiwo_log "unsigned release: KIWO_SIGN_PFX is not set"
fi

mkdir -p "$payload/policies/en-US"
cp packaging/policies/Kiwo.admx "$payload/policies/"
cp packaging/policies/en-US/Kiwo.adml "$payload/policies/en-US/"

# A package of WXS with VERSION (four parts), into FILE.
build_msi() {
  (cd "$payload" && wixl -a x64 -D Version="$2" -o "$3" "$KIWO_ROOT/packaging/$1")
}
# The install folder joins PATH ("=-": set at install, removed at
# uninstall; "[~];" appends to what is there; "*": the system's variable
# rather than the user's), through the two standard actions in their
# standard places.
add_path() {
  local msi="$1" name="$2" idt
  idt="$(mktemp -d "$stage/idt.XXXXXX")"
  printf 'Environment	Name	Value	Component_
s72	l255	L255	s72
Environment	Environment
KiwoPath	%s	[~];[INSTALLDIR]	KiwoExe
' "$name" >"$idt/Environment.idt"
  (cd "$idt" && msiinfo export "$msi" InstallExecuteSequence >InstallExecuteSequence.idt)
  printf 'RemoveEnvironmentStrings		3300
WriteEnvironmentStrings		5200
' >>"$idt/InstallExecuteSequence.idt"
  (cd "$idt" && msibuild "$msi" -i Environment.idt -i InstallExecuteSequence.idt)
}
# The per-machine package, as make-release builds it; the release check
# builds an earlier version with it to upgrade from.
build_machine_msi() {
  build_msi kiwo-machine.wxs "$1" "$2"
  add_path "$2" '=-*PATH'
}
if [ ${#machine_only[@]} -gt 0 ]; then
  build_machine_msi "${machine_only[@]}"
  exit 0
fi

mkdir -p "$dist"
rm -rf "$dist/kiwo-$version-portable.zip" "$dist/kiwo-$version.msi" "$dist/kiwo-$version-machine.msi" "$dist/winget"
(cd "$payload" && zip -q -X -r "$dist/kiwo-$version-portable.zip" kiwo.exe kiwo.com assets policies README.txt LICENSE.txt)

build_machine_msi "$(kiwo_version)" "$dist/kiwo-$version-machine.msi"

build_msi kiwo.wxs "$(kiwo_version)" "$dist/kiwo-$version.msi"
add_path "$dist/kiwo-$version.msi" '=-PATH'
idt="$stage/idt"
mkdir -p "$idt"
(cd "$idt" && msiinfo export "$dist/kiwo-$version.msi" InstallExecuteSequence >InstallExecuteSequence.idt)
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
(cd "$idt" && msibuild "$dist/kiwo-$version.msi" -i CustomAction.idt -i InstallExecuteSequence.idt)

# The packages signed as they stand, before their hashes go into the
# manifest.
[ -n "$signing" ] && bash scripts/sign-release.sh "$dist/kiwo-$version.msi" "$dist/kiwo-$version-machine.msi"

# The manifest names where the installers are published: that address is
# the maintainer's to give, never guessed.
if [ -n "${KIWO_DOWNLOAD_URL:-}" ]; then
  python3 scripts/winget-manifest.py "$version" "$dist" "$KIWO_DOWNLOAD_URL" \
    "$dist/kiwo-$version.msi" "$dist/kiwo-$version-machine.msi"
else
  kiwo_log "no winget manifest: KIWO_DOWNLOAD_URL (where the installers will be published) is not set"
fi

kiwo_log "release in $dist:"
ls -l "$dist" >&2
