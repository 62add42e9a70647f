#!/usr/bin/env bash
# The manager's installer under Wine: a silent install (files, Start menu
# shortcut, Add/Remove Programs entry, the installed runner counting itself
# as in Applications), an upgrade in place while the old program still holds
# its file, a silent uninstall refused while the manager runs, and one after
# it ended that removes everything of the program and keeps the user's data.
#   installer_under_wine.sh INSTALLER_EXE BUILD_DIR HOLD_FILE_EXE SIGNED_UNINSTALLER_EXE
set -euo pipefail
installer=$1
build=$2
hold_file=$3
signed_uninstaller=$4
: "${WINEPREFIX:?runs in the Wine prefix of scripts/test-windows}"
unset DISPLAY WAYLAND_DISPLAY

. "$(dirname "$0")/../windows/check_support.sh"

windows_folder() { wine cmd.exe /c echo "%$1%" 2>/dev/null | tr -d '\r'; }
unix_path() { winepath -u "$1" 2>/dev/null; }
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\BrinmoorAudioDownloadManager'
# The data of one value of the uninstall entry ("" when absent).
registry_value() {
  wine reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
# wait_until SECONDS COMMAND...: polls until COMMAND succeeds.
wait_until() {
  local limit=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < limit)) || return 1
    sleep 0.2
  done
}
# run_installer SECONDS: the installer, silent; its status.
run_installer() {
  local status=0
  timeout "$1" wine "$installer" /S >>"$scratch/installer.out" 2>&1 || status=$?
  echo "$status"
}

install_dir_windows='C:\Program Files\Brinmoor Audio\Download Manager'
install_dir=$(unix_path "$install_dir_windows")
vendor_dir=$(dirname "$install_dir")
programs=$(unix_path "$(windows_folder ProgramData)\\Microsoft\\Windows\\Start Menu\\Programs")
shortcut="$programs/Brinmoor Audio/Brinmoor Audio Download Manager.lnk"
user_data=$(unix_path "$(windows_folder APPDATA)\\BrinmoorAudio\\Manager")
shipped=(brinmoor-manager.exe brinmoor-invoke.exe WebView2Loader.dll)

# A run that ended half-way leaves nothing behind for this one.
rm -rf "$install_dir" "$(dirname "$shortcut")"
wine reg delete "$key" /f >/dev/null 2>&1 || true
rmdir "$vendor_dir" 2>/dev/null || true
mkdir -p "$user_data"
echo '{"kept": true}' >"$user_data/uninstall-keeps-this.json"

# --- install ---
status=$(run_installer 300)
[[ $status == 0 ]] || fail "the silent install ended with status $status"
for name in "${shipped[@]}"; do
  cmp -s "$build/$name" "$install_dir/$name" || fail "$name is not the built one in $install_dir"
done
[[ -f $install_dir/uninstall.exe ]] || fail "no uninstaller"
# The build signed the uninstaller before packing it: the written one is that one.
cmp -s "$signed_uninstaller" "$install_dir/uninstall.exe" || fail "the written uninstaller is not the signed one"
[[ -f $shortcut ]] || fail "no Start menu shortcut at $shortcut"
# The link names its target in UTF-16 or in the ANSI code page.
if [[ -f $shortcut ]]; then
  link_texts=$(strings -a "$shortcut"; strings -a -el "$shortcut")
  [[ $link_texts == *"$install_dir_windows\brinmoor-manager.exe"* ]] ||
    fail "the shortcut does not lead to the installed program: $link_texts"
fi

check_entry() {
  local name expected actual
  while IFS='=' read -r name expected; do
    actual=$(registry_value "$name")
    [[ $actual == "$expected" ]] || fail "$1: $name is '$actual', not '$expected'"
  done <<EOF_VALUES
DisplayName=Brinmoor Audio Download Manager
DisplayVersion=0.3.0
Publisher=Brinmoor Audio
InstallLocation=$install_dir_windows
UninstallString="$install_dir_windows\\uninstall.exe"
QuietUninstallString="$install_dir_windows\\uninstall.exe" /S
EOF_VALUES
  # In KB, what the folder holds.
  local size folder_kb
  size=$(registry_value EstimatedSize)
  folder_kb=$(($(cat "$install_dir"/* | wc -c) / 1024))
  [[ $size =~ ^0x[0-9a-f]+$ ]] && (($(printf '%d' "$size") - folder_kb <= 4 && folder_kb - $(printf '%d' "$size") <= 4)) ||
    fail "$1: EstimatedSize is '$size', the folder holds $folder_kb KB"
}
check_entry install

info=$( (wine "$install_dir/brinmoor-invoke.exe" get_app_install_info 2>>"$scratch/invoke.err" || true) |
  tr -d '\r' | tail -n 1)
[[ $info == *'"inApplications":true'* ]] || fail "the installed runner answered: $info"
[[ $info == *'"currentExe":"C:\\Program Files\\Brinmoor Audio\\Download Manager\\brinmoor-invoke.exe"'* ]] ||
  fail "the installed runner names another program: $info"

# --- upgrade while the old program is still ending ---
# The old program lets go of its file a moment after the installer started.
wine "$hold_file" "$install_dir_windows\\brinmoor-manager.exe" 5000 >"$scratch/hold.out" 2>&1 &
pids+=($!)
wait_until 60 grep -q held "$scratch/hold.out" || fail "the old program's file was not held"
status=$(run_installer 300)
[[ $status == 0 ]] || fail "the upgrade over a program still ending ended with status $status"
for name in "${shipped[@]}"; do
  cmp -s "$build/$name" "$install_dir/$name" || fail "after the upgrade, $name is not the built one"
done
check_entry upgrade

# A program that never lets go fails the upgrade after a few seconds, even
# silent, instead of hanging.
wine "$hold_file" "$install_dir_windows\\brinmoor-manager.exe" 120000 >"$scratch/hold-long.out" 2>&1 &
holder=$!
pids+=($holder)
wait_until 60 grep -q held "$scratch/hold-long.out" || fail "the old program's file was not held"
wine cmd.exe /c del "$install_dir_windows\\brinmoor-manager.exe" >/dev/null 2>&1 || true
[[ -f $install_dir/brinmoor-manager.exe ]] || fail "a held file could be removed: the upgrade checks prove nothing"
started=$SECONDS
status=$(run_installer 100)
[[ $status != 0 && $status != 124 ]] || fail "an upgrade over a file held for good ended with status $status"
echo "an upgrade over a file held for good gave up after $((SECONDS - started)) s with status $status"
kill "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true
cmp -s "$build/brinmoor-manager.exe" "$install_dir/brinmoor-manager.exe" || fail "the failed upgrade lost the program"

# --- uninstall while the manager runs ---
# A file the manager holds would stay behind with its entry gone: the silent
# uninstall refuses, with a status, and changes nothing. (Run in place with
# _?= so that its status is its own; the folder there must be written
# without quotes, so in its short form.)
wine "$hold_file" "$install_dir_windows\\brinmoor-manager.exe" 120000 >"$scratch/hold-running.out" 2>&1 &
holder=$!
pids+=($holder)
wait_until 60 grep -q held "$scratch/hold-running.out" || fail "the running manager's file was not held"
status=0
short_install_dir=$(winepath -s "$install_dir_windows" 2>/dev/null | tr -d '\r')
timeout 120 wine "$install_dir/uninstall.exe" /S "_?=$short_install_dir" >>"$scratch/uninstall.out" 2>&1 || status=$?
[[ $status == 3 ]] || fail "an uninstall while the manager runs ended with status $status, not 3"
echo "an uninstall while the manager runs ended with status $status"
for name in "${shipped[@]}" uninstall.exe; do
  [[ -f $install_dir/$name ]] || fail "the refused uninstall removed $name"
done
[[ -f $shortcut ]] || fail "the refused uninstall removed the Start menu entry"
[[ $(registry_value DisplayName) == "Brinmoor Audio Download Manager" ]] ||
  fail "the refused uninstall removed the Add/Remove Programs entry"
kill "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true

# --- uninstall ---
# Once the manager has ended. The uninstaller runs from a copy of itself and
# returns at once.
wine "$install_dir/uninstall.exe" /S >>"$scratch/uninstall.out" 2>&1 || fail "the uninstaller did not start"
wait_until 120 test ! -e "$install_dir" || fail "the program folder is still there: $(ls "$install_dir" 2>&1)"
[[ ! -e $vendor_dir ]] || fail "the empty Brinmoor Audio folder is left in Program Files"
[[ ! -e $shortcut && ! -e $(dirname "$shortcut") ]] || fail "the Start menu entry is left"
wine reg query "$key" >/dev/null 2>&1 && fail "the Add/Remove Programs entry is left"
[[ -f $user_data/uninstall-keeps-this.json ]] || fail "the uninstall removed the user's data"
rm -f "$user_data/uninstall-keeps-this.json"

if ((failures)); then
  echo "--- installer output" >&2
  cat "$scratch/installer.out" >&2
  exit 1
fi
echo "install, upgrade and uninstall checked"
