#!/usr/bin/env bash
# brinmoor-sign as a vendor uses it: a key pair, a statement for a file, its
# verification, and refusals of a changed file, a changed statement and
# another key; then a package signed with the demo key installs through the
# runner of the test build, which names the demo keys.
#   sign_tool_test.sh BRINMOOR_SIGN BRINMOOR_INVOKE
set -euo pipefail
sign=$1
invoke=$2
keys=$(cd "$(dirname "$0")/../../resources/release-keys" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
cd "$scratch"

"$sign" keygen vendor >/dev/null || fail "keygen failed"
[[ $(stat -c %a vendor.secret) == 600 ]] || fail "the secret key is readable by others: $(stat -c %a vendor.secret)"
printf 'a package of any kind' >package.bin
"$sign" sign vendor.secret package.bin plugin my-plugin windows-x64 2.0.0 >signed.json || fail "sign failed"
statement=$(python3 -c 'import json; print(json.load(open("signed.json"))["statement"])')
[[ $statement == '{"issued":"'*'","kind":"plugin","platform":"windows-x64","product":"my-plugin","sha256":"'"$(sha256sum package.bin | cut -d' ' -f1)"'","size":21,"version":"2.0.0"}' ]] ||
  fail "the statement is not the canonical one for the file: $statement"
"$sign" verify vendor.public signed.json package.bin >/dev/null || fail "a fresh statement does not verify"

# What each fault makes of the verification: it fails, and says why.
cp package.bin changed.bin && printf 'x' | dd of=changed.bin bs=1 seek=3 conv=notrunc 2>/dev/null
sed 's/2\.0\.0/2.0.1/' signed.json >edited.json
while IFS='|' read -r key signed file expected reason; do
  if output=$("$sign" verify "$key" "$signed" $file 2>&1); then
    fail "$reason: verified"
  elif [[ $output != *"$expected"* ]]; then
    fail "$reason: $output"
  fi
done <<EOF_CASES
vendor.public|signed.json|changed.bin|is not the file stated|one byte of the file changed
vendor.public|edited.json|package.bin|not signed by this key|the statement changed after signing
$keys/foreign.public|signed.json|package.bin|not signed by this key|another vendor's key
EOF_CASES

# Signed with the demo key, as anyone checking the build can: the runner of
# the test build installs it, and refuses the same package signed by a key it
# does not name.
mkdir -p zip/Mine.vst3/Contents/x86_64-win && echo binary >zip/Mine.vst3/Contents/x86_64-win/Mine.vst3
(cd zip && bsdtar --format zip -cf ../mine.zip Mine.vst3)
python3 -u -m http.server 0 --bind 127.0.0.1 >server.out 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$scratch"' EXIT
for _ in $(seq 600); do
  grep -q 'port [0-9]*' server.out && break
  sleep 0.1
done
port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' server.out | head -n 1)
install() {
  "$sign" sign "$1" mine.zip plugin mine windows-x64 1.0.0 | python3 -c '
import json, sys
call = json.load(sys.stdin)
call.update({"url": "http://127.0.0.1:'"$port"'/mine.zip", "expectedSha256": "'"$(sha256sum mine.zip | cut -d' ' -f1)"'",
             "filename": "mine.zip", "pluginSlug": "mine", "onProgress": "__CHANNEL__:1"})
print(json.dumps(call))' >call.json
  env TMPDIR="$scratch/tmp" ProgramFiles="$scratch/Program Files" APPDATA="$scratch/AppData" \
    XDG_DATA_HOME="$scratch/data" "$invoke" download_and_install_plugin "$(cat call.json)" | tail -n 1 || true
}
mkdir -p tmp
answer=$(install "$keys/foreign.secret")
[[ $answer == "err package is not signed by a Brinmoor Audio release key" ]] || fail "a foreign key's package: $answer"
[[ ! -e "$scratch/Program Files" && ! -e tmp/brinmoor-manager ]] || fail "the refused package left files"
answer=$(install "$keys/demo-signing.secret")
[[ $answer == ok* && -d "$scratch/Program Files/Common Files/VST3/Mine.vst3" ]] ||
  fail "a package the demo key signed: $answer"

((failures == 0)) || exit 1
echo "all passed"
