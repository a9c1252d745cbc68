#!/usr/bin/env bash
# The program configures with tests off though GoogleTest and Google Benchmark are missing
# (both hidden from CMake here), and with tests on it stops for the missing GoogleTest:
# the second case shows the hiding works.
#   configure_without_test_libraries.sh SOURCE_DIR SCRATCH_DIR
set -uo pipefail
source_dir="$1"
scratch="$2"
hidden=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
rm -rf "$scratch"
mkdir -p "$scratch"

if ! cmake -S "$source_dir" -B "$scratch/off" -DGANTROVA_TESTS=OFF -DGANTROVA_BENCH=ON "${hidden[@]}" \
        > "$scratch/off.log" 2>&1; then
    cat "$scratch/off.log"
    echo "FAIL: configuring with tests off needs a test library" >&2
    exit 1
fi
if cmake --build "$scratch/off" --target help 2>/dev/null | grep -q '_test$'; then
    echo "FAIL: tests off still defines test targets" >&2
    exit 1
fi
if cmake -S "$source_dir" -B "$scratch/on" -DGANTROVA_TESTS=ON -DGANTROVA_BENCH=OFF "${hidden[@]}" \
        > "$scratch/on.log" 2>&1; then
    echo "FAIL: configuring with tests on succeeded without GoogleTest" >&2
    exit 1
fi
grep -q GTest "$scratch/on.log" || { cat "$scratch/on.log"; echo "FAIL: the error does not name GTest" >&2; exit 1; }
rm -rf "$scratch"
echo "configures without GoogleTest and Google Benchmark when tests are off"
