# Sourced by the Wine checks: a scratch folder and the background programs
# they start, both gone on exit, and `fail`, which counts a failed check and
# lets the script go on to the next.
scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
