#!/usr/bin/env bash
# A vendor's build signs with their PKCS#12 file and its password from the
# environment: scripts/sign-windows-file signs a copy of a built program with
# throwaway certificates of a made-up vendor. The password, whatever its
# characters, never reaches a command line or the output; a wrong or missing
# one fails and leaves no unsigned program that would count as built; a
# named time-stamping service (one on 127.0.0.1) stamps the signature.
#   signing_with_vendor_certificate.sh SIGN_WINDOWS_FILE PROGRAM_EXE
set -euo pipefail
sign=$1
program=$2

. "$(dirname "$0")/../windows/check_support.sh"

# The vendor's certificate, and osslsigncode behind a recorder of its arguments.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout "$scratch/vendor-key.pem" -out "$scratch/vendor.pem" \
  -subj "/O=Made-up Vendor/CN=Made-up Vendor" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
leaf_hash=sha256:$(openssl x509 -in "$scratch/vendor.pem" -outform DER | sha256sum | cut -c1-64)
mkdir "$scratch/bin"
cat >"$scratch/bin/osslsigncode" <<EOF_RECORDER
#!/bin/sh
printf '%s\n' "\$@" >>"$scratch/arguments"
exec $(command -v osslsigncode) "\$@"
EOF_RECORDER
chmod +x "$scratch/bin/osslsigncode"
unsigned=$scratch/unsigned.exe
osslsigncode remove-signature -in "$program" -out "$unsigned" >/dev/null 2>&1 || cp "$program" "$unsigned"

# pkcs12 PASSWORD: $file, a PKCS#12 file of the vendor's certificate and key under PASSWORD.
file=$scratch/vendor.p12
pkcs12() {
  PASSWORD=$1 openssl pkcs12 -export -inkey "$scratch/vendor-key.pem" -in "$scratch/vendor.pem" \
    -passout env:PASSWORD -out "$file"
}
# sign_copy PASSWORD SCRIPT_OPTIONS...: signs a fresh copy ($copy) with the
# password in the environment; the script's status, its output in $scratch/output.
copy=$scratch/program.exe
sign_copy() {
  local password=$1 status=0
  shift
  cp "$unsigned" "$copy"
  : >"$scratch/arguments"
  BRINMOOR_SIGNING_PASSWORD=$password PATH="$scratch/bin:$PATH" \
    "$sign" "$@" --description "Made-up Vendor program" "$copy" >"$scratch/output" 2>&1 || status=$?
  echo "$status"
}
# verify FILE: osslsigncode's verdict against the vendor's certificate, its report in $scratch/report.
verify() {
  osslsigncode verify -CAfile "$scratch/vendor.pem" -TSA-CAfile "$scratch/tsa.pem" -require-leaf-hash "$leaf_hash" \
    -in "$1" >"$scratch/report" 2>&1
}
# not_shown PASSWORD CASE: the password is in no argument osslsigncode got and not in the output.
not_shown() {
  [[ -z $1 ]] && return
  ! grep -qF -- "$1" "$scratch/arguments" || fail "$2: the password is on osslsigncode's command line"
  ! grep -qF -- "$1" "$scratch/output" || fail "$2: the password is in the output"
}

# A time-stamping service with a certificate of its own.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout "$scratch/tsa-key.pem" -out "$scratch/tsa.pem" \
  -subj "/CN=Test Time Stamps" -addext "extendedKeyUsage=critical,timeStamping" 2>/dev/null
echo 01 >"$scratch/tsa-serial"
cat >"$scratch/tsa.cnf" <<EOF_TSA
[ tsa ]
default_tsa = here
[ here ]
serial = $scratch/tsa-serial
signer_cert = $scratch/tsa.pem
signer_key = $scratch/tsa-key.pem
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
ess_cert_id_alg = sha256
EOF_TSA
: >"$scratch/stamps"
python3 "$(dirname "$0")/time_stamp_server.py" "$scratch/tsa.cnf" "$scratch/stamps" >"$scratch/tsa-port" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [[ -s $scratch/tsa-port ]] && break
  sleep 0.1
done
time_stamps=http://127.0.0.1:$(head -1 "$scratch/tsa-port")/

# --- passwords of every kind sign, and stay hidden ---
while IFS='|' read -r password reason; do
  pkcs12 "$password"
  status=$(sign_copy "$password" --pkcs12 "$file")
  if [[ $status != 0 ]]; then
    fail "password '$password' ($reason): signing ended with status $status: $(cat "$scratch/output")"
    continue
  fi
  verify "$copy" || fail "password '$password' ($reason): the signed copy does not verify: $(cat "$scratch/report")"
  grep -q "^Timestamp Server Signature verification: ok" "$scratch/report" &&
    fail "password '$password': a signature without a named time-stamping service carries a stamp"
  not_shown "$password" "password '$password' ($reason)"
done <<'EOF_PASSWORDS'
plain|letters only
two words "quoted"|spaces and quotes, which split a command line
-pass $HOME;$(id) \|a leading dash, a dollar sign, a command and a backslash a shell would act on
Paßwort für €|characters beyond ASCII, in UTF-8
|a file kept without a password
EOF_PASSWORDS

# --- refusals: nothing unsigned is left behind ---
pkcs12 'the right one'
while IFS='|' read -r given expected reason; do
  if [[ $given == "(unset)" ]]; then
    status=0
    cp "$unsigned" "$copy"
    (unset BRINMOOR_SIGNING_PASSWORD && "$sign" --pkcs12 "$file" --description "Made-up Vendor program" \
      "$copy") >"$scratch/output" 2>&1 || status=$?
    : >"$scratch/arguments"
  else
    status=$(sign_copy "$given" --pkcs12 "$file")
  fi
  [[ $status != 0 ]] || fail "$reason: signing succeeded"
  grep -qF -- "$expected" "$scratch/output" || fail "$reason: the output does not say '$expected': $(cat "$scratch/output")"
  [[ ! -e $copy && ! -e $copy.signing ]] ||
    fail "$reason: the unsigned program was left in place, so the build would count it as signed"
  not_shown "the right one" "$reason"
  [[ $given == "(unset)" ]] || not_shown "$given" "$reason"
done <<'EOF_REFUSALS'
the wrong one|Signing|a wrong password
(unset)|BRINMOOR_SIGNING_PASSWORD, the password of|no password in the environment
EOF_REFUSALS

# --- a named time-stamping service stamps the signature ---
status=$(sign_copy 'the right one' --pkcs12 "$file" --timestamp "$time_stamps")
[[ $status == 0 ]] || fail "signing with a time stamp ended with status $status: $(cat "$scratch/output")"
verify "$copy" || fail "the time-stamped copy does not verify: $(cat "$scratch/report")"
grep -q "^Timestamp Server Signature verification: ok" "$scratch/report" ||
  fail "the signature carries no stamp of the named service: $(cat "$scratch/report")"
[[ $(wc -l <"$scratch/stamps") -ge 1 ]] || fail "the time-stamping service was never asked"
# A service that cannot be reached fails the signing: no program goes out unstamped.
status=$(sign_copy 'the right one' --pkcs12 "$file" --timestamp "http://127.0.0.1:1/")
[[ $status != 0 ]] || fail "signing succeeded without the named time-stamping service"
[[ ! -e $copy ]] || fail "an unstamped program was left in place"

((failures == 0)) || exit 1
echo "vendor signing checked"
