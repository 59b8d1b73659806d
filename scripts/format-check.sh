#!/bin/sh
# Names every C and C++ file of the repository that clang-format, with the repository's
# .clang-format, would change; exit code 1 if there is one.
#   format-check.sh [CLANG_FORMAT]
set -eu
cd "$(dirname "$0")/.."
format=${1:-clang-format}
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    files=$(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.c')
else
    files=$(find Source tests tools benchmarks fuzz -name '*.cpp' -o -name '*.h' -o -name '*.c')
fi
status=0
for file in $files; do
    [ -f "$file" ] || continue
    if ! "$format" --dry-run -Werror "$file" >/dev/null 2>&1; then
        echo "not formatted: $file (clang-format -i $file)"
        status=1
    fi
done
exit $status
