#!/usr/bin/env bash
# Starts the real program under Xvfb in a sandbox and waits for the page to
# report, through the bridge, that it loaded and read the version.
set -euo pipefail
manager=$1
version=$2
sandbox_env=$(dirname "$0")/../../tools/sandbox/sandbox-env
sandbox=$(mktemp -d)
# Xvfb is no job of this shell: it is ended by its own id, or it would outlive
# the test (and hold the display lock the tests run under).
xvfb=""
trap 'kill $(jobs -p) $xvfb 2>/dev/null || true; rm -rf "$sandbox"' EXIT

exec 3< <(Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null)
xvfb=$!
read -r display <&3

DISPLAY=:$display "$sandbox_env" "$sandbox" "$manager" >"$sandbox/out.log" 2>&1 &
manager_pid=$!

expected="[app_lib::commands][INFO] [ui] interface loaded version=$version"
for _ in $(seq 300); do
  if grep -qF "$expected" "$sandbox/out.log"; then
    grep -qF "manager starting | version=$version | platform=windows" "$sandbox/out.log" || {
      echo "start line missing"; cat "$sandbox/out.log"; exit 1; }
    echo "page loaded and answered through the bridge"
    kill "$manager_pid"
    exit 0
  fi
  kill -0 "$manager_pid" 2>/dev/null || break
  sleep 0.1
done
echo "the page did not report in time; program output:"
cat "$sandbox/out.log"
exit 1
