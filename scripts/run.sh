#!/usr/bin/env bash
# Builds the app and starts it on the demo desk.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset release
cmake --build --preset release --target Quendal
exec build/release/Sources/Quendal/Quendal "$@"
