#!/usr/bin/env bash
# A second launch with the same folders brings the first window to the front
# and ends at once with status 0; a launch with folders of its own (another
# user, another sandbox) opens its own window beside them.
set -euo pipefail
manager=$1
version=$2
sandbox_env=$(dirname "$0")/../../tools/sandbox/sandbox-env
. "$(dirname "$0")/xvfb_display.sh"

# launch SANDBOX OUTPUT: the manager with every folder it touches in SANDBOX.
launch() {
  DISPLAY=:$display "$sandbox_env" "$1" "$manager" >"$2" 2>&1
}

# wait_for FILE TEXT: up to 30 s for TEXT to appear in FILE.
wait_for() {
  for _ in $(seq 300); do
    grep -qF "$2" "$1" && return 0
    sleep 0.1
  done
  echo "\"$2\" did not appear in $1:"; cat "$1"; exit 1
}

started="[app_lib][INFO] manager starting | version=$version"
launch "$scratch/a" "$scratch/first.log" &
first=$!
wait_for "$scratch/first.log" "$started"

began=$(date +%s%N)
launch "$scratch/a" "$scratch/second.log" &
second=$!
for _ in $(seq 300); do
  kill -0 "$second" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$second" 2>/dev/null && { echo "the second launch still runs after 30 s"; cat "$scratch/second.log"; exit 1; }
status=0
wait "$second" || status=$?
elapsed_ms=$(( ($(date +%s%N) - began) / 1000000 ))
[ "$status" = 0 ] || { echo "the second launch ended with status $status"; cat "$scratch/second.log"; exit 1; }
grep -qF 'manager window already open; brought it to the front' "$scratch/second.log" || {
  echo "the second launch did not say why it ended:"; cat "$scratch/second.log"; exit 1; }
grep -qF "$started" "$scratch/second.log" && { echo "the second launch opened a window"; exit 1; }
echo "second launch ended with status 0 after ${elapsed_ms} ms"
wait_for "$scratch/first.log" '[app_lib][INFO] window presented for a second launch'
kill -0 "$first" || { echo "the first window is gone"; exit 1; }

launch "$scratch/b" "$scratch/other.log" &
other=$!
wait_for "$scratch/other.log" "$started"
kill -0 "$other" || { echo "the launch with other folders did not stay"; cat "$scratch/other.log"; exit 1; }
kill -0 "$first" || { echo "the first window is gone"; exit 1; }
echo "the first window was brought to the front; another sandbox opened its own window"
