#!/usr/bin/env bash
# Builds chain-bench (build/) and prints its table: the typical request through Telvo -> Dorvel -> tarv-emu
# against the same on the direct ways, in one run (about half a minute).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh chain-bench
build/bin/chain-bench platform/testing/modbus_slave.py 2> >(grep -v "^Принят" >&2)  # without Telvo's debug lines
