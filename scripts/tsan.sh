#!/usr/bin/env bash
# Builds the threaded tests that are compiled directly (not through the project's CMake, so they stay quick and
# independent of the other targets) with ThreadSanitizer and runs them: the live ring's two-thread test in
# build/tsan-ring and the live engine's failure-report test in build/tsan-live. Both link the gtest objects of
# build/tsan-gtest.
set -euo pipefail
cd "$(dirname "$0")/.."
GTEST=/usr/src/googletest/googletest
GTO=build/tsan-gtest
FLAGS=(-std=c++17 -O1 -g1 -fsanitize=thread -fno-omit-frame-pointer -Wall -Wextra)
# gtest once; our sources every time.
bash scripts/tsan-gtest.sh

# build_and_run OUT NAME COMPILER-ARGS...: builds OUT/NAME from the arguments and runs it; any data race
# report fails the run.
build_and_run() {
  local out=$1 name=$2
  shift 2
  mkdir -p "$out"
  g++ "${FLAGS[@]}" -isystem "$GTEST/include" "$@" "$GTO/gtest-all.o" "$GTO/gtest_main.o" -pthread \
    -o "$out/$name"
  TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}" "$out/$name"
}

# -Wno-tsan: ThreadSanitizer ignores fences; the fenced snapshot fields are atomics, so it needs none there.
build_and_run build/tsan-ring live_ring_threads -D_USE_MATH_DEFINES -Wno-tsan -Ilive \
  live/live_ring.cpp tests/live/ring_threads_test.cpp
build_and_run build/tsan-live live_engine_report -Iwindows/live tests/windows/live/engine_report_test.cpp
