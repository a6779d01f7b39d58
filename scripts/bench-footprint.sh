#!/usr/bin/env bash
# Footprint of kiwo.exe against the least a tray program can do (a hidden
# window, six hotkeys, a menu, an icon), both under Wine in one run: time to
# the idle message loop, working set, private bytes, handles, threads, CPU
# spent while idle, and the executable sizes. Prints the medians of RUNS runs
# and the ratios. A benchmark, not a test: it prints figures and always ends 0
# unless it cannot measure.
#   bash scripts/bench-footprint.sh [RUNS, default 5]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$KIWO_ROOT"
runs="${1:-5}"

kiwo_bench_prefix bench build/windows/kiwo.exe build/windows/tests/reference_tray.exe \
  build/windows/tests/reference_tray_manifest.exe build/windows/tests/footprint.exe
# The desktop and its tray start with the first program; start them first so
# neither program pays for them.
wine cmd /c exit </dev/null >/dev/null 2>&1
wine explorer </dev/null >/dev/null 2>&1 &
sleep 3

results="$KIWO_WORK/results.txt"
for i in $(seq 1 "$runs"); do
  for name in reference reference_manifest kiwo; do
    case "$name" in
      reference) exe='C:\bench\reference_tray.exe' ;;
      reference_manifest) exe='C:\bench\reference_tray_manifest.exe' ;;
      kiwo) exe='C:\bench\kiwo.exe' ;;
    esac
    wine 'C:\bench\footprint.exe' "$name" "$exe" </dev/null 2>/dev/null | tr -d '\r' >>"$results"
  done
done

kiwo_size=$(stat -c %s build/windows/kiwo.exe)
ref_size=$(stat -c %s build/windows/tests/reference_tray.exe)
echo "runs: $runs (medians), Wine $(wine --version 2>/dev/null)"
awk -v ks="$kiwo_size" -v rs="$ref_size" '
  function median(list,   n, a, i, j, t) {
    n = split(list, a, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  {
    for (i = 2; i <= NF; i++) { split($i, kv, "="); v[$1, kv[1]] = v[$1, kv[1]] " " kv[2] }
  }
  END {
    split("idle_ms working_set_kib private_kib handles threads idle_cpu_ms", keys, " ")
    printf "%-16s %10s %10s %10s %9s %9s\n", "figure", "reference", "ref+manif", "kiwo", "kiwo/ref", "kiwo/r+m"
    for (k = 1; k <= 6; k++) {
      r = median(v["reference", keys[k]]); q = median(v["reference_manifest", keys[k]])
      m = median(v["kiwo", keys[k]])
      printf "%-16s %10.1f %10.1f %10.1f %9s %9s\n", keys[k], r, q, m,
             (r > 0 ? sprintf("%.2f", m / r) : "-"), (q > 0 ? sprintf("%.2f", m / q) : "-")
      # Against the reference with the manifest, which Kiwo must carry.
      if (keys[k] == "working_set_kib") wsd = m - q
    }
    printf "%-16s %10d %10s %10d %9.2f\n", "exe_bytes", rs, "", ks, ks / rs
    printf "working set over the reference with the manifest: %.0f KiB (goal: within 512 KiB)\n", wsd
    printf "kiwo.exe size: %.0f KiB (goal: under 300 KiB)\n", ks / 1024
  }' "$results"
