#!/usr/bin/env bash
# The Authenticode signatures of the built Windows files, checked with
# osslsigncode: each verifies against the build's trust anchors with the
# build's signing certificate as its signer, does not verify against a
# certificate of another maker, and fails once one byte it covers changes.
#   authenticode_signatures.sh TRUST_PEM CERTIFICATE_PEM MANAGER_EXE INVOKE_EXE UNINSTALLER_EXE INSTALLER_EXE
set -euo pipefail
trust=$1
certificate=$2
manager=$3
invoke=$4
uninstaller=$5
installer=$6

. "$(dirname "$0")/../windows/check_support.sh"

leaf_hash=sha256:$(openssl x509 -in "$certificate" -outform DER | sha256sum | cut -c1-64)
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout "$scratch/other-key.pem" -out "$scratch/other.pem" \
  -subj "/O=Another Maker/CN=Another Maker" -addext "extendedKeyUsage=codeSigning" 2>/dev/null

# Revocation lists are fetched from the network where a version offers it;
# the check is about the signature and its signer.
offline=()
osslsigncode -h 2>&1 | grep -q -- -ignore-cdp && offline=(-ignore-cdp)
# verify FILE TRUST: osslsigncode's verdict, its report in $scratch/report.
verify() {
  osslsigncode verify -CAfile "$2" -require-leaf-hash "$leaf_hash" "${offline[@]}" -in "$1" >"$scratch/report" 2>&1
}
number() { od -An --endian=little -tu"$2" -j "$3" -N"$2" "$1" | tr -d ' '; }
# The file offset where the signature begins: the security entry of a PE32+
# optional header's data directories.
signature_offset() {
  local header
  header=$(number "$1" 4 $((0x3c)))
  number "$1" 4 $((header + 24 + 112 + 4 * 8))
}
# The file offset of the first section's data.
first_section_data() {
  local header optional_size
  header=$(number "$1" 4 $((0x3c)))
  optional_size=$(number "$1" 2 $((header + 20)))
  number "$1" 4 $((header + 24 + optional_size + 20))
}

while IFS='|' read -r file reason; do
  [[ -z $file ]] && continue
  name=$(basename "$file")
  if verify "$file" "$trust" && grep -q "^Signature verification: ok" "$scratch/report"; then
    echo "$name: verified ($reason)"
  else
    fail "$name does not verify against the build's certificate ($reason): $(cat "$scratch/report")"
    continue
  fi
  ! verify "$file" "$scratch/other.pem" ||
    fail "$name verifies against another maker's certificate: the check trusts any signer"

  end=$(signature_offset "$file")
  size=$(stat -c %s "$file")
  ((end > 0 && end < size)) || {
    fail "$name: no signature in its security directory ($end of $size bytes)"
    continue
  }
  while IFS='|' read -r offset where; do
    [[ -z $offset ]] && continue
    changed=$scratch/changed-$name
    cp "$file" "$changed"
    byte=$(number "$changed" 1 "$offset")
    printf "\\$(printf '%03o' $((byte ^ 0xff)))" | dd of="$changed" bs=1 seek="$offset" conv=notrunc status=none
    if verify "$changed" "$trust"; then
      fail "$name still verifies with byte $offset ($where) changed"
    else
      grep -q "MISMATCH" "$scratch/report" || fail "$name with byte $offset ($where) changed fails for another reason: $(cat "$scratch/report")"
    fi
  done <<EOF_BYTES
$(first_section_data "$file")|the first byte of the code
$((size / 2))|the middle of the file
$((end - 1))|the last byte before the signature, the end of the installer's packed files
EOF_BYTES
done <<EOF_FILES
$manager|the window program the Start menu starts
$invoke|the command runner shipped beside it
$uninstaller|the uninstaller, as the installer packs and writes it
$installer|the installer, which Windows runs as administrator
EOF_FILES

((failures == 0)) || exit 1
