#!/usr/bin/env bash
# Installs what is missing, builds Gantrova and runs it on the demo disc: in a
# window when there is a display, else headless with a screenshot.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" "$top/build"
card="$top/build/demo-card"
mkdir -p "$card"
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
    exec "$top/build/gantrova" --disc "$top/build/demo-disc" --card "$card" "$@"
else
    "$top/build/gantrova" --disc "$top/build/demo-disc" --card "$card" --headless \
        --input "$top/demo/tour.input" --until 9000 --screenshot "$top/build/demo.png" "$@"
    echo "Headless run finished; the last frame is in $top/build/demo.png"
fi
