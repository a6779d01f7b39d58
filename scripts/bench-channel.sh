#!/usr/bin/env bash
# The channel's figures under Wine: a request's round trip, 100 programs
# holding at once, the status that lists them and the time until their ends
# are heard, against a kiwo.exe of its own prefix. Prints the figures of
# RUNS runs. A benchmark, not a test: it prints figures and always ends 0
# unless it cannot measure.
#   bash scripts/bench-channel.sh [RUNS, default 3]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$KIWO_ROOT"
runs="${1:-3}"

kiwo_bench_prefix channel build/windows/kiwo.exe build/windows/kiwo.com build/windows/tests/channel_bench.exe
wine cmd /c exit </dev/null >/dev/null 2>&1
wine 'C:\bench\kiwo.exe' </dev/null >/dev/null 2>&1 &
for _ in $(seq 1 60); do
  wine 'C:\bench\kiwo.com' status </dev/null >/dev/null 2>&1 && break
  sleep 1
done
echo "runs: $runs, Wine $(wine --version 2>/dev/null)"
for i in $(seq 1 "$runs"); do
  wine 'C:\bench\channel_bench.exe' </dev/null 2>&1 | tr -d '\r'
done
wine 'C:\bench\kiwo.com' off --all </dev/null >/dev/null 2>&1 || true
