#!/usr/bin/env bash
# Installs what is missing, builds, and starts Vizora. Arguments go to the program,
# for example: ./run.sh 1   (record the screen)   ./run.sh --fullscreen
set -euo pipefail
cd "$(dirname "$0")"
source tools/deps.sh

ensure_packages "${BUILD_PACKAGES[@]}" libgtest-dev libgmock-dev libbenchmark-dev
build_tree build -DCMAKE_BUILD_TYPE=Release

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${SDL_VIDEODRIVER:-}" != dummy ]; then
  echo "Vizora is built (build/bin/vizora), but there is no display to show it on."
  echo "Run it from a desktop session, or give it a virtual one:"
  echo "  xvfb-run -a -s '-screen 0 1280x1024x24' ./run.sh"
  exit 0
fi
exec build/bin/vizora "$@"
