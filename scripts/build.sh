#!/usr/bin/env bash
# Configures and builds Gantrova into build/ (or the directory given as $1 with
# extra CMake options after it).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$top/build}"
shift || true
launcher=()
if command -v ccache > /dev/null; then
    # Paths relative to the checkout, so that every clone of the project shares the cache.
    export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=true
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# GANTROVA_WERROR=ON in the environment (as .ci/run sets it) makes every warning an error.
options=()
[[ -n "${GANTROVA_WERROR:-}" ]] && options+=(-DGANTROVA_WERROR="$GANTROVA_WERROR")
cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "${options[@]}" "$@" > /dev/null
cmake --build "$dir" -j"$(nproc)"
