#!/usr/bin/env bash
# Checks every tracked C++ file of src/, tests/ and bench/ against the house format (.clang-format).
# Prints the files that are off it and exits non-zero when there is any; changes nothing.
# scripts/check-format.sh --fix rewrites them in place instead.
set -uo pipefail
cd "$(dirname "$0")/.."
fix=0
[ "${1:-}" = "--fix" ] && fix=1
command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed" >&2; exit 2; }
mapfile -t files < <(git ls-files -- 'src/*' 'tests/*' 'bench/*' | grep -E '\.(c|cc|cpp|cxx|h|hh|hpp)$')
off=()
for f in "${files[@]}"; do
    [ -f "$f" ] || continue
    if [ "$fix" -eq 1 ]; then
        clang-format -i --style=file "$f"
    elif ! clang-format --dry-run --Werror --style=file "$f" >/dev/null 2>&1; then
        off+=("$f")
    fi
done
if [ "${#off[@]}" -gt 0 ]; then
    echo "Files off the house format (scripts/check-format.sh --fix mends them):"
    printf '  %s\n' "${off[@]}"
    exit 1
fi
echo "check-format: ${#files[@]} files in the house format"
