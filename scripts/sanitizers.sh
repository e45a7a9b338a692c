#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into build-sanitizers/ and runs the
# CTest suite there: a memory fault or undefined behaviour in any test ends that test with the report.
#   scripts/sanitizers.sh [CTEST ARGS...]    e.g. -R WriteFile
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B build-sanitizers -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-sanitizers -j "$(nproc)"
# Asio 1.22 frees its handler memory with operator delete after aligned_alloc: that mismatch check is off.
# Leaks are left to the fuzz runs and the soak: Qt and fontconfig keep caches to the end of the process.
export ASAN_OPTIONS=detect_leaks=0:alloc_dealloc_mismatch=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
# The instrumented programs run a few times slower: half as many tests at once.
ctest --test-dir build-sanitizers --output-on-failure -j "$(( ($(nproc) + 1) / 2 ))" --timeout 600 "$@"
