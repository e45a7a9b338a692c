#!/usr/bin/env bash
# The soak: Dorvel built with AddressSanitizer and LeakSanitizer (build-asan/) under churn for a bounded
# time, then the checks: no sanitizer report, every frame of the stable pairs came back (each one lost is
# named: pair, sequence, send time, its connections, the broker's lines about it), file descriptors and
# memory back to the idle level.
#   bench/soak.sh [SECONDS]    (default 180)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-180}
scripts/install-deps.sh
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARV_BUILD_GUI=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=address -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address" >/dev/null
cmake --build build-asan --target Dorvel tarv-bench -j 3
# A small quarantine keeps the resident memory a measure of what the broker holds. Asio 1.22 frees its
# handler memory with operator delete after aligned_alloc: that mismatch check is off.
export ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=16:malloc_context_size=20:alloc_dealloc_mismatch=0
status=0
build-asan/bin/tarv-bench --soak "$seconds" --dorvel build-asan/bin/Dorvel | tee build-asan/soak.txt || status=$?
stderr_file=$(sed -n 's/^soak: broker output //p' build-asan/soak.txt)
# The run gives the part of the file it has read back to the disk: the holes read as zero bytes, which
# are no text (and one line of gigabytes for grep).
reports() { { tr -d '\000' < "$stderr_file" || true; } | grep -a -E "$@" "ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:"; }
if reports -q; then
  reports -A30 | head -60 || true
  echo "soak: FAIL sanitizer report in $stderr_file"
  status=1
fi
exit $status
