#!/usr/bin/env bash
# Builds Dorvel and tarv-bench (build/) and prints the benchmark table; arguments go to tarv-bench,
# for example --seconds 5 or --debug-levels 1.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target Dorvel tarv-bench tarv-anchor -j 3
build/bin/tarv-bench "$@"
