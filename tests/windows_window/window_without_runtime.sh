#!/usr/bin/env bash
# The window program under Wine, which has no WebView2 runtime and here no
# display: it must say so in its log and end by itself with status 1.
#   window_without_runtime.sh BRINMOOR_MANAGER_EXE
set -euo pipefail
manager=$1
: "${WINEPREFIX:?runs in the Wine prefix of scripts/test-windows}"
unset DISPLAY WAYLAND_DISPLAY
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

local_data=$(wine cmd.exe /c echo "%LOCALAPPDATA%" 2>/dev/null | tr -d '\r')
log=$(winepath -u "$local_data\\com.brinmooraudio.manager\\logs\\manager.log" 2>/dev/null)
lines_before=0
[[ -f $log ]] && lines_before=$(wc -l <"$log")

status=0
started=$SECONDS
timeout 120 wine "$manager" >"$scratch/out" 2>&1 || status=$?
if ((status == 124)); then
  echo "FAILED: the program was still running after 120 s" >&2
  exit 1
fi
echo "ended with status $status after $((SECONDS - started)) s"
if ((status != 1)); then
  echo "FAILED: status $status, not 1; output:" >&2
  cat "$scratch/out" >&2
  exit 1
fi
[[ -f $log ]] || { echo "FAILED: no log at $log" >&2; exit 1; }
line=$(tail -n +"$((lines_before + 1))" "$log" | grep -F '[app_lib][ERROR] the WebView2 runtime is missing: ' || true)
if [[ -z $line ]]; then
  echo "FAILED: the log has no line about the missing runtime; it has:" >&2
  tail -n +"$((lines_before + 1))" "$log" >&2
  exit 1
fi
[[ $line == *'get it from https://'* ]] || { echo "FAILED: the line says not where to get it: $line" >&2; exit 1; }
if tail -n +"$((lines_before + 1))" "$log" | grep -qF 'manager starting'; then
  echo "FAILED: the program went on to start without a runtime" >&2
  exit 1
fi
echo "log: $line"
