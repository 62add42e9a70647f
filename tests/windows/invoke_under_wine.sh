#!/usr/bin/env bash
# The Windows runner under Wine against the demo vendor service (native, on
# 127.0.0.1), with APPDATA and ProgramFiles as the Wine prefix gives them:
# the default install folder, an install that places the bundle and records
# it with Windows paths, its uninstall, the same for a plug-in named outside
# ASCII, and a TLS server outside the embedded roots being refused.
# The build names the demo release keys: each install carries the statement
# the service signed, or one the signing tool made with the demo key.
#   invoke_under_wine.sh BRINMOOR_INVOKE_EXE BRINMOOR_VENDOR (brinmoor-sign beside it)
set -euo pipefail
invoke_exe=$1
vendor=$2
signer=$(dirname "$vendor")/brinmoor-sign
demo_key=$(dirname "$0")/../../resources/release-keys/demo-signing.secret
: "${WINEPREFIX:?runs in the Wine prefix of scripts/test-windows}"

. "$(dirname "$0")/check_support.sh"

# The runner's answer; its exit status is 1 for an "err" answer.
invoke() { (wine "$invoke_exe" "$@" 2>>"$scratch/invoke.err" || true) | tr -d '\r'; }
windows_folder() { wine cmd.exe /c echo "%$1%" 2>/dev/null | tr -d '\r'; }
unix_path() { winepath -u "$1" 2>/dev/null; }

# The service, on a free port.
: >"$scratch/vendor.out"
"$vendor" --port 0 --data "$scratch/vendor" --big-package-mb 1 >"$scratch/vendor.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  grep -q '^listening on ' "$scratch/vendor.out" && break
  sleep 0.1
done
service=$(sed -n 's/^listening on //p' "$scratch/vendor.out")
[[ -n $service ]] || { cat "$scratch/vendor.out" >&2; exit 1; }
token=$(curl -sf "$service/api/auth/login" -H 'Content-Type: application/json' \
  -d '{"email": "demo@brinmoor.example", "password": "brinmoor-demo"}' | sed 's/.*"accessToken":"\([^"]*\)".*/\1/')
download=$(curl -sf "$service/api/downloads/request" -H "Authorization: Bearer $token" \
  -H 'Content-Type: application/json' -d '{"productId": "prd_aurora_reverb", "platform": "windows-x64"}')
url=$(sed 's/.*"url":"\([^"]*\)".*/\1/' <<<"$download")
sha256=$(sed 's/.*"sha256":"\([^"]*\)".*/\1/' <<<"$download")
# ', "statement": …, "signature": …' of the answer, for the call's arguments.
signed=$(python3 -c 'import json, sys; answer = json.load(sys.stdin)
print("".join(", %s: %s" % (json.dumps(key), json.dumps(answer[key])) for key in ("statement", "signature")))' <<<"$download")

answer=$(invoke get_default_install_paths | tail -n 1)
[[ $answer == *'"vst3":["C:\\Program Files\\Common Files\\VST3"]'* ]] ||
  fail "get_default_install_paths answered: $answer"

vst3=$(unix_path 'C:\Program Files\Common Files\VST3')
manifest=$(unix_path "$(windows_folder APPDATA)\\BrinmoorAudio\\Manager\\installed.json")
answer=$(invoke download_and_install_plugin "{\"url\": \"$url\", \"expectedSha256\": \"$sha256\",
  \"filename\": \"aurora-reverb.zip\", \"pluginSlug\": \"aurora-reverb\", \"onProgress\": \"__CHANNEL__:1\"$signed}" |
  tail -n 1)
[[ $answer == ok* ]] || fail "download_and_install_plugin answered: $answer"
bundle=$(find "$vst3" -maxdepth 1 -name '*.vst3' | head -n 1)
[[ -n $bundle && -d $bundle ]] || fail "no bundle in $vst3"
# The page records what was installed, from the answer.
installed_paths=$(sed -n 's/.*"installed_paths":\(\[[^]]*\]\).*/\1/p' <<<"$answer")
package_path=$(sed -n 's/.*"downloaded_path":\("[^"]*"\).*/\1/p' <<<"$answer")
answer=$(invoke upsert_installed_plugin "{\"entry\": {\"plugin_slug\": \"aurora-reverb\", \"version\": \"1.4.2\",
  \"installed_at\": \"2026-01-01T00:00:00.000Z\", \"install_paths\": $installed_paths,
  \"package_path\": $package_path}}" | tail -n 1)
[[ $answer == ok* ]] || fail "upsert_installed_plugin answered: $answer"
grep -qF '"C:\\Program Files\\Common Files\\VST3\\' "$manifest" ||
  fail "installed.json names no Windows path: $(cat "$manifest" 2>/dev/null)"

answer=$(invoke uninstall_plugin '{"pluginSlug": "aurora-reverb"}' | tail -n 1)
[[ $answer == ok* ]] || fail "uninstall_plugin answered: $answer"
[[ -z $bundle || ! -e $bundle ]] || fail "the bundle is still there after the uninstall"

# The bundle moved to another disk with a link left in its place, made from
# the Linux side as Wine makes none itself. Wine opens such a link as the
# folder it leads to, so a rename would move the user's folder and a removal
# would empty it: both are refused and the moved bundle stays whole.
bundle_name=$(basename "$bundle")
moved="$scratch/Other Disk/$bundle_name"
mkdir -p "$moved/Contents"
echo "the user's own" >"$moved/Contents/user preset.vstpreset"
ln -s "$moved" "$vst3/$bundle_name"
refused='it is a link, and this system would move or remove what it leads to instead'
answer=$(invoke download_and_install_plugin "{\"url\": \"$url\", \"expectedSha256\": \"$sha256\",
  \"filename\": \"aurora-reverb.zip\", \"pluginSlug\": \"aurora-reverb\", \"onProgress\": \"__CHANNEL__:1\"$signed}" |
  tail -n 1)
[[ $answer == "err failed moving existing bundle aside: $refused" ]] ||
  fail "an install over a linked bundle answered: $answer"
windows_link='C:\\Program Files\\Common Files\\VST3\\'"$bundle_name"
answer=$(invoke upsert_installed_plugin "{\"entry\": {\"plugin_slug\": \"aurora-reverb\", \"version\": \"1.4.2\",
  \"installed_at\": \"2026-01-01T00:00:00.000Z\", \"install_paths\": [\"$windows_link\"],
  \"package_path\": \"\"}}" | tail -n 1)
[[ $answer == ok* ]] || fail "upsert_installed_plugin of the linked bundle answered: $answer"
answer=$(invoke uninstall_plugin '{"pluginSlug": "aurora-reverb"}' | tail -n 1)
[[ $answer == "err could not remove ${windows_link//\\\\/\\}: $refused" ]] ||
  fail "uninstall_plugin of the linked bundle answered: $answer"
[[ -L "$vst3/$bundle_name" && "$(cat "$moved/Contents/user preset.vstpreset" 2>/dev/null)" == "the user's own" ]] ||
  fail "the link or the moved bundle changed: $(ls -la "$vst3" "$moved/Contents" 2>&1)"
[[ $(cd "$moved" && find . -type f) == "./Contents/user preset.vstpreset" ]] ||
  fail "the moved bundle holds other files: $(cd "$moved" && find .)"
rm "$vst3/$bundle_name"

# A plug-in named outside ASCII: the package (its names flagged as UTF-8) is
# served in place of the next package download.
name='Plügin ♫ Über'
mkdir -p "$scratch/pkg/$name.vst3/Contents/x86_64-win"
echo "binary" >"$scratch/pkg/$name.vst3/Contents/x86_64-win/$name.vst3"
(cd "$scratch/pkg" && LC_ALL=C.UTF-8 bsdtar --format zip --options zip:hdrcharset=UTF-8 -cf ../named.zip "$name.vst3")
curl -sf "$service/__control/inject" -H 'Content-Type: application/json' \
  -d "{\"endpoint\": \"package\", \"status\": 200, \"bodyBase64\": \"$(base64 -w0 "$scratch/named.zip")\"}" >/dev/null ||
  fail "the service took no package to serve"
named_sha256=$(sha256sum "$scratch/named.zip" | cut -d' ' -f1)
named_signed=$("$signer" sign "$demo_key" "$scratch/named.zip" plugin named windows-x64 1.0.0 | sed 's/^{/, /; s/}$//')
answer=$(invoke download_and_install_plugin "{\"url\": \"$url\", \"expectedSha256\": \"$named_sha256\",
  \"filename\": \"$name.zip\", \"pluginSlug\": \"named\", \"onProgress\": \"__CHANNEL__:1\"$named_signed}" |
  tail -n 1)
# As the JSON texts write it.
windows_bundle='C:\\Program Files\\Common Files\\VST3\\'"$name.vst3"
[[ $answer == ok*"\"installed_paths\":[\"$windows_bundle\"]"* ]] ||
  fail "download_and_install_plugin of $name answered: $answer"
[[ -d "$vst3/$name.vst3" ]] || fail "no bundle $name.vst3 in $vst3: $(ls "$vst3")"
installed_paths=$(sed -n 's/.*"installed_paths":\(\[[^]]*\]\).*/\1/p' <<<"$answer")
package_path=$(sed -n 's/.*"downloaded_path":\("[^"]*"\).*/\1/p' <<<"$answer")
answer=$(invoke upsert_installed_plugin "{\"entry\": {\"plugin_slug\": \"named\", \"version\": \"1.0.0\",
  \"installed_at\": \"2026-01-01T00:00:00.000Z\", \"install_paths\": $installed_paths,
  \"package_path\": $package_path}}" | tail -n 1)
[[ $answer == ok* ]] || fail "upsert_installed_plugin of $name answered: $answer"
grep -qF "\"$windows_bundle\"" "$manifest" || fail "installed.json does not name $name: $(cat "$manifest")"
answer=$(invoke uninstall_plugin '{"pluginSlug": "named"}' | tail -n 1)
[[ $answer == "ok [\"$windows_bundle\"]" ]] || fail "uninstall_plugin of $name answered: $answer"
[[ ! -e "$vst3/$name.vst3" ]] || fail "$name.vst3 is still there after the uninstall"

# A TLS server whose certificate (for localhost, as Schannel wants) is in no
# trust set the program knows.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=localhost \
  -addext subjectAltName=DNS:localhost -keyout "$scratch/key.pem" -out "$scratch/cert.pem" 2>/dev/null
stdbuf -oL openssl s_server -accept 127.0.0.1:0 -cert "$scratch/cert.pem" -key "$scratch/key.pem" -www \
  >"$scratch/tls.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  grep -q '^ACCEPT ' "$scratch/tls.out" && break
  sleep 0.1
done
port=$(sed -n 's/^ACCEPT .*:\([0-9]*\)$/\1/p' "$scratch/tls.out")
answer=$(invoke download_and_install_plugin "{\"url\": \"https://localhost:$port/p.zip\",
  \"expectedSha256\": \"$sha256\", \"filename\": \"p.zip\", \"pluginSlug\": \"aurora-reverb\",
  \"onProgress\": \"__CHANNEL__:1\"$signed}" | tail -n 1)
[[ $answer == "err download request failed: "*[Cc][Ee][Rr][Tt]* ]] ||
  fail "a server outside the embedded roots was not refused for its certificate: $answer"

if ((failures)); then
  echo "--- runner's standard error" >&2
  cat "$scratch/invoke.err" >&2
  exit 1
fi
echo "all checks passed"
