#!/usr/bin/env bash
# A web view that keeps failing: after two recoveries in a row without the
# page loading in between, the user is told and the program takes the crash
# path (status 101, the crash line in the log).
#   window_gives_up.sh BRINMOOR_MANAGER_EXE WEBVIEW2_STANDIN_DLL
set -euo pipefail
manager=$1
standin=$2
. "$(dirname "$0")/window_support.sh"

start_manager main
wait_for "$scratch/main.record" "ui Navigate brinmoor://localhost/index.html" ||
  { cat "$scratch/main.out" >&2; exit 1; }
ask main "process-failed 1" "ui Reload" || fail "the first failure was not recovered: $answer"
# The browser process this time: remade, but the new one fails to come up.
send main "fail-next-controller"
ask main "process-failed 0" "ui CreateCoreWebView2Controller" || fail "the second failure was not recovered: $answer"
kill -0 "$pid" 2>/dev/null || fail "the program ended after two failures in a row"
ask main "dialog" "dialog " || fail "no message after the third failure in a row: $answer"
[[ $answer == *"has to close"* ]] || fail "the message says: $answer"
ends main 60 || fail "the program still runs after it gave up"
[[ $status == 101 ]] || fail "giving up ended with status $status, not the crash path's 101"
grep -qF "[PANIC]" "$scratch/main.out" || fail "no crash line: $(cat "$scratch/main.out")"
grep -qF "after 2 recoveries in a row" "$log" || fail "the log does not say why it gave up"

((failures == 0)) || { cat "$scratch/main.record" "$scratch/main.out" >&2; exit 1; }
echo "two failed recoveries in a row end the program through the crash path"
