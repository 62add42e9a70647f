#!/usr/bin/env bash
# Starts the real program under Xvfb in a sandbox and waits for the page to
# report, through the bridge, that it loaded and read the version.
set -euo pipefail
manager=$1
version=$2
sandbox_env=$(dirname "$0")/../../tools/sandbox/sandbox-env
. "$(dirname "$0")/xvfb_display.sh"

DISPLAY=:$display "$sandbox_env" "$scratch" "$manager" >"$scratch/out.log" 2>&1 &
manager_pid=$!

expected="[app_lib::commands][INFO] [ui] interface loaded version=$version"
for _ in $(seq 300); do
  if grep -qF "$expected" "$scratch/out.log"; then
    grep -qF "manager starting | version=$version | platform=windows" "$scratch/out.log" || {
      echo "start line missing"; cat "$scratch/out.log"; exit 1; }
    echo "page loaded and answered through the bridge"
    kill "$manager_pid"
    exit 0
  fi
  kill -0 "$manager_pid" 2>/dev/null || break
  sleep 0.1
done
echo "the page did not report in time; program output:"
cat "$scratch/out.log"
exit 1
