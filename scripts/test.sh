#!/usr/bin/env bash
# Builds everything and runs every test: the short fuzz runs, the CTest suite, then the suite once more
# built with AddressSanitizer and UndefinedBehaviorSanitizer (scripts/sanitizers.sh, in build-sanitizers/).
# A test that fails, fails the run: none gets a second run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
scripts/fuzz.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 300
scripts/sanitizers.sh
