#!/usr/bin/env bash
# Builds balvik-journal-bench (build/) and prints its tables: a journal read of 1000 records (or the first
# argument) through the emulated console against as many bare exchanges in the same run (a few minutes), and
# the resident memory after a day of signal polls against the idle program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh balvik-journal-bench
build/bin/balvik-journal-bench "$@"
