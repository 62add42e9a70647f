#!/usr/bin/env bash
# The installer with its pages, as a user who accepts every default: its
# finish page starts the manager (the box is ticked), as the user, so an
# update the manager handed over ends with the manager open again. Here the
# started manager finds no WebView2 runtime, which its log and message box
# say: that is the record of the start.
#   installer_finish_page.sh INSTALLER_EXE PRESS_THROUGH_EXE
set -euo pipefail
installer=$1
press_through=$2
. "$(dirname "$0")/window_support.sh"

lines_before=0
[[ -f $log ]] && lines_before=$(wc -l <"$log")
wine "$press_through" 240 >"$scratch/pressed" 2>&1 &
presser=$!
status=0
timeout 300 wine "$installer" >"$scratch/installer.out" 2>&1 || status=$?
[[ $status == 0 ]] || fail "the installer ended with status $status"
started='[app_lib][ERROR] the WebView2 runtime is missing'
limit=$((SECONDS + 120))
until tail -n +"$((lines_before + 1))" "$log" 2>/dev/null | grep -qF "$started"; do
  ((SECONDS < limit)) || break
  sleep 0.5
done
tail -n +"$((lines_before + 1))" "$log" 2>/dev/null | grep -qF "$started" ||
  fail "the finish page did not start the manager; pressed: $(cat "$scratch/pressed")"
wait_for "$scratch/pressed" "message box: Brinmoor Audio Download Manager needs" 60 ||
  fail "no message box of the started manager: $(cat "$scratch/pressed")"
grep -qF "pressed: &Finish" "$scratch/pressed" || fail "no finish page was shown: $(cat "$scratch/pressed")"

# The prefix is left without the manager, once the started one has ended.
install_dir=$(winepath -u 'C:\Program Files\Brinmoor Audio\Download Manager' 2>/dev/null)
short_install_dir=$(winepath -s 'C:\Program Files\Brinmoor Audio\Download Manager' 2>/dev/null | tr -d '\r')
limit=$((SECONDS + 60))
until wine "$install_dir/uninstall.exe" /S "_?=$short_install_dir" >/dev/null 2>&1; do
  ((SECONDS < limit)) || { fail "the uninstall after the test failed"; break; }
  sleep 1
done
kill "$presser" 2>/dev/null || true

((failures == 0)) || exit 1
echo "the finish page started the manager; pressed:"
cat "$scratch/pressed"
