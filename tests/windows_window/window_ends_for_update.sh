#!/usr/bin/env bash
# A manager update handed over to its installer ends the program through its
# window, as a user's close does: the web view's controller is closed on the
# window's thread, the log gets its last line and the status is the update's
# 0. The "installer" is a harmless program of the tests (hold_file, which
# ends at once without arguments), served on 127.0.0.1.
# It comes with a release statement signed by the demo key, as the build names it.
#   window_ends_for_update.sh BRINMOOR_MANAGER_EXE WEBVIEW2_STANDIN_DLL HOLD_FILE_EXE BRINMOOR_SIGN
set -euo pipefail
manager=$1
standin=$2
installer=$3
signer=$4
. "$(dirname "$0")/window_support.sh"

mkdir -p "$scratch/served"
cp "$installer" "$scratch/served/setup.exe"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$scratch/served" >"$scratch/server.out" 2>&1 &
for _ in $(seq 100); do
  grep -q 'port [0-9]*' "$scratch/server.out" && break
  sleep 0.1
done
port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$scratch/server.out" | head -n 1)
[[ -n $port ]] || { cat "$scratch/server.out" >&2; exit 1; }
url=http://127.0.0.1:$port/setup.exe
sha256=$(sha256sum "$scratch/served/setup.exe" | cut -d' ' -f1)
# ', "statement": …, "signature": …' for the call's arguments.
signed=$("$signer" sign "$(dirname "$0")/../../resources/release-keys/demo-signing.secret" \
  "$scratch/served/setup.exe" manager manager windows-x64 99.0.0 | sed 's/^{/, /; s/}$//')

lines_before=0
[[ -f $log ]] && lines_before=$(wc -l <"$log")
start_manager main
wait_for "$scratch/main.record" "ui Navigate brinmoor://localhost/index.html" ||
  { cat "$scratch/main.out" >&2; exit 1; }
send main "message brinmoor://localhost/index.html {\"id\":1,\"command\":\"install_manager_update\",\"args\":{\"url\":\"$url\",\"expectedSha256\":\"$sha256\",\"filename\":\"manager-update.exe\",\"onProgress\":\"__CHANNEL__:1\"$signed}}"
ends main 120 || fail "the program still runs two minutes after the update was handed over"
[[ $status == 0 ]] || fail "the hand-over ended the program with status $status"
grep -qx "ui Close" "$scratch/main.record" || fail "the web view was not closed before the program ended"
grep -q "^other Close" "$scratch/main.record" && fail "the web view was closed from a worker thread"
new_lines=$(tail -n +"$((lines_before + 1))" "$log")
[[ $new_lines == *"install_manager_update: file written and verified"* ]] ||
  fail "the update was not written: $new_lines"
[[ $(tail -n 1 <<<"$new_lines") == *"manager ending"* ]] || fail "the log does not end with the last line: $new_lines"

((failures == 0)) || { cat "$scratch/main.record" "$scratch/main.out" >&2; exit 1; }
echo "the update's hand-over closed the window and ended with status 0"
