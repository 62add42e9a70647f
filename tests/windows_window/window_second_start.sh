#!/usr/bin/env bash
# One manager window per user on Windows too: a second start while the first
# runs ends with status 0 without loading the web view, and the first window
# is asked to the front.
#   window_second_start.sh BRINMOOR_MANAGER_EXE WEBVIEW2_STANDIN_DLL
set -euo pipefail
manager=$1
standin=$2
. "$(dirname "$0")/window_support.sh"

start_manager first
first=$pid
wait_for "$scratch/first.record" "ui Navigate brinmoor://localhost/index.html" ||
  { cat "$scratch/first.out" >&2; exit 1; }
started=$SECONDS
start_manager second
ends second 60 || fail "the second start still runs after 60 s"
echo "the second start ended after $((SECONDS - started)) s"
[[ $status == 0 ]] || fail "the second start ended with status $status: $(cat "$scratch/second.out")"
grep -qF "manager window already open; brought it to the front" "$scratch/second.out" ||
  fail "the second start did not say why it ended: $(cat "$scratch/second.out")"
[[ ! -s $scratch/second.record ]] || fail "the second start made a web view: $(cat "$scratch/second.record")"
wait_for "$scratch/first.out" "window presented for a second launch" 30 ||
  fail "the first window was not asked to the front: $(cat "$scratch/first.out")"

pid=$first
send first close
ends first 60 || fail "the first window did not close"
[[ $status == 0 ]] || fail "the first window ended with status $status"
# Once it is gone, a start opens a window again.
start_manager third
wait_for "$scratch/third.record" "ui Navigate brinmoor://localhost/index.html" ||
  fail "no window after the first one closed: $(cat "$scratch/third.out")"
send third close
ends third 60 || fail "the third window did not close"

((failures == 0)) || exit 1
echo "a second start brought the first window forward"
