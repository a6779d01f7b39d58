#!/usr/bin/env bash
# Sets up everything needed, builds kiwo.exe and runs it under Wine: on your X
# display when there is one, otherwise on a virtual one (Xvfb), where a
# screenshot of the tray is saved and its path printed. Kiwo's settings and
# Wine prefix live in ~/.local/share/kiwo-wine and survive between runs.
#
#   bash scripts/run.sh [kiwo.exe arguments]     e.g. --config /tmp/my.ini
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$KIWO_ROOT"

kiwo_ensure_packages
kiwo_log "windows build"
kiwo_build windows >/dev/null

export WINEPREFIX="${KIWO_WINEPREFIX:-$HOME/.local/share/kiwo-wine}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  kiwo_log "creating the Wine prefix $WINEPREFIX"
  kiwo_make_prefix "$WINEPREFIX"
fi
kiwo_wine_env
# Kiwo lives in the tray: a virtual desktop with a taskbar gives it one.
kiwo_virtual_desktop

headless=0
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  headless=1
  kiwo_start_xvfb
  trap 'kiwo_stop_wine "$WINEPREFIX"; kill "$KIWO_XVFB_PID" 2>/dev/null || true' EXIT
fi

exe="$KIWO_ROOT/build/windows/kiwo.exe"
kiwo_log "starting $exe"
if [ "$headless" = 0 ]; then
  exec wine "$exe" "$@" </dev/null
fi

wine "$exe" "$@" </dev/null >"$KIWO_ROOT/build/kiwo-run.log" 2>&1 &
kiwo_pid=$!
shot="$KIWO_ROOT/build/kiwo-screenshot.png"
for _ in $(seq 1 100); do
  # The icon is drawn once the tray slot at the right of the taskbar shows
  # one of Kiwo's icon colours: a screen not drawn yet (black) or the bare
  # taskbar (white) is not enough.
  if import -window root -crop 16x16+782+582 -depth 8 txt:- 2>/dev/null | python3 -c '
import re, sys
colours = [(190, 196, 206), (45, 127, 249), (34, 176, 75), (25, 190, 220), (245, 110, 40)]
pixels = [tuple(map(int, m.groups())) for m in re.finditer(r"\((\d+),(\d+),(\d+)", sys.stdin.read())]
near = sum(1 for p in pixels for c in colours if sum((a - b) ** 2 for a, b in zip(p, c)) <= 400)
sys.exit(0 if near >= 8 else 1)'; then
    break
  fi
  sleep 0.2
done
sleep 0.5
import -window root -crop 800x600+0+0 "$shot"
kiwo_log "screenshot of the Wine desktop: $shot"
kiwo_log "Kiwo runs on the virtual display $DISPLAY; press Ctrl+C to end it"
wait "$kiwo_pid"
