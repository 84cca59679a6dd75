#!/usr/bin/env bash
# Compiles gtest once with ThreadSanitizer into build/tsan-gtest for the directly compiled TSan tests
# (tsan.sh). The framework's own speed does not matter: -O1, no debug info.
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=build/tsan-gtest
GTEST=/usr/src/googletest/googletest
mkdir -p "$OUT"
FLAGS=(-std=c++17 -O1 -g0 -fsanitize=thread -fno-omit-frame-pointer -w -isystem "$GTEST/include" -I"$GTEST")
[ -f "$OUT/gtest-all.o" ] || g++ "${FLAGS[@]}" -c "$GTEST/src/gtest-all.cc" -o "$OUT/gtest-all.o"
[ -f "$OUT/gtest_main.o" ] || g++ "${FLAGS[@]}" -c "$GTEST/src/gtest_main.cc" -o "$OUT/gtest_main.o"
