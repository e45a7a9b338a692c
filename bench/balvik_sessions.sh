#!/usr/bin/env bash
# Builds balvik-sessions-bench (build/) and prints its table: a full read and an all write through the
# emulated console, each against as many bare exchanges in the same run (about a minute).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target balvik-sessions-bench -j "$(nproc)"
build/bin/balvik-sessions-bench "$@"
