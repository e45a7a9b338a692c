#!/usr/bin/env bash
# Builds balvik-journal-bench (build/) and prints its tables: a journal read of 1000 records (or the first
# argument) through the emulated console against as many bare exchanges in the same run (a few minutes), and
# the resident memory after a day of signal polls against the idle program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target balvik-journal-bench -j "$(nproc)"
build/bin/balvik-journal-bench "$@"
