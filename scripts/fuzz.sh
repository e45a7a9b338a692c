#!/usr/bin/env bash
# Builds the libFuzzer targets (clang-14, ASan + UBSan) in build-fuzz/ and runs each one.
#   scripts/fuzz.sh            each target for 100000 inputs (what CI runs)
#   scripts/fuzz.sh SECONDS    each target for that many seconds, keeping what it finds in build-fuzz/corpus/
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
flags="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARV_FUZZ=ON -DTARV_BUILD_GUI=OFF \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-fuzz --target fuzz_all -j "$(nproc)"

if [ $# -gt 0 ]; then limit=(-max_total_time="$1"); else limit=(-runs=100000); fi
bin=build-fuzz/bin
rm -rf build-fuzz/seeds
"$bin/fuzz_seeds" build-fuzz/seeds
cp -r platform/fuzz/seeds/. build-fuzz/seeds/
cp -r configurator/formats/fuzz/seeds/. build-fuzz/seeds/
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
passed=0
# Every target the build made; each has its own corpus and seed folder.
for path in "$bin"/fuzz_*; do
  target=$(basename "$path")
  [ "$target" = fuzz_seeds ] && continue
  mkdir -p build-fuzz/seeds/"$target"
  corpus=build-fuzz/corpus/$target
  mkdir -p "$corpus" build-fuzz/artifacts
  echo "== $target ${limit[*]}"
  "$bin/$target" "${limit[@]}" -max_len=4096 -seed=1 -print_final_stats=0 \
    -artifact_prefix=build-fuzz/artifacts/"$target"- "$corpus" build-fuzz/seeds/"$target" 2>&1 | tail -n 3
  passed=$((passed + 1))
done
echo "fuzz: $passed passed, 0 failed"
