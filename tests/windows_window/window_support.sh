# Sourced by the window tests under Wine: runs the real brinmoor-manager.exe
# with the WebView2 stand-in beside it, in a Wine prefix of their own with an
# Xvfb display (Wine makes no windows without one, and the shared prefix of
# the other tests has none), and a recording xdg-open and xdg-email, which
# Wine's default handler for web and mail addresses calls.
#   uses: manager (the .exe) and standin (its WebView2Loader.dll), when set
: "${WINEPREFIX:?runs in the Wine prefix of scripts/test-windows}"
. "$(dirname "${BASH_SOURCE[0]}")/../window/xvfb_display.sh"
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

export WINEPREFIX=$WINEPREFIX-display DISPLAY=:$display
# A failing step says which; a set-up step failing would otherwise end the
# test without a word.
trap 'echo "window test: \"$BASH_COMMAND\" failed (status $?)" >&2' ERR
# A server an interrupted run left would still use that run's display; the
# one the previous test ended may still be going away.
wineserver --kill 2>/dev/null || true
wineserver --wait 2>/dev/null || true
# The server a first start leaves ends on its own a moment later; the
# persistent one is started after it.
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  wineboot --init >/dev/null 2>&1
  wineserver --wait
fi
wineserver --persistent
trap 'wineserver --kill 2>/dev/null; kill $(jobs -p) $xvfb 2>/dev/null || true; rm -rf "$scratch"' EXIT
wine cmd.exe /c exit >/dev/null 2>&1 || true

mkdir -p "$scratch/bin" "$scratch/program"
for opener in xdg-open xdg-email; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/opened"\n' "$opener" "$scratch" >"$scratch/bin/$opener"
  chmod +x "$scratch/bin/$opener"
done
# Wine's default handler for web and mail addresses runs the first program
# of these lists it finds.
wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d "$scratch/bin/xdg-open" /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\WineBrowser' /v Mailers /d "$scratch/bin/xdg-email" /f >/dev/null 2>&1
: >"$scratch/opened"
if [[ -n ${manager:-} ]]; then
  cp "$manager" "$scratch/program/brinmoor-manager.exe"
  cp "$standin" "$scratch/program/WebView2Loader.dll"
fi

local_app_data=$(wine cmd.exe /c echo "%LOCALAPPDATA%" 2>/dev/null | tr -d '\r')
log=$(winepath -u "$local_app_data\\com.brinmooraudio.manager\\logs\\manager.log" 2>/dev/null)

# start_manager NAME: starts the program; its calls to the stand-in go to
# $scratch/NAME.record, commands to it through `send NAME`. Sets `pid`.
start_manager() {
  : >"$scratch/$1.commands"
  : >"$scratch/$1.record"
  BRINMOOR_WEBVIEW2_RECORD=$(winepath -w "$scratch/$1.record") \
    BRINMOOR_WEBVIEW2_COMMANDS=$(winepath -w "$scratch/$1.commands") \
    wine "$scratch/program/brinmoor-manager.exe" >"$scratch/$1.out" 2>&1 &
  pid=$!
}
send() { printf '%s\n' "$2" >>"$scratch/$1.commands"; }
# wait_for FILE TEXT [SECONDS]: until FILE has a line containing TEXT.
wait_for() {
  local limit=$((SECONDS + ${3:-60}))
  until grep -qF -- "$2" "$1" 2>/dev/null; do
    ((SECONDS < limit)) || return 1
    sleep 0.1
  done
}
# ask NAME COMMAND RESULT: sends COMMAND and waits until the stand-in records
# a line containing RESULT after it; what it recorded since is in `answer`.
ask() {
  local before limit=$((SECONDS + 60))
  before=$(wc -l <"$scratch/$1.record")
  send "$1" "$2"
  until answer=$(tail -n +"$((before + 1))" "$scratch/$1.record") && grep -qF -- "$3" <<<"$answer"; do
    ((SECONDS < limit)) || return 1
    sleep 0.1
  done
}
# ends NAME SECONDS: waits for the program to end; its status in `status`.
ends() {
  local limit=$((SECONDS + $2))
  while kill -0 "$pid" 2>/dev/null; do
    ((SECONDS < limit)) || { status=timeout; return 1; }
    sleep 0.2
  done
  status=0
  wait "$pid" || status=$?
}
