#!/usr/bin/env bash
# Builds and runs every test: native, native under AddressSanitizer + UBSan, macOS (build/mac on GNUstep), and
# Windows under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
bash scripts/setup.sh
JOBS=$(nproc)
# Each build and test step reports its wall and CPU time (CPU: the steps' processes, children included).
export TIMEFORMAT='   [%lR wall, %lU user, %lS sys]'

echo "== native"
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release
time cmake --build build/native -j "$JOBS"
time ctest --test-dir build/native -j "$JOBS" --output-on-failure

echo "== native, AddressSanitizer + UBSan"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZB_SANITIZE=ON
time cmake --build build/asan -j "$JOBS"
time ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan -j "$JOBS" --output-on-failure

echo "== ring threads under ThreadSanitizer"
time bash scripts/tsan.sh

echo "== macOS deliverables (clang, GNUstep and our stand-ins)"
time bash scripts/test-mac.sh

echo "== Windows (mingw-w64) under Wine"
cmake -S . -B build/win -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
time cmake --build build/win -j "$JOBS"
source scripts/wine-env.sh "$ROOT/build/win"
# The audio tests' own PulseAudio server; stopped by its pid however the run ends.
source scripts/pulse-env.sh "$ROOT/build/win"
trap 'pulse_env_stop; wine_env_stop' EXIT
time ctest --test-dir build/win -j "$JOBS" --output-on-failure
