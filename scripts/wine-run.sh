#!/usr/bin/env bash
# Runs one Windows program of the build in a throw-away Wine prefix of its
# own (removed afterwards), with its arguments, and passes on its status:
#   bash scripts/wine-run.sh build/windows/tests/kiwo_unit_tests.exe --gtest_filter='PowerBackendTest.*'
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
[ $# -ge 1 ] || { echo "usage: scripts/wine-run.sh PROGRAM.exe [ARGS...]" >&2; exit 2; }
kiwo_ensure_packages
kiwo_wine_session run
set +e
wine "$@" </dev/null
status=$?
set -e
exit "$status"
