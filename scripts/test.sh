#!/usr/bin/env bash
# Builds everything and runs every test: the short fuzz runs, the CTest suite, then the suite once more
# built with AddressSanitizer and UndefinedBehaviorSanitizer (scripts/sanitizers.sh, in build-sanitizers/).
# A test that fails, fails the run; the few named in scripts/ctest-suite.sh get a second run, and each that
# passed only then is named at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
scripts/fuzz.sh
export QT_QPA_PLATFORM=offscreen
scripts/ctest-suite.sh build -j "$(nproc)" --timeout 300
scripts/sanitizers.sh
for list in build/second-runs.txt build-sanitizers/second-runs.txt; do
  if [ -f "$list" ]; then sed "s|^|passed only on a second run ($(dirname "$list")): |" "$list"; fi
done
