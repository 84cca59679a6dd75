#!/usr/bin/env bash
# Shows the Audio Unit's Cocoa editor (build/mac/ZBVELMORA.component) in a small host that renders a
# music-like signal through the unit: on the user's display, or as a PNG under a private Xvfb.
#   bash scripts/mac-editor.sh [--lang de|en|es|zh] [--shot FILE]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
args=()
shot=""
lang=""
while [ $# -gt 0 ]; do
  case "$1" in
    --lang) lang=$2; args+=(--lang "$2"); shift 2 ;;
    --shot) shot=$(realpath -m "$2"); args+=(--shot "$shot"); shift 2 ;;
    *) echo "usage: $0 [--lang xx] [--shot FILE]" >&2; exit 2 ;;
  esac
done
if [ ! -x build/mac/ZBVELMORA-mac-editor ]; then
  bash scripts/setup.sh
  cmake -S . -B build/mac -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/macos-gnustep.cmake
fi
cmake --build build/mac -j4 --target zbvelmora_mac_editor
# The host looks for the component where macOS keeps it: a home of its own holds a link to the build.
HOMEDIR=$ROOT/build/mac/editor-home
mkdir -p "$HOMEDIR/Library/Audio/Plug-Ins/Components"
ln -sfn "$ROOT/build/mac/ZBVELMORA.component" "$HOMEDIR/Library/Audio/Plug-Ins/Components/ZBVELMORA.component"
# GNUstep has no per-glyph font fallback: Chinese needs a font with both alphabets.
[ "$lang" = zh ] && args+=(-NSFont WenQuanYiMicroHei -NSBoldFont WenQuanYiMicroHei)
if [ -n "$shot" ] || [ -z "${DISPLAY:-}" ]; then
  [ -n "$shot" ] || { shot=$ROOT/build/mac/screens/editor.png; args+=(--shot "$shot"); mkdir -p "$(dirname "$shot")"; }
  HOME=$HOMEDIR tests/macos/support/run-xvfb.sh build/mac/ZBVELMORA-mac-editor "${args[@]}"
else
  HOME=$HOMEDIR build/mac/ZBVELMORA-mac-editor "${args[@]}"
fi
