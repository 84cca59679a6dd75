#!/usr/bin/env bash
# Installs the Debian 12 packages that the build and the tests need (skips apt when all are there).
set -euo pipefail
PKGS=(build-essential cmake ninja-build googletest libgtest-dev libbenchmark-dev
      g++-mingw-w64-x86-64-posix wine wine64 xvfb juce-modules-source-data
      pulseaudio pulseaudio-utils fonts-dejavu-core fonts-wqy-microhei x11-apps imagemagick
      clang libblocksruntime-dev gnustep-make libgnustep-base-dev libgnustep-gui-dev gnustep-back0.29
      python3)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
