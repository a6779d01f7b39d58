#!/usr/bin/env bash
# Runs a Windows test program under Wine for CTest. The caller (scripts/test.sh)
# provides WINEPREFIX and keeps a wineserver warm; Wine's own chatter goes to
# a log so that it never mixes with the test output.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name a prepared Wine prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
exec wine "$@" </dev/null
