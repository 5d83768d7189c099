#!/usr/bin/env bash
# Checks every tracked C++ file of src/, tests/ and bench/ against the house format (.clang-format), and for Latin-1
# literals that hold a character outside ASCII. Prints the files and lines at fault and exits non-zero when there is
# any; changes nothing.
# scripts/check-format.sh --fix rewrites the files off the house format in place instead (a literal is mended by hand).
set -uo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed" >&2; exit 2; }
mapfile -t files < <(git ls-files -- 'src/*' 'tests/*' 'bench/*' | grep -E '\.(c|cc|cpp|cxx|h|hh|hpp)$')
jobs=$(nproc 2>/dev/null || echo 2)
if [ "${1:-}" = "--fix" ]; then
    printf '%s\0' "${files[@]}" | xargs -0 -r -n 16 -P "$jobs" clang-format -i --style=file
    exit $?
fi
# A QLatin1String, QLatin1StringView, QLatin1Char or ""_L1 literal is read as Latin-1: a character outside ASCII
# written in it (this source is UTF-8) becomes its UTF-8 bytes read as Latin-1 characters, a text that never equals
# the one meant. Such texts are QStringLiteral or u"" literals.
text='"(?:[^"\\\n]|\\.)*[^\x00-\x7F](?:[^"\\\n]|\\.)*"'
char="'(?:[^'\\\\\n]|\\\\.)*[^\x00-\x7F]"
latin1=$(LC_ALL=C git grep -nP \
    -e "QLatin1(?:String|StringView|Char)(?:\s+\w+)?\s*[({]\s*$text" \
    -e "QLatin1Char(?:\s+\w+)?\s*[({]\s*$char" \
    -e "$text\s*_L1\b" \
    -- 'src/*' 'tests/*' 'bench/*')
# clang-format names each file it would change in its warnings ("path:line:col: error: code should be ...").
report=$(printf '%s\0' "${files[@]}" | xargs -0 -r -n 16 -P "$jobs" clang-format --dry-run --Werror --style=file 2>&1)
status=$?
mapfile -t off < <(printf '%s\n' "$report" | grep -oE '^[^:]+:[0-9]+:[0-9]+: error' | cut -d: -f1 | sort -u)
failed=0
if [ "${#off[@]}" -gt 0 ] || [ "$status" -ne 0 ]; then
    echo "Files off the house format (scripts/check-format.sh --fix mends them):"
    if [ "${#off[@]}" -gt 0 ]; then printf '  %s\n' "${off[@]}"; else printf '%s\n' "$report"; fi
    failed=1
fi
if [ -n "$latin1" ]; then
    echo "Latin-1 literals holding characters outside ASCII (never equal to the text meant: use QStringLiteral):"
    printf '%s\n' "$latin1" | sed 's/^/  /'
    failed=1
fi
[ "$failed" -eq 0 ] || exit 1
echo "check-format: ${#files[@]} files in the house format"
