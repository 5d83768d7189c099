#!/usr/bin/env bash
# Installs what is needed, builds, and starts the program on the embedded demo database. Beside it runs a
# stand-in e-invoice service on 127.0.0.1:8089, the address of the demo's 电子发票接口URL, and a stand-in
# tax-control program that answers the paper VAT invoices, for as long as the program runs; without them
# electronic invoicing fails as it would with the real service down, and a paper invoice times out.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target tessora_bills einvoice_standin vat_standin

# The stand-in keeps its next invoice number here, so invoices recorded in an earlier session are not issued again.
state_dir="${XDG_DATA_HOME:-$HOME/.local/share}/TessoraMIS2011"
mkdir -p "$state_dir"
build/src/einvoice_standin --port 8089 --state "$state_dir/einvoice_standin.next" &
standin=$!

# The stand-in tax-control software for paper VAT invoices. The demo's interface configuration names its
# directories on drive T:, mapped here to a folder of the user's data folder (src/common/schema/DEMO.md).
tax_root="$state_dir/tax"
build/src/vat_standin --import "$tax_root/税控/导入" --result "$tax_root/税控/结果" \
    --state "$state_dir/vat_standin.next" --map-drive "T:=$tax_root" \
    --install-config src/common/schema/增值税普通发票.Cfg &
vat_standin=$!
trap 'kill "$standin" "$vat_standin" 2>/dev/null || true; wait "$standin" "$vat_standin" 2>/dev/null || true' EXIT

status=0
build/src/app/tessora_bills "$@" || status=$?
exit "$status"
