#!/usr/bin/env bash
# The resources of the built Windows programs, read back from the .exe files
# with windres: the application icon in every size the shell shows, the
# version information carrying the build's version, and the manifest.
#   program_resources.sh WINDRES VERSION BRINMOOR_MANAGER_EXE BRINMOOR_INVOKE_EXE
set -euo pipefail
windres=$1
version=$2
manager=$3
invoke=$4

. "$(dirname "$0")/../windows/check_support.sh"

IFS=. read -r major minor patch <<<"$version"

# check_program EXE: version information and manifest.
check_program() {
  local exe=$1 name rc manifest
  name=$(basename "$exe" .exe)
  rc=$("$windres" -i "$exe" -O rc)
  # The manifest's text, its split string pieces joined again.
  manifest=$(sed -n '/RT_MANIFEST/,/^END/p' <<<"$rc" | sed -n 's/^ *"\(.*\)"$/\1/p' | sed 's/\\n$//; s/""/"/g' | tr -d '\n')
  [[ $(grep -c 'RT_MANIFEST' <<<"$rc") == 1 ]] || fail "$name: not exactly one manifest"
  [[ $(grep -c 'VERSIONINFO' <<<"$rc") == 1 ]] || fail "$name: not exactly one version resource"
  local line
  while IFS='|' read -r text reason; do
    [[ -z $text ]] && continue
    grep -qF -- "$text" <<<"$rc" || fail "$name: no '$text' in its version information ($reason)"
  done <<EOF_VERSION
FILEVERSION $major, $minor, $patch, 0|the file's version is the build's
PRODUCTVERSION $major, $minor, $patch, 0|the product's version is the build's
VALUE "ProductName", "Brinmoor Audio Download Manager"|Properties › Details names the product
VALUE "CompanyName", "Brinmoor Audio"|and its maker
VALUE "ProductVersion", "$version"|the version as text
VALUE "FileVersion", "$version"|
VALUE "OriginalFilename", "$name.exe"|
EOF_VERSION
  while IFS='|' read -r text reason; do
    [[ -z $text ]] && continue
    [[ $manifest == *"$text"* ]] || fail "$name: the manifest lacks $text ($reason)"
  done <<EOF_MANIFEST
<requestedExecutionLevel level="asInvoker" uiAccess="false"/>|no elevated rights are asked for
<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>|Windows 10 and 11 behaviour, not the compatibility one
>PerMonitorV2</dpiAwareness>|sharp text and right sizes on every monitor
>true/pm</dpiAware>|the same for systems that read only the older element
>true</longPathAware>|paths beyond 260 characters
>UTF-8</activeCodePage>|every narrow system text is UTF-8
name="Microsoft.Windows.Common-Controls" version="6.0.0.0"|message boxes and dialogs in the current look
version="$version.0"|the assembly's version is the build's
EOF_MANIFEST
  [[ $manifest == "<?xml"*"</assembly>" ]] || fail "$name: the manifest is not whole: $manifest"
}

check_program "$manager"
check_program "$invoke"

# The window's icon: resource 1, one image per size the shell uses (0 in an
# icon directory stands for 256), all of 32 bits.
group=$("$windres" -i "$manager" -O rc | sed -n '/^1 14 \/\* RT_GROUP_ICON/,/^END/p')
[[ -n $group ]] || fail "brinmoor-manager has no icon group 1"
sizes=$(sed -n 's/^ *"\\\([0-7]*\)\\\([0-7]*\)\\000\\000", 1, 32,.*/\1 \2/p' <<<"$group" |
  while read -r width height; do
    [[ $width == "$height" ]] || echo "not-square"
    echo $((8#$width == 0 ? 256 : 8#$width))
  done | sort -n | tr '\n' ' ')
[[ $sizes == "16 20 24 32 40 48 64 256 " ]] || fail "the icon's 32-bit sizes are '$sizes'"

((failures == 0)) || exit 1
echo "resources checked: icon sizes $sizes"
