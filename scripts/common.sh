# Shared by scripts/run.sh and scripts/test.sh: installs what the build and the
# Wine runs need, and prepares a Wine prefix of the caller's own.

KIWO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KIWO_APT_PACKAGES=(
  cmake make g++ libgtest-dev googletest locales python3
  gcc-mingw-w64-x86-64-win32 g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64
  wine wine64 xvfb xdotool x11-utils imagemagick icoutils python3-pefile
  wixl msitools zip clang libclang-rt-14-dev
  python3-yaml python3-jsonschema libxml2-utils osslsigncode openssl
)

# The project's version (four parts), from the one place it is written.
kiwo_version() {
  sed -n 's/^project(Kiwo VERSION \([0-9.]*\).*/\1/p' "$KIWO_ROOT/CMakeLists.txt"
}
# The three parts a release is named by.
kiwo_release_version() {
  kiwo_version | cut -d. -f1-3
}

kiwo_log() { printf '[kiwo %4ss] %s\n' "$SECONDS" "$*" >&2; }

# Temporary files of the native tests and the walk in a folder of their own
# on a RAM-backed file system where the machine has one: the settings
# store flushes every write, which on a disk costs most of the run. Every
# flush is still made and checked. Removed when the calling script ends.
kiwo_ram_tmpdir() {
  [ -d /dev/shm ] && [ -w /dev/shm ] || return 0
  KIWO_RAM_TMP="$(mktemp -d /dev/shm/kiwo-tmp.XXXXXX)" || return 0
  export TMPDIR="$KIWO_RAM_TMP"
  trap 'rm -rf "$KIWO_RAM_TMP"' EXIT
}

# Installs only what is missing; the package lists are fetched once per call.
kiwo_ensure_packages() {
  local missing=() pkg
  for pkg in "${KIWO_APT_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  kiwo_log "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq </dev/null
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null >/dev/null
}

kiwo_wine_env() {
  export WINEDEBUG="${WINEDEBUG:--all}"
  export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
  export WINEARCH=win64
}

# A fresh prefix in a folder of the caller's choosing, booted once.
kiwo_make_prefix() {
  local prefix="$1"
  kiwo_wine_env
  mkdir -p "$prefix"
  WINEPREFIX="$prefix" wineboot -i </dev/null >"$prefix.boot.log" 2>&1 || true
  WINEPREFIX="$prefix" wineserver -w </dev/null >/dev/null 2>&1 || true
}

# Keeps a wineserver running for the prefix so that each Wine start is cheap.
# The warm-up start must finish before CTest runs, or Wine's service
# processes inherit CTest's output pipe and hang it.
kiwo_warm_wineserver() {
  local prefix="$1"
  WINEPREFIX="$prefix" wineserver -p </dev/null >/dev/null 2>&1 &
  WINEPREFIX="$prefix" wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

kiwo_stop_wine() {
  local prefix="$1"
  [ -n "$prefix" ] && WINEPREFIX="$prefix" wineserver -k </dev/null >/dev/null 2>&1 || true
}

# Starts Xvfb on the first free display; sets DISPLAY and KIWO_XVFB_PID.
kiwo_start_xvfb() {
  local settings
  settings="$(python3 "$KIWO_ROOT/scripts/xvfb.py")" || { kiwo_log "could not start Xvfb"; return 1; }
  eval "$settings"
}

# As many jobs as the machine has cores (CI may have 2 or 15).
kiwo_jobs() { nproc 2>/dev/null || echo 2; }

kiwo_build() {
  local preset="$1"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(kiwo_jobs)"
}

# Wine takes the Windows user-interface language from the Unix locale, which
# must exist on the machine for the language tests to see it.
kiwo_ensure_locales() {
  local want
  for want in de_DE ja_JP; do
    if ! locale -a 2>/dev/null | grep -qi "^${want}\.utf-\?8$"; then
      kiwo_log "generating the ${want}.UTF-8 locale"
      localedef -i "$want" -f UTF-8 "${want}.UTF-8"
    fi
  done
}

# A throw-away Wine session: a temporary folder (KIWO_WORK) holding a fresh
# prefix (exported as WINEPREFIX) and an Xvfb display, all removed on exit.
kiwo_wine_session() {
  # Under TMPDIR: on a RAM-backed folder once kiwo_ram_tmpdir ran, where
  # the tests' flushes inside the prefix cost nothing.
  KIWO_WORK="$(mktemp -d "${TMPDIR:-/tmp}/kiwo-$1.XXXXXX")"
  export WINEPREFIX="$KIWO_WORK/prefix"
  # KIWO_ON_EXIT: what else the caller started and must end with the session.
  trap 'eval "${KIWO_ON_EXIT:-}"; kiwo_stop_wine "$WINEPREFIX"; [ -n "${KIWO_XVFB_PID:-}" ] && kill "$KIWO_XVFB_PID" 2>/dev/null; rm -rf "$KIWO_WORK"; [ -n "${KIWO_RAM_TMP:-}" ] && rm -rf "$KIWO_RAM_TMP"' EXIT
  kiwo_start_xvfb
  kiwo_make_prefix "$WINEPREFIX"
}

# A benchmark's prefix of its own: the Windows build, a Wine session with
# one virtual desktop, and C:\bench holding the programs named (and the
# tray's icons) in KIWO_BENCH_APP.
kiwo_bench_prefix() {
  local name="$1"
  shift
  kiwo_ensure_packages
  kiwo_build windows >/dev/null
  kiwo_wine_session "$name"
  kiwo_virtual_desktop
  KIWO_BENCH_APP="$WINEPREFIX/drive_c/bench"
  mkdir -p "$KIWO_BENCH_APP"
  cp "$@" "$KIWO_BENCH_APP/"
  cp -r build/windows/assets "$KIWO_BENCH_APP/"
}

# Every program of the prefix in one virtual desktop with a taskbar and tray.
kiwo_virtual_desktop() {
  wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 800x600 /f >/dev/null 2>&1
}
