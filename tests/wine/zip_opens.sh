#!/usr/bin/env bash
# Unpacks the tool's zip into a Wine prefix, as a user unpacks it on Windows, and checks with the
# prober that the tool started from there opens its window and closes with exit code 0.
#   zip_opens.sh PREFIX ZIP PROBER
set -euo pipefail
prefix=${1:?prefix}
zip=${2:?zip}
prober=${3:?prober}
here=$(dirname "$0")

[[ -d $prefix/drive_c ]] || { echo "no prefix at $prefix" >&2; exit 2; }
folder=$(basename -- "$zip" .zip)
unpacked=$prefix/drive_c/unpacked
rm -rf -- "$unpacked"
mkdir -p -- "$unpacked"
trap 'rm -rf -- "$unpacked"' EXIT
(cd "$unpacked" && cmake -E tar xf "$zip")
echo "unpacked $(basename -- "$zip"): $(cd "$unpacked/$folder" && find . -type f | sort | tr '\n' ' ')"
"$here/wine_prefix.sh" run "$prefix" 120 "$prober" "C:\\unpacked\\$folder\\varnok.exe"
