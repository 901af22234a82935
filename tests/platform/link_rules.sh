#!/usr/bin/env bash
# Each deliverable needs only the platform components its Windows counterpart could call:
# the graphics driver and the language monitor never load windows or dialogs.
set -u
bin=$1
fail=0
# deliverable | components it must not need
rules=(
  "VORENGR.so|user mfc compstui com security"
  "VORENLM.so|user mfc compstui gdi engine"
  "VorenPnP.so|user mfc compstui gdi engine"
  "libplatform_kernel.so|com security spooler engine gdi user compstui mfc"
  "libplatform_engine.so|spooler gdi user compstui mfc"
  "libplatform_gdi.so|user compstui mfc"
  "libplatform_spooler.so|engine gdi user compstui mfc"
)
for rule in "${rules[@]}"; do
  file=${rule%%|*}
  [ -f "$bin/$file" ] || { echo "missing $bin/$file"; fail=1; continue; }
  needed=$(readelf -d "$bin/$file" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p')
  for c in ${rule#*|}; do
    if grep -qx "libplatform_$c.so" <<<"$needed"; then
      echo "$file needs libplatform_$c.so"
      fail=1
    fi
  done
done
exit $fail
