#!/usr/bin/env bash
# Builds every deliverable: the native core and tools (build/native), the Windows binaries (build/win) and the
# macOS ones against GNUstep and our framework stand-ins (build/mac).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
JOBS=$(nproc)
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/native -j "$JOBS"
cmake -S . -B build/win -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
cmake --build build/win -j "$JOBS"
cmake -S . -B build/mac -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/macos-gnustep.cmake
cmake --build build/mac -j "$JOBS"
