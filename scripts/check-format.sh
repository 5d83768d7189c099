#!/usr/bin/env bash
# Checks every tracked C++ file of src/, tests/ and bench/ against the house format (.clang-format).
# Prints the files that are off it and exits non-zero when there is any; changes nothing.
# scripts/check-format.sh --fix rewrites them in place instead.
set -uo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed" >&2; exit 2; }
mapfile -t files < <(git ls-files -- 'src/*' 'tests/*' 'bench/*' | grep -E '\.(c|cc|cpp|cxx|h|hh|hpp)$')
jobs=$(nproc 2>/dev/null || echo 2)
if [ "${1:-}" = "--fix" ]; then
    printf '%s\0' "${files[@]}" | xargs -0 -r -n 16 -P "$jobs" clang-format -i --style=file
    exit $?
fi
# clang-format names each file it would change in its warnings ("path:line:col: error: code should be ...").
report=$(printf '%s\0' "${files[@]}" | xargs -0 -r -n 16 -P "$jobs" clang-format --dry-run --Werror --style=file 2>&1)
status=$?
mapfile -t off < <(printf '%s\n' "$report" | grep -oE '^[^:]+:[0-9]+:[0-9]+: error' | cut -d: -f1 | sort -u)
if [ "${#off[@]}" -gt 0 ] || [ "$status" -ne 0 ]; then
    echo "Files off the house format (scripts/check-format.sh --fix mends them):"
    if [ "${#off[@]}" -gt 0 ]; then printf '  %s\n' "${off[@]}"; else printf '%s\n' "$report"; fi
    exit 1
fi
echo "check-format: ${#files[@]} files in the house format"
