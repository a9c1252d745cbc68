#!/usr/bin/env bash
# CPU share of one core that an idle menu in a window takes (the ticker running), under
# Xvfb: three spans one after the other, each span's share and the median, split by thread
# with each thread's wake-ups a second (voluntary context switches). Xvfb's own time is not
# counted. The sound goes to SDL's dummy driver unless SDL_AUDIODRIVER says otherwise: it
# plays as a sound card would (its thread wakes for every buffer), where a machine without
# a sound device would give no audio thread at all.
# Usage: bench/idle_cpu.sh [GANTROVA] [DISC] [SECONDS]   (SECONDS per span, default 10)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
exe="${1:-$top/build/gantrova}"
disc="${2:-$top/build/demo-disc}"
seconds="${3:-10}"
spans=3
settle=5  # start-up and the first pictures are not idle time
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
scratch="$(mktemp -d)"
runner=""
cleanup() {
    [ -n "$runner" ] && kill "$runner" 2> /dev/null && wait "$runner" 2> /dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
ticks=$(getconf CLK_TCK)
# A settings file of its own: the user's would change what is measured.
: > "$scratch/gantrova.conf"
xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$exe" --config "$scratch/gantrova.conf" --disc "$disc" --card "$scratch/card" > /dev/null 2>&1 &
runner=$!
pid=""
for _ in $(seq 300); do
    pid=$(pgrep -n -f "^$exe --config $scratch/gantrova.conf" || true)
    [ -n "$pid" ] && break
    sleep 0.1
done
[ -n "$pid" ] || { echo "no window started" >&2; exit 1; }
sleep "$settle"

# One line per thread: its id, CPU ticks so far, voluntary switches so far, and its name
# (the process's own id for the main thread).
sample() {
    local task stat name rest
    for task in /proc/"$pid"/task/*; do
        stat=$(cat "$task/stat" 2> /dev/null) || continue
        name=${stat#*(}; name=${name%)*}
        rest=${stat##*) }
        # Fields after the name: state is 3, utime 14 and stime 15 of the whole line.
        read -r -a fields <<< "$rest"
        [ "${task##*/}" = "$pid" ] && name="main thread"
        echo "${task##*/} $((fields[11] + fields[12])) $(awk '/^voluntary_ctxt_switches/ {print $2}' "$task/status") ${name// /_}"
    done
}

for span in $(seq "$spans"); do
    sample > "$scratch/before"; start=$(date +%s.%N)
    sleep "$seconds"
    sample > "$scratch/after"; end=$(date +%s.%N)
    kill -0 "$pid" 2> /dev/null || { echo "the program ended during the measure" >&2; exit 1; }
    awk -v hz="$ticks" -v s="$start" -v e="$end" -v span="$span" '
        NR == FNR { cpu[$1] = $2; wakes[$1] = $3; next }
        {
            t = ($1 in cpu) ? $2 - cpu[$1] : $2; w = ($1 in wakes) ? $3 - wakes[$1] : $3
            total += t; line[++n] = sprintf("  %-16s %6.2f%% %7.1f wake-ups/s", $4, 100 * t / hz / (e - s), w / (e - s))
        }
        END {
            printf "span %d: %.2f%% of one core over %.1f s\n", span, 100 * total / hz / (e - s), e - s
            for (i = 1; i <= n; ++i) print line[i]
        }' "$scratch/before" "$scratch/after" | tee -a "$scratch/spans"
done
kill "$pid" 2> /dev/null || true
wait "$runner" 2> /dev/null || true
runner=""
awk '/^span/ { sub("%", "", $3); share[++n] = $3 }
     END {
        for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (share[j] < share[i]) { t = share[i]; share[i] = share[j]; share[j] = t }
        printf "idle CPU: median %.2f%% of one core (spans %.2f%% to %.2f%%; limit 0.5%%)\n", share[int((n + 1) / 2)], share[1], share[n]
     }' "$scratch/spans"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) on $(nproc) cores"
