#!/usr/bin/env bash
# An error text of the system reaches the runner's answer as UTF-8 on a
# system whose ANSI code page is not (French: Windows-1252). The runner is
# asked to uninstall a "bundle" holding a running program, which Windows
# refuses to delete: the answer must quote the refusal correctly spelled.
#   error_text_in_french.sh BRINMOOR_INVOKE_EXE HOLD_FILE_EXE
set -euo pipefail
invoke=$1
hold_file=$2
: "${WINEPREFIX:?runs in the Wine prefix of scripts/test-windows}"

. "$(dirname "$0")/../windows/check_support.sh"

# Wine takes its locale from the environment; the French one is made here
# from Debian's locale sources rather than asked of the system.
# (localedef ends with status 1 for mere warnings.)
mkdir -p "$scratch/locales"
localedef -i fr_FR -f UTF-8 "$scratch/locales/fr_FR.UTF-8" >/dev/null 2>&1 || true
[[ -f $scratch/locales/fr_FR.UTF-8/LC_MESSAGES/SYS_LC_MESSAGES ]] || { echo "cannot make the French locale" >&2; exit 1; }
in_french() { LOCPATH=$scratch/locales LC_ALL=fr_FR.UTF-8 LANG=fr_FR.UTF-8 "$@"; }
invoke() { (in_french wine "$invoke" "$@" 2>>"$scratch/invoke.err" || true) | tr -d '\r' | tail -n 1; }
windows_path() { winepath -w "$1" 2>/dev/null; }

bundle="$scratch/Held.vst3"
mkdir -p "$bundle"
cp "$hold_file" "$bundle/holder.exe"
echo "held while the test runs" >"$scratch/held.txt"
: >"$scratch/holder.out"
# Started as wine itself, so that the process killed below is the holder.
LOCPATH=$scratch/locales LC_ALL=fr_FR.UTF-8 LANG=fr_FR.UTF-8 \
  wine "$bundle/holder.exe" "$(windows_path "$scratch/held.txt")" 600000 >"$scratch/holder.out" 2>&1 &
holder=$!
pids+=($holder)
for _ in $(seq 300); do
  grep -q held "$scratch/holder.out" && break
  sleep 0.2
done
grep -q held "$scratch/holder.out" || { echo "the holder did not start: $(cat "$scratch/holder.out")" >&2; exit 1; }

bundle_windows=$(windows_path "$bundle")
bundle_json=${bundle_windows//\\/\\\\}
slug=error-text-in-french
answer=$(invoke upsert_installed_plugin "{\"entry\": {\"plugin_slug\": \"$slug\", \"version\": \"1.0.0\",
  \"installed_at\": \"2026-01-01T00:00:00.000Z\", \"install_paths\": [\"$bundle_json\"], \"package_path\": \"\"}}")
[[ $answer == ok* ]] || fail "upsert_installed_plugin answered: $answer"

answer=$(invoke uninstall_plugin "{\"pluginSlug\": \"$slug\"}")
iconv -f UTF-8 -t UTF-8 <<<"$answer" >/dev/null 2>&1 || fail "the answer is not valid UTF-8: $(od -c <<<"$answer" | head -5)"
[[ $answer == "err could not remove "*": Accès refusé"* ]] ||
  fail "a running program's removal answered: $answer"
[[ -f $bundle/holder.exe ]] || fail "the running program was removed"
echo "answer: $answer"

kill "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true
# Wine lets go of the program's file a moment after the process ended.
for _ in $(seq 60); do
  answer=$(invoke uninstall_plugin "{\"pluginSlug\": \"$slug\"}")
  [[ $answer == ok* ]] && break
  sleep 0.5
done
[[ $answer == ok* && ! -e $bundle ]] || fail "once the program ended, the uninstall answered: $answer"

((failures == 0)) || exit 1
