#!/usr/bin/env bash
# Builds the app and starts it on the demo desk. Without a display the app starts a virtual
# one (Xvfb) by itself; with KVT_SNAPSHOT=file.png it draws its main window to that file and
# quits (QUENDAL_PAGE, QUENDAL_APPEARANCE, NORVANE_WINDOW_SIZE and QUENDAL_VIEW=drawer choose
# what is drawn).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset release
cmake --build --preset release --target Quendal
exec build/release/Sources/Quendal/Quendal "$@"
