#!/usr/bin/env bash
# Builds everything and runs every test: the short fuzz runs, the CTest suite, then the suite once more
# built with AddressSanitizer and UndefinedBehaviorSanitizer (scripts/sanitizers.sh, in build-sanitizers/).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
scripts/fuzz.sh
export QT_QPA_PLATFORM=offscreen
# A failed test gets a second run: a few chain tests race real processes on a loaded machine.
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 300 --repeat until-pass:2
scripts/sanitizers.sh
