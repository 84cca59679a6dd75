#!/usr/bin/env bash
# Shows the plug-in's editor under Wine in the viewer (a small host that feeds it a generated
# signal): on your display, or with --shot FILE on a virtual display of its own, writing a PNG of
# the editor's area and quitting.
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
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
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

# A private virtual display large enough for the editor at scale 2.
unset DISPLAY
export ZB_XVFB_SCREEN=2800x1300x24
source scripts/wine-env.sh "$ROOT/build/win"
trap wine_env_stop EXIT
OUT=$(mktemp)
wine build/win/ZBVELMORA-viewer.exe "${ARGS[@]}" --seconds 8 </dev/null >"$OUT" 2>&1 &
VIEWER=$!
for _ in $(seq 1 100); do
  grep -q '^client ' "$OUT" && break
  kill -0 "$VIEWER" 2>/dev/null || break
  sleep 0.2
done
if ! grep -q '^client ' "$OUT"; then
  cat "$OUT" >&2; rm -f "$OUT"; echo "show-editor: the viewer did not show the editor" >&2; exit 1
fi
read -r _ X Y W H < <(grep '^client ' "$OUT" | tr -d '\r')
sleep 2 # a few frames with signal
mkdir -p "$(dirname "$SHOT")"
xwd -root -silent -display "$DISPLAY" | convert xwd:- -crop "${W}x${H}+${X}+${Y}" +repage "$SHOT"
wait "$VIEWER" || true
rm -f "$OUT"
echo "show-editor: wrote $SHOT (${W} x ${H})"
