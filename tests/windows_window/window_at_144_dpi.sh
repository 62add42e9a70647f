#!/usr/bin/env bash
# At 150 % (144 DPI, set in the prefix's registry) the window's inner size is
# still 1100 by 700 logical pixels: 1650 by 1050 physical ones.
#   window_at_144_dpi.sh BRINMOOR_MANAGER_EXE WEBVIEW2_STANDIN_DLL
set -euo pipefail
manager=$1
standin=$2
# Room for a window half as large again as at 96 DPI.
xvfb_screen=2560x1600x24
. "$(dirname "$0")/window_support.sh"
# The prefix's setting goes back to 96 DPI for the other tests.
dpi_key='HKCU\Control Panel\Desktop'
trap 'wine reg add "$dpi_key" /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1; wineserver --kill 2>/dev/null; kill $(jobs -p) $xvfb 2>/dev/null || true; rm -rf "$scratch"' EXIT
wine reg add "$dpi_key" /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
# Wine reads it when its server starts.
wineserver --kill
wineserver --persistent

start_manager main
wait_for "$scratch/main.record" "ui Navigate brinmoor://localhost/index.html" ||
  { cat "$scratch/main.out" >&2; exit 1; }
ask main client-size " dpi " || fail "no client size recorded"
[[ $answer == *"client-size 1650 1050 dpi 144"* ]] || fail "at 144 DPI: $answer"
bounds=$(grep '^ui put_Bounds' "$scratch/main.record" | tail -n 1)
[[ $bounds == "ui put_Bounds 0 0 1650 1050" ]] || fail "the web view's bounds at 144 DPI: $bounds"
send main close
ends main 60 || fail "the program did not close"

((failures == 0)) || exit 1
echo "the inner size at 144 DPI is 1650 by 1050 pixels"
