#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with address and undefined-behaviour
# sanitizers) and runs each for a bounded time from its seed corpus. Fails on
# a crash, a sanitizer report or a broken round trip.
#   bash scripts/fuzz.sh [seconds per target, default 20]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$KIWO_ROOT"
kiwo_ensure_packages clang libclang-rt-14-dev

seconds="${1:-20}"
out="$KIWO_ROOT/build/fuzz"
mkdir -p "$out"
flags=(-std=c++20 -O1 -g -I"$KIWO_ROOT" -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined)
declare -A sources=(
  [ini]="settings/UIniFile.cpp"
  [hotkey]="hotkeys/UHotkeys.cpp settings/UIniFile.cpp"
  [plan_guid]="power/UPowerWindows.cpp settings/USettings.cpp settings/UIniFile.cpp settings/UFileSystem.cpp settings/UTextEncoding.cpp"
)
for target in ini hotkey plan_guid; do
  kiwo_log "fuzzing $target for ${seconds}s"
  # shellcheck disable=SC2086
  clang++ "${flags[@]}" "tests/fuzz/fuzz_${target}.cpp" ${sources[$target]} -o "$out/fuzz_$target"
  work="$out/corpus-$target"
  mkdir -p "$work"
  "$out/fuzz_$target" -max_total_time="$seconds" -artifact_prefix="$out/" "$work" \
    "tests/fuzz/corpus/$target" </dev/null 2>"$out/fuzz_$target.log" || {
      tail -40 "$out/fuzz_$target.log" >&2
      kiwo_log "fuzz_$target failed; the crashing input is in $out (crash-*)"
      exit 1
    }
  grep -E "^#[0-9]+.*DONE" "$out/fuzz_$target.log" | tail -1 >&2 || true
done
echo "fuzz: 3 passed, 0 failed"
