#!/usr/bin/env bash
# Installs what is missing, builds Gantrova with its tests and runs them all.
# With --sanitize, builds into build-sanitize/ with AddressSanitizer and UBSan.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh"
if [[ "${1:-}" == "--sanitize" ]]; then
    dir="$top/build-sanitize"
    "$top/scripts/build.sh" "$dir" -DGANTROVA_SANITIZE=ON -DGANTROVA_BENCH=OFF
else
    dir="$top/build"
    "$top/scripts/build.sh" "$dir"
fi
cd "$dir"
ctest --output-on-failure -j"$(nproc)" --timeout 600
