#!/usr/bin/env bash
# Installs what is needed, builds, and starts the program on the embedded demo database. Beside it runs a
# stand-in e-invoice service on 127.0.0.1:8089, the address of the demo's 电子发票接口URL, for as long as the
# program runs; without it electronic invoicing fails as it would with the real service down.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target tessora_bills einvoice_standin

# The stand-in keeps its next invoice number here, so invoices recorded in an earlier session are not issued again.
state_dir="${XDG_DATA_HOME:-$HOME/.local/share}/TessoraMIS2011"
mkdir -p "$state_dir"
build/src/einvoice_standin --port 8089 --state "$state_dir/einvoice_standin.next" &
standin=$!
trap 'kill "$standin" 2>/dev/null || true; wait "$standin" 2>/dev/null || true' EXIT

status=0
build/src/app/tessora_bills "$@" || status=$?
exit "$status"
