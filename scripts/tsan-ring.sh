#!/usr/bin/env bash
# Builds the live ring's two-thread test with ThreadSanitizer in build/tsan-ring and runs it. Compiled directly
# (not through the project's CMake) so it stays quick and independent of the other targets.
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=build/tsan-ring
GTEST=/usr/src/googletest/googletest
GTO=build/tsan-gtest
mkdir -p "$OUT"
# -Wno-tsan: ThreadSanitizer ignores fences; the fenced snapshot fields are atomics, so it needs none there.
FLAGS=(-std=c++17 -O1 -g1 -fsanitize=thread -fno-omit-frame-pointer -D_USE_MATH_DEFINES -Wall -Wextra -Wno-tsan)
# gtest once; our sources every time.
bash scripts/tsan-gtest.sh
g++ "${FLAGS[@]}" -Ilive -isystem "$GTEST/include" \
  live/live_ring.cpp tests/live/ring_threads_test.cpp "$GTO/gtest-all.o" "$GTO/gtest_main.o" \
  -pthread -o "$OUT/live_ring_threads"
# Any data race report fails the run.
TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}" "$OUT/live_ring_threads"
