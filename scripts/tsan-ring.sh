#!/usr/bin/env bash
# Builds the live ring's two-thread test with ThreadSanitizer in build/tsan-ring and runs it. Compiled directly
# (not through the project's CMake) so it stays quick and independent of the other targets.
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=build/tsan-ring
GTEST=/usr/src/googletest/googletest
mkdir -p "$OUT"
# -Wno-tsan: ThreadSanitizer ignores fences; the fenced snapshot fields are atomics, so it needs none there.
FLAGS=(-std=c++17 -O1 -g -fsanitize=thread -fno-omit-frame-pointer -D_USE_MATH_DEFINES -Wall -Wextra -Wno-tsan)
# gtest once; our sources every time.
if [ ! -f "$OUT/gtest-all.o" ] || [ ! -f "$OUT/gtest_main.o" ]; then
  g++ "${FLAGS[@]}" -w -isystem "$GTEST/include" -I"$GTEST" -c "$GTEST/src/gtest-all.cc" -o "$OUT/gtest-all.o" &
  g++ "${FLAGS[@]}" -w -isystem "$GTEST/include" -I"$GTEST" -c "$GTEST/src/gtest_main.cc" -o "$OUT/gtest_main.o" &
  wait
fi
g++ "${FLAGS[@]}" -Iwindows/live -isystem "$GTEST/include" \
  windows/live/live_ring.cpp tests/live/ring_threads_test.cpp "$OUT/gtest-all.o" "$OUT/gtest_main.o" \
  -pthread -o "$OUT/live_ring_threads"
# Any data race report fails the run.
TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}" "$OUT/live_ring_threads"
