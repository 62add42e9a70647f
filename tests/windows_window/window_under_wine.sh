#!/usr/bin/env bash
# The Windows window program under Wine with the WebView2 stand-in: start-up
# (profile folder, release settings, focus, size), the bridge, navigation and
# new-window rules, the brinmoor:// responder, focus and position after the
# window is activated or moved, recovery from web view process failures,
# closing. Each check names the behaviour it holds.
#   window_under_wine.sh BRINMOOR_MANAGER_EXE WEBVIEW2_STANDIN_DLL UI_DIST_DIR
set -euo pipefail
manager=$1
standin=$2
ui_dist=$3
. "$(dirname "$0")/window_support.sh"

start_manager main
wait_for "$scratch/main.record" "ui Navigate brinmoor://localhost/index.html" ||
  { cat "$scratch/main.out" "$scratch/main.record" >&2; exit 1; }
record=$scratch/main.record

# --- start-up ---
data=$(sed -n 's/^ui CreateCoreWebView2EnvironmentWithOptions browser= data=\([^ ]*\) .*/\1/p' "$record")
[[ $data == "$local_app_data\\com.brinmooraudio.manager\\WebView2" ]] ||
  fail "the web view's profile is at '$data', not in LocalAppData ($local_app_data)"
grep -qF "scheme=brinmoor" "$record" || fail "the brinmoor scheme was not registered with the environment"
while read -r setting reason; do
  grep -qxF "ui setting $setting" "$record" || fail "not set on the window's thread: $setting ($reason)"
done <<'EOF_SETTINGS'
AreDevToolsEnabled=0 no developer tools in a release
AreDefaultContextMenusEnabled=0 no browser menu on a right click
IsZoomControlEnabled=0 Ctrl+wheel and Ctrl+plus do not zoom
IsStatusBarEnabled=0 no address shown at the bottom
AreBrowserAcceleratorKeysEnabled=0 no F5, Ctrl+P, F12
IsPasswordAutosaveEnabled=0 the sign-in password is not offered for saving
IsGeneralAutofillEnabled=0 no saved form entries
AreHostObjectsAllowed=0 no host objects reach the page
IsWebMessageEnabled=1 the bridge's transport
EOF_SETTINGS
# Keystrokes reach the page without a click first.
sed -n '/CreateCoreWebView2Controller/,/Navigate/p' "$record" | grep -qx "ui MoveFocus 0" ||
  fail "the web view was not given the focus when it was made"
ask main client-size " dpi " || fail "no client size recorded"
[[ $answer == *"client-size 1100 700 dpi 96"* ]] || fail "the inner size at 96 DPI: $answer"

# --- the bridge ---
page=brinmoor://localhost/index.html
while IFS='|' read -r source text expected reason; do
  ask main "message $source $text" "PostWebMessageAsJson $expected" ||
    fail "$reason: $text from $source gave: $answer"
done <<'EOF_BRIDGE'
brinmoor://localhost/index.html|{"id":1,"command":"get_manager_version","args":{}}|{"id":1,"ok":true,"value":"0.3.0"}|an immediate command's answer carries its id
brinmoor://localhost/index.html|not a call|{"ok":false,"error":"malformed bridge call"}|a text that is no call is answered, not dropped
brinmoor://localhost/index.html|{"id":4,"command":5}|{"id":4,"ok":false,"error":"malformed bridge call"}|a malformed call keeps its id
brinmoor://localhost/index.html|{"id":5,"command":"no_such_command","args":{}}|{"id":5,"ok":false,"error":"Command no_such_command not found"}|the dispatcher's own error
EOF_BRIDGE
# A background command answers from a worker thread, and its channel's end
# marker comes from there too: both reach the page on the window's thread.
ask main "message $page {\"id\":2,\"command\":\"download_and_install_plugin\",\"args\":{\"url\":\"http://127.0.0.1:9/x.zip\",\"expectedSha256\":\"00\",\"filename\":\"x.zip\",\"pluginSlug\":\"standin-x\",\"onProgress\":\"__CHANNEL__:7\"}}" \
  '"end":0' || fail "no end marker for the background command's channel: $answer"
wait_for "$record" '{"id":2,"ok":false,' || fail "the background command was not answered"
grep -q '^ui PostWebMessageAsJson {"channel":\[.*"id":7' "$record" || fail "the channel batch did not reach the page"
# Another page's message is ignored: no answer at all.
send main "message https://evil.example/ {\"id\":3,\"command\":\"get_manager_version\",\"args\":{}}"
ask main "message $page {\"id\":6,\"command\":\"get_manager_version\",\"args\":{}}" '"id":6' || fail "no answer to id 6"
grep -q 'PostWebMessageAsJson {"id":3,' "$record" && fail "a message from another page was answered"
grep -q "^other PostWebMessageAsJson" "$record" && fail "a message was posted to the page from another thread"

# --- navigation ---
while IFS='|' read -r verb address cancel reason; do
  ask main "$verb $address" "$verb $address cancel=" || fail "no verdict for $address"
  [[ $answer == *"$verb $address cancel=$cancel"* ]] || fail "$reason: $address gave $answer"
done <<'EOF_NAVIGATION'
navigate|brinmoor://localhost/index.html|0|the entry page loads
navigate|brinmoor://localhost/library/installed|0|the interface's own routes load
navigate|https://example.com/|1|the web view never leaves its origin
navigate|brinmoor://localhost.example.com/index.html|1|a host that only starts like ours
navigate|file:///C:/windows/win.ini|1|no local files
navigate|about:blank|1|no other scheme
frame-navigate|https://example.com/frame|1|no foreign frame
EOF_NAVIGATION
while IFS='|' read -r address opened reason; do
  ask main "new-window $address" "new-window $address handled=" || fail "no verdict for $address"
  [[ $answer == *"handled=1 window-given=0"* ]] || fail "$reason: a second window for $address: $answer"
  if [[ -n $opened ]]; then
    wait_for "$scratch/opened" "$opened $address" 60 || fail "$reason: $address was not handed over: $(cat "$scratch/opened")"
  fi
done <<'EOF_NEW_WINDOW'
https://example.com/help|xdg-open|a web link opens in the browser
http://example.com/plain|xdg-open|plain http too
mailto:support@brinmoor.example|xdg-email|a mail link opens the mail program
javascript:alert(1)||no script address
brinmoor://localhost/index.html||no second window of our own page
file:///C:/windows/win.ini||no local file
EOF_NEW_WINDOW
sleep 2
for refused in javascript: brinmoor: file:; do
  grep -qF " $refused" "$scratch/opened" && fail "a refused address was handed over: $(cat "$scratch/opened")"
done

# --- the brinmoor:// responder ---
body=$scratch/main.record.body
ask main "resource brinmoor://localhost/app.css" "resource brinmoor://localhost/app.css status=" || fail "no answer for app.css"
[[ $answer == *"status=200 reason=OK "*"Content-Type: text/css"*"Content-Security-Policy: default-src 'none'"*"X-Content-Type-Options: nosniff"* ]] ||
  fail "app.css: $answer"
cmp -s "$body" "$ui_dist/app.css" || fail "app.css is not the built style sheet"
ask main "resource brinmoor://localhost/index.html?x=1" "status=" || fail "no answer for index.html"
cp "$body" "$scratch/index.html"
[[ $answer == *"status=200 reason=OK "*"Content-Type: text/html"* ]] || fail "index.html: $answer"
ask main "resource brinmoor://localhost/no/such/route" "status=" || fail "no answer for an unknown path"
[[ $answer == *"status=200 reason=OK "*"Content-Type: text/html"*"nosniff"* ]] || fail "an unknown path: $answer"
cmp -s "$body" "$scratch/index.html" || fail "an unknown path did not get the entry page"

# --- the window ---
ask main "activate" "MoveFocus 0" || fail "the page lost the focus after the window was activated: $answer"
ask main "move 40 30" "NotifyParentWindowPositionChanged" || fail "a moved window did not tell the web view: $answer"
ask main "resize 900 600" "put_Bounds 0 0" || fail "a resized window did not resize the web view: $answer"

# --- recovery ---
ask main "process-failed 1" "ui Reload" || fail "a renderer that ended was not reloaded: $answer"
send main "navigation-completed 1"
ask main "process-failed 2" "ui Reload" || fail "an unresponsive renderer was not reloaded: $answer"
send main "navigation-completed 1"
ask main "process-failed 0" "ui Navigate brinmoor://localhost/index.html" ||
  fail "the web view was not made anew after the browser process ended: $answer"
for line in "ui Close" "CreateCoreWebView2EnvironmentWithOptions" "ui CreateCoreWebView2Controller" \
  "ui setting AreDevToolsEnabled=0" "ui MoveFocus 0"; do
  [[ $answer == *"$line"* ]] || fail "remaking the web view: no '$line' in: $answer"
done
send main "navigation-completed 1"
ask main "message $page {\"id\":8,\"command\":\"get_manager_version\",\"args\":{}}" '"id":8' ||
  fail "the remade web view has no bridge: $answer"
# Commands run in order on the window's thread: whatever the failure caused
# is recorded before the next command.
before=$(wc -l <"$record")
send main "process-failed 4"
ask main client-size " dpi " || fail "no answer after a helper process's end"
tail -n +"$((before + 1))" "$record" | grep -qE "Reload|Close|CreateCoreWebView2" &&
  fail "a helper process's end disturbed the page: $(tail -n +"$((before + 1))" "$record")"
grep -qF "reloading the page" "$log" || fail "the log does not say the page was reloaded"
grep -qF "making the web view anew" "$log" || fail "the log does not say the web view was made anew"

# --- closing ---
ask main "close" "ui Close" || fail "the web view was not closed with the window: $answer"
ends main 60 || fail "the program still runs after its window closed"
[[ $status == 0 ]] || fail "closing the window ended the program with status $status"
grep -qF "manager ending" "$log" || fail "the log has no last line"

((failures == 0)) || { echo "--- record"; cat "$record"; echo "--- output"; cat "$scratch/main.out"; } >&2
((failures == 0)) || exit 1
echo "the window under Wine: start-up, bridge, navigation, resources, focus, recovery and closing checked"
