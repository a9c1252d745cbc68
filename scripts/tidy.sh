#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over every source file under src/, using
# the compile commands of a build folder (default build/, configured by scripts/build.sh).
# Fails on any finding.
#   scripts/tidy.sh [BUILD_DIR]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$top/build}"
[[ -f "$dir/compile_commands.json" ]] || {
    echo "tidy.sh: no $dir/compile_commands.json; configure the build first (scripts/build.sh)" >&2
    exit 2
}
tidy="$(command -v clang-tidy || true)"
[[ -n "$tidy" ]] || { echo "tidy.sh: clang-tidy is not installed (scripts/install-deps.sh)" >&2; exit 2; }
# Files under src/ only; headers are checked through them (.clang-tidy's HeaderFilterRegex).
# The generated resource sources of the build folder and the tests are left out.
mapfile -t files < <(python3 - "$dir/compile_commands.json" "$top/src/" <<'PY'
import json, sys
entries = json.load(open(sys.argv[1]))
print("\n".join(sorted({e["file"] for e in entries if e["file"].startswith(sys.argv[2])})))
PY
)
((${#files[@]})) || { echo "tidy.sh: no source file of src/ in $dir/compile_commands.json" >&2; exit 2; }
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
status=0
# Both cores, a few files per run; --quiet keeps only the findings. The compile commands are
# GCC's: clang is told to pass over the GCC-only flags (-ffat-lto-objects, GCC's warning names)
# rather than fail on them under -Werror.
printf '%s\n' "${files[@]}" | xargs -P"$(nproc)" -n4 "$tidy" -p "$dir" --quiet \
    --extra-arg=-Wno-ignored-optimization-argument --extra-arg=-Wno-unknown-warning-option > "$log" 2>&1 || status=$?
if ((status != 0)) || grep -q 'warning:\|error:' "$log"; then
    grep -v '^[0-9]* warnings\? generated\.$' "$log" >&2 || true
    echo "tidy.sh: clang-tidy found problems in src/ (checks: .clang-tidy)" >&2
    exit 1
fi
echo "tidy.sh: ${#files[@]} files of src/ clean"
