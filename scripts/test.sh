#!/usr/bin/env bash
# Builds and runs every test: native, native under AddressSanitizer + UBSan, macOS (build/mac on GNUstep), and
# Windows under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
bash scripts/setup.sh
JOBS=$(nproc)

echo "== native"
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/native -j "$JOBS"
ctest --test-dir build/native -j "$JOBS" --output-on-failure

echo "== native, AddressSanitizer + UBSan"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZB_SANITIZE=ON
cmake --build build/asan -j "$JOBS"
ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan -j "$JOBS" --output-on-failure

echo "== ring threads under ThreadSanitizer"
bash scripts/tsan-ring.sh
bash scripts/tsan-live.sh

echo "== macOS deliverables (clang, GNUstep and our stand-ins)"
bash scripts/test-mac.sh

echo "== Windows (mingw-w64) under Wine"
cmake -S . -B build/win -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
cmake --build build/win -j "$JOBS"
source scripts/wine-env.sh "$ROOT/build/win"
# The audio tests' own PulseAudio server; stopped by its pid however the run ends.
source scripts/pulse-env.sh "$ROOT/build/win"
trap 'pulse_env_stop; wine_env_stop' EXIT
ctest --test-dir build/win -j "$JOBS" --output-on-failure
