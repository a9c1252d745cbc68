#!/usr/bin/env bash
# Makes the README's screenshot with the program itself: the demo disc's menu on a
# PAL screen (which shows the button bar), after a few scripted moves.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build}"
card="$(mktemp -d)"
trap 'rm -rf "$card"' EXIT
printf '4000 RIGHT\n4100 -\n' > "$card/moves.input"
"$build/gantrova" --disc "$build/demo-disc" --card "$card/mc0" --headless --video pal \
    --input "$card/moves.input" --until 6500 --screenshot "$top/docs/screenshot.png" > /dev/null
