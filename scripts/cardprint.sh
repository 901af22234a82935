#!/usr/bin/env bash
# Prints the sample card on a fresh Debian 12 machine: installs what is
# missing (scripts/install-deps.sh), builds, writes the sample card image and
# prints it through the whole driver stack, the spooler service and the
# simulated printer as processes (started for the run unless
# CARD_SPOOLER_SOCKET and CARD_PRINTER_SOCKET name running ones). Extra
# arguments go to cardprint (e.g. --duplex --copies 2).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=build/plain
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j "$(nproc)" --target cardprint cardqueue VORENGR VORENUI VORENLM VORENMon spoolsv printersim_program

out=cardprint-out
mkdir -p "$out"
"$build/bin/cardprint" --sample "$out/sample-card.png"
"$build/bin/cardprint" --out "$out" "$@" "$out/sample-card.png"
echo
echo "The panels the printer received are the PNG files in $(pwd)/$out/ (report: $out/report.txt)."
