#!/usr/bin/env bash
# Builds the live engine's failure-report test with ThreadSanitizer in build/tsan-live and runs it (the
# ring's thread test has its own script, tsan-ring.sh, whose gtest objects this reuses when present).
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=build/tsan-live
GTEST=/usr/src/googletest/googletest
mkdir -p "$OUT"
FLAGS=(-std=c++17 -O1 -g -fsanitize=thread -fno-omit-frame-pointer -Wall -Wextra)
if [ ! -f "$OUT/gtest-all.o" ] || [ ! -f "$OUT/gtest_main.o" ]; then
  g++ "${FLAGS[@]}" -w -isystem "$GTEST/include" -I"$GTEST" -c "$GTEST/src/gtest-all.cc" -o "$OUT/gtest-all.o" &
  g++ "${FLAGS[@]}" -w -isystem "$GTEST/include" -I"$GTEST" -c "$GTEST/src/gtest_main.cc" -o "$OUT/gtest_main.o" &
  wait
fi
g++ "${FLAGS[@]}" -Iwindows/live -isystem "$GTEST/include" \
  tests/live/engine_report_test.cpp "$OUT/gtest-all.o" "$OUT/gtest_main.o" -pthread -o "$OUT/live_engine_report"
TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}" "$OUT/live_engine_report"
