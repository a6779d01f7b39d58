#!/usr/bin/env bash
# Sets up everything needed and runs every test of both builds: the native
# unit tests, then the Windows build's tests under Wine (unit tests, the real
# Win32 bindings, and the end-to-end runs of kiwo.exe under Xvfb).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$KIWO_ROOT"

kiwo_ensure_packages
kiwo_ensure_locales

kiwo_log "native build"
kiwo_build native
kiwo_ram_tmpdir
ctest --preset native -j "$(kiwo_jobs)"

kiwo_log "windows build"
kiwo_build windows

# The fuzzers build and run beside the Wine tests, which mostly wait on
# windows and traces: at the lowest priority, so that they take only what
# the Wine tests leave; each still fuzzes for its whole time.
kiwo_log "fuzzing, beside the Wine tests"
mkdir -p build
setsid nice -n 19 bash scripts/fuzz.sh 20 >build/fuzz.log 2>&1 &
fuzz_pid=$!
# Ended with this run, whichever way it ends.
KIWO_ON_EXIT='kill -- -"$fuzz_pid" 2>/dev/null || true'

kiwo_wine_session test
kiwo_warm_wineserver "$WINEPREFIX"
# The end-to-end suite keeps its screenshots, and the evidence of a failed
# case, where they outlive this run.
export KIWO_E2E_WORK="$KIWO_ROOT/build/e2e"
rm -rf "$KIWO_E2E_WORK"
ctest --preset windows -j "$(kiwo_jobs)"

kiwo_log "release packs"
# Signed as a maintainer signs them, with a certificate made for this run
# alone and thrown away with it, so that the signing path and its check
# run every time; the manifest names a documentation address.
if [ -z "${KIWO_SIGN_PFX:-}" ]; then
  kiwo_ensure_packages osslsigncode openssl
  signing="$KIWO_WORK/signing"
  mkdir -m 700 "$signing"
  KIWO_SIGN_PASSWORD="$(openssl rand -hex 16)"
  export KIWO_SIGN_PASSWORD
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Kiwo test signing (throw-away)" \
    -addext "extendedKeyUsage=codeSigning" -keyout "$signing/key.pem" -out "$signing/cert.pem" 2>/dev/null
  openssl pkcs12 -export -inkey "$signing/key.pem" -in "$signing/cert.pem" -out "$signing/test.pfx" \
    -passout env:KIWO_SIGN_PASSWORD
  export KIWO_SIGN_PFX="$signing/test.pfx"
fi
export KIWO_DOWNLOAD_URL="${KIWO_DOWNLOAD_URL:-https://example.org/kiwo/releases/}"
# The README's command. A tree with nothing uncommitted is HEAD: its build,
# just tested, is what a clean export would build again, and is packed as it
# stands; otherwise both programs are built from a clean export.
if [ -z "$(git status --porcelain --untracked-files=no 2>/dev/null)" ]; then
  bash scripts/make-release.sh --prebuilt build/windows
else
  bash scripts/make-release.sh
fi
/usr/bin/python3 tests/release/check_release.py dist "$(kiwo_release_version)"

kiwo_log "fuzzing (its output)"
fuzz_status=0
wait "$fuzz_pid" || fuzz_status=$?
KIWO_ON_EXIT=""
cat build/fuzz.log
exit "$fuzz_status"
