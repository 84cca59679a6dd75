#!/usr/bin/env bash
# Shows the plug-in's editor under Wine in the viewer (a small host that loads the real bundle and
# feeds it a generated signal): on your display, or with --shot FILE on a virtual display of its own,
# writing a PNG of the editor and quitting.
#
#   bash scripts/show-editor.sh [--lang de|en|es|zh] [--scale 1.5] [--shot FILE]
set -euo pipefail
usage() { sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'; }
LANG_CODE=""
SCALE=""
SHOT=""
while [ $# -gt 0 ]; do
  case "$1" in
    --lang) LANG_CODE=${2:-}; shift 2 ;;
    --scale) SCALE=${2:-}; shift 2 ;;
    --shot) SHOT=${2:-}; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "show-editor: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
  esac
done
case "$LANG_CODE" in ""|de|en|es|zh) ;; *) echo "show-editor: --lang takes de, en, es or zh" >&2; exit 2 ;; esac
if [ -n "$SCALE" ] && ! [[ "$SCALE" =~ ^[0-9]+(\.[0-9]+)?$ && "$SCALE" != 0 ]]; then
  echo "show-editor: --scale takes a positive number such as 1.5" >&2; exit 2
fi
if [ -n "$SHOT" ]; then
  case "$SHOT" in /*) ;; *) SHOT="$PWD/$SHOT" ;; esac
fi

cd "$(dirname "$0")/.."
ROOT=$PWD
bash scripts/setup.sh
cmake -S . -B build/win -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null 2>&1
cmake --build build/win --target zbvelmora_viewer >/dev/null

ARGS=()
[ -n "$SCALE" ] && ARGS+=(--scale "$SCALE")
[ -n "$LANG_CODE" ] && export ZBVM_LANG="$LANG_CODE"

if [ -z "$SHOT" ]; then
  [ -n "${DISPLAY:-}" ] || { echo "show-editor: no DISPLAY; use --shot FILE for a picture" >&2; exit 2; }
  source scripts/wine-env.sh "$ROOT/build/win"
  trap wine_env_stop EXIT
  wine build/win/ZBVELMORA-viewer.exe "${ARGS[@]}"
  exit 0
fi

# A virtual display of its own; the picture is drawn by the viewer itself (screen grabbers do not
# see Direct2D child windows under Wine).
unset DISPLAY
source scripts/wine-env.sh "$ROOT/build/win"
trap wine_env_stop EXIT
mkdir -p "$(dirname "$SHOT")"
rm -f "$SHOT"
source scripts/wine-path.sh
SHOT_W=$(wine_path -w "$SHOT") || { echo "show-editor: no Windows name for $SHOT" >&2; exit 1; }
OUT=$(mktemp)
wine build/win/ZBVELMORA-viewer.exe "${ARGS[@]}" --shot "$SHOT_W" </dev/null >"$OUT" 2>&1 || true
if [ ! -s "$SHOT" ]; then
  cat "$OUT" >&2; rm -f "$OUT"; echo "show-editor: no picture written" >&2; exit 1
fi
rm -f "$OUT"
echo "show-editor: wrote $SHOT"
