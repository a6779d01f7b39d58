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
# The fuzzers and the units they drive come from CMake, as every other build
# does; the sanitizers reach every unit through the flags.
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined"
cmake -S . -B "$out" -DKIWO_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link $sanitizers" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitizers" >/dev/null
cmake --build "$out" --target fuzz_ini fuzz_hotkey fuzz_plan_guid fuzz_encoding fuzz_channel -j2 >/dev/null
# Two at a time, one a core: each still fuzzes for its whole time.
fuzz_one() {
  local target="$1" binary="$out/tests/fuzz_$1" work="$out/corpus-$1"
  mkdir -p "$work"
  "$binary" -max_total_time="$seconds" -artifact_prefix="$out/" "$work" \
    "tests/fuzz/corpus/$target" </dev/null 2>"$out/fuzz_$target.log" || {
      tail -40 "$out/fuzz_$target.log" >&2
      kiwo_log "fuzz_$target failed; the crashing input is in $out (crash-*)"
      return 1
    }
  grep -E "^#[0-9]+.*DONE" "$out/fuzz_$target.log" | tail -1 >&2 || true
}
for pair in "ini hotkey" "plan_guid encoding" "channel"; do
  pids=()
  for target in $pair; do
    kiwo_log "fuzzing $target for ${seconds}s"
    fuzz_one "$target" &
    pids+=("$!")
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
done
echo "fuzz: 5 passed, 0 failed"
