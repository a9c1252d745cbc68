#!/usr/bin/env bash
# CPU share of one core that an idle menu in a window takes (the ticker
# running), under Xvfb; Xvfb's own time is not counted.
# Usage: bench/idle_cpu.sh [GANTROVA] [DISC] [SECONDS]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
exe="${1:-$top/build/gantrova}"
disc="${2:-$top/build/demo-disc}"
seconds="${3:-30}"
card="$(mktemp -d)"
trap 'rm -rf "$card"' EXIT
ticks=$(getconf CLK_TCK)
xvfb-run -a "$exe" --disc "$disc" --card "$card" > /dev/null 2>&1 &
runner=$!
pid=""
for _ in $(seq 100); do
    pid=$(pgrep -P "$runner" -x xvfb-run > /dev/null; pgrep -n -f "^$exe --disc $disc --card $card" || true)
    [ -n "$pid" ] && break
    sleep 0.1
done
[ -n "$pid" ] || { echo "no window started" >&2; exit 1; }
sleep 5  # start-up and the first pictures are not idle time
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
before=$(cpu "$pid"); start=$(date +%s.%N)
sleep "$seconds"
after=$(cpu "$pid"); end=$(date +%s.%N)
kill "$pid"; wait "$runner" 2> /dev/null || true
awk -v t=$((after - before)) -v hz="$ticks" -v s="$start" -v e="$end" \
    'BEGIN { printf "idle CPU: %.2f%% of one core over %.1f s (limit 1%%)\n", 100 * t / hz / (e - s), e - s }'
