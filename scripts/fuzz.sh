#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into build-fuzz/ and runs one target
# (or every target) for SECONDS each (default 30) on a working copy of its corpus under
# build-fuzz/corpus/. Fails on any crash, leak, timeout or memory blow-up; the input that
# caused it is kept under build-fuzz/findings/TARGET/.
#   scripts/fuzz.sh [TARGET] [SECONDS]     TARGET: menu_file, thumbnail, ... or "all"
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
target="${1:-all}"
seconds="${2:-30}"
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "fuzz.sh: SECONDS must be a number, got '$seconds'" >&2; exit 2; }
dir="$top/build-fuzz"

"$top/scripts/install-deps.sh"
launcher=()
if command -v ccache > /dev/null; then
    export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=true
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
options=()
[[ -n "${GANTROVA_WERROR:-}" ]] && options+=(-DGANTROVA_WERROR="$GANTROVA_WERROR")
cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DGANTROVA_FUZZ=ON -DGANTROVA_TESTS=OFF -DGANTROVA_BENCH=OFF "${launcher[@]}" \
    "${options[@]}" > /dev/null
cmake --build "$dir" -j"$(nproc)" --target fuzz-targets

targets=()
for binary in "$dir"/fuzz/*_fuzz; do targets+=("$(basename "$binary")"); done
if [[ "$target" != all ]]; then
    name="${target%_fuzz}_fuzz"
    [[ -x "$dir/fuzz/$name" ]] || { echo "fuzz.sh: no target '$target' (have: ${targets[*]})" >&2; exit 2; }
    targets=("$name")
fi

# Seeds: the committed text files and the generated binary ones, added to the working
# corpus (which keeps what earlier runs found).
rm -rf "$dir/seeds"
"$dir/fuzz/fuzz_make_seeds" "$dir/seeds"

# Options a target needs beyond the defaults: room for its larger inputs.
options_for() {
    case "$1" in
        card_image_fuzz) echo "-max_len=65537" ;;
        iso_image_fuzz) echo "-max_len=65536" ;;
        thumbnail_fuzz) echo "-max_len=16384" ;;
        *) echo "-max_len=4096" ;;
    esac
}

failed=()
for name in "${targets[@]}"; do
    corpus="$dir/corpus/$name"
    findings="$dir/findings/$name"
    log="$dir/logs/$name.log"
    mkdir -p "$corpus" "$findings" "$(dirname "$log")"
    for seeds in "$top/fuzz/corpus/$name" "$dir/seeds/$name"; do
        [[ -d "$seeds" ]] || continue
        for seed in "$seeds"/*; do
            [[ -e "$corpus/$(basename "$seed")" ]] || cp "$seed" "$corpus/"
        done
    done
    dictionary=()
    [[ -f "$top/fuzz/$name.dict" ]] && dictionary=(-dict="$top/fuzz/$name.dict")
    status=0
    # shellcheck disable=SC2046
    (cd "$findings" && "$dir/fuzz/$name" $(options_for "$name") "${dictionary[@]}" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" > "$log" 2>&1) || status=$?
    executions=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
    coverage=$(grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' "$log" | tail -1)
    if ((status == 0)); then
        printf '%-20s ok      %s executions in %ss, %s\n' "$name" "${executions:-?}" "$seconds" "${coverage:-no coverage line}"
    else
        printf '%-20s FAILED  (status %d) %s executions, %s; log: %s\n' "$name" "$status" "${executions:-?}" \
            "${coverage:-no coverage line}" "$log"
        grep -E 'ERROR:|FUZZ FINDING|Test unit written|SUMMARY' "$log" | head -8 | sed 's/^/    /'
        failed+=("$name")
    fi
done
if ((${#failed[@]})); then
    echo "fuzz.sh: findings in ${failed[*]}" >&2
    exit 1
fi
