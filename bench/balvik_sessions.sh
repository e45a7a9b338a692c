#!/usr/bin/env bash
# Builds balvik-sessions-bench (build/) and prints its table: a full read and an all write through the
# emulated console, each against as many bare exchanges in the same run (about a minute).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh balvik-sessions-bench
build/bin/balvik-sessions-bench "$@"
