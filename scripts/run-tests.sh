#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test; then builds the tests of the wire, the journal, its
# guard, the database layer and the list reader again under AddressSanitizer and UndefinedBehaviorSanitizer, in a
# build folder of their own, and runs them: a sanitizer's report fails the run; then installs the package on a
# minimal Debian 12 (scripts/check-clean-root.sh, skipped with a word when the Debian archive cannot be reached).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/check-format.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j"$(nproc)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBILLS_SANITIZE=ON -DBILLS_BUILD_BENCH=OFF
cmake --build build-asan -j"$(nproc)" --target sanitized_tests
ctest --test-dir build-asan --output-on-failure -j"$(nproc)" -L sanitized

# The package made from this build, installed with apt on a minimal Debian 12 and started there.
rm -rf build/clean-root-deb
cpack --config build/CPackConfig.cmake -B build/clean-root-deb > build/clean-root-cpack.log 2>&1 \
  || { cat build/clean-root-cpack.log >&2; exit 1; }
scripts/check-clean-root.sh build/clean-root-deb/*.deb
