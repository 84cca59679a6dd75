#!/usr/bin/env bash
# Builds the live engine's failure-report test with ThreadSanitizer in build/tsan-live and runs it (the
# ring's thread test has its own script, tsan-ring.sh; both link the gtest objects of build/tsan-gtest).
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=build/tsan-live
GTEST=/usr/src/googletest/googletest
GTO=build/tsan-gtest
mkdir -p "$OUT"
FLAGS=(-std=c++17 -O1 -g1 -fsanitize=thread -fno-omit-frame-pointer -Wall -Wextra)
bash scripts/tsan-gtest.sh
g++ "${FLAGS[@]}" -Iwindows/live -isystem "$GTEST/include" \
  tests/windows/live/engine_report_test.cpp "$GTO/gtest-all.o" "$GTO/gtest_main.o" -pthread -o "$OUT/live_engine_report"
TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}" "$OUT/live_engine_report"
