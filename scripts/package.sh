#!/usr/bin/env bash
# Builds the program's Debian package, build-package/tessora-bills_<version>_<architecture>.deb, for the desktops of
# the office: install it there with `apt install ./tessora-bills_<version>_<architecture>.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBILLS_BUILD_TESTS=OFF -DBILLS_BUILD_BENCH=OFF
cmake --build build-package -j"$(nproc)" --target tessora_bills bills_package_docs
rm -f build-package/*.deb
cpack --config build-package/CPackConfig.cmake -B build-package
ls -l build-package/*.deb
