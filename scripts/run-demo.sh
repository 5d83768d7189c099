#!/usr/bin/env bash
# Installs what is needed, builds, and starts the program on the embedded demo database.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target tessora_bills
exec build/src/app/tessora_bills "$@"
