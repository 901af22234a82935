#!/usr/bin/env bash
# Prints the sample card on a fresh Debian 12 machine: installs what is
# missing (the packages scripts/test.sh installs), builds, writes the sample
# card image and prints it through the whole driver stack onto the simulated
# printer. Extra arguments go to cardprint (e.g. --duplex --copies 2).
set -euo pipefail
cd "$(dirname "$0")/.."

eval "$(sed -n '/^packages=(/,/)/p' scripts/test.sh)"
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

build=build/plain
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j "$(nproc)" --target cardprint VORENGR VORENUI VORENLM

out=cardprint-out
mkdir -p "$out"
"$build/bin/cardprint" --sample "$out/sample-card.png"
"$build/bin/cardprint" --out "$out" "$@" "$out/sample-card.png"
echo
echo "The panels the printer received are the PNG files in $(pwd)/$out/ (report: $out/report.txt)."
