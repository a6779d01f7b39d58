#!/usr/bin/env bash
# bash scripts/walk.sh STEPS SEED: builds what it needs and runs random walks
# over the tray controller until STEPS events ran clean, or the first walk
# that breaks a promise, which it prints shrunk with its replay string (and
# then exits 1). The last line is the speed, in steps per second.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$KIWO_ROOT"

steps="${1:-1000000}"
seed="${2:-1}"
case "$steps$seed" in
  *[!0-9]*) echo "usage: bash scripts/walk.sh STEPS SEED" >&2; exit 2 ;;
esac

kiwo_ensure_packages
# Walks on several seeds at once build once: the others wait for the lock.
mkdir -p build
(
  flock 9
  cmake --preset native >/dev/null
  cmake --build --preset native --target kiwo_walk >/dev/null
) 9>build/.walk-build.lock
# Every write of the settings file is flushed to disk: on a RAM-backed
# folder that costs nothing and is still called and checked.
kiwo_ram_tmpdir
build/native/tests/kiwo_walk "$steps" "$seed"
