#!/usr/bin/env bash
# Builds Dorvel, tarv-anchor and tarv-bench (build/) and prints the benchmark tables: the judged one with one
# generator thread (three rounds), then one with four generator threads. Arguments go to both runs of
# tarv-bench, for example --seconds 5 or --debug-level 1.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh Dorvel tarv-bench tarv-anchor
build/bin/tarv-bench --threads 1 --rounds 3 "$@"
echo
build/bin/tarv-bench --threads 4 "$@"
