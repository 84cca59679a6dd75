#!/usr/bin/env bash
# Builds and tests the macOS deliverables on Linux (clang, GNUstep, our framework stand-ins): build/mac as
# released, build/mac-asan under AddressSanitizer + UBSan, and the threaded tests in build/mac-tsan under
# ThreadSanitizer. Called by scripts/test.sh after setup.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=$(nproc)
export TIMEFORMAT=${TIMEFORMAT:-'   [%lR wall, %lU user, %lS sys]'}
TC=-DCMAKE_TOOLCHAIN_FILE=cmake/macos-gnustep.cmake

cmake -S . -B build/mac -G Ninja -DCMAKE_BUILD_TYPE=Release "$TC"
time cmake --build build/mac -j "$JOBS"
time ctest --test-dir build/mac -j "$JOBS" --output-on-failure

cmake -S . -B build/mac-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZB_SANITIZE=ON "$TC"
time cmake --build build/mac-asan -j "$JOBS"
time ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions=$ROOT/cmake/gnustep-lsan.supp \
  ctest --test-dir build/mac-asan -j "$JOBS" --output-on-failure

cmake -S . -B build/mac-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZB_TSAN=ON "$TC"
time cmake --build build/mac-tsan -j "$JOBS"
if [ -n "$(ctest --test-dir build/mac-tsan -N | grep 'Test *#')" ]; then
  time TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}" \
    ctest --test-dir build/mac-tsan -j "$JOBS" --output-on-failure
fi
