# Sourced by the window tests: a scratch folder and an Xvfb display of their
# own (of the size $xvfb_screen names, when set), both gone on exit; `display`
# is the display's number. Xvfb is no job of the sourcing shell: it is ended
# by its own id, or it would outlive the test (and hold the display lock the
# tests run under).
scratch=$(mktemp -d)
xvfb=""
trap 'kill $(jobs -p) $xvfb 2>/dev/null || true; rm -rf "$scratch"' EXIT

exec 3< <(Xvfb -displayfd 1 -screen 0 "${xvfb_screen:-1280x800x24}" -nolisten tcp 2>/dev/null)
xvfb=$!
read -r display <&3
