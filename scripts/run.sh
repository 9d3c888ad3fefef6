#!/usr/bin/env bash
# Installs what is missing, builds VarnexGui and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-release"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DVARNEX_BUILD_TESTS=OFF -DVARNEX_BUILD_BENCHMARKS=OFF
cmake --build "$build" --target VarnexGui -j "$(nproc)"
cd "$build"
exec ./VarnexGui
