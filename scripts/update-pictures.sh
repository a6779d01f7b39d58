#!/usr/bin/env bash
# bash scripts/update-pictures.sh: takes the README's pictures again from the
# real kiwo.exe under Wine (the end-to-end cases that picture the menu, the
# balloon and the Settings window) and puts them in docs/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$KIWO_ROOT"

kiwo_ensure_packages
kiwo_build windows
kiwo_wine_env
unset WINEPREFIX
work="$(mktemp -d /tmp/kiwo-pictures.XXXXXX)"
cleanup() {
  # Only the prefixes this run made.
  for prefix in "$work"/prefix "$work"/shard-*/prefix; do
    [ -d "$prefix" ] && WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
python3 tests/e2e/run_e2e.py --exe-dir build/windows --helpers-dir build/windows/tests --work "$work" \
  Shell.test_menu_and_balloon_screenshots \
  SettingsWindow.test_opened_by_the_command_line_cancel_writes_nothing_and_a_policy_is_greyed \
  SettingsWindow.test_a_hotkey_captured_is_saved_and_works_at_once_and_the_window_follows_the_language
for name in menu balloon settings-general-en settings-hotkeys-en settings-options-en settings-automatically-en \
  settings-general-de; do
  cp "$work"/screenshots/"$name".png docs/
  kiwo_log "docs/$name.png"
done
