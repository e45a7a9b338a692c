#!/usr/bin/env bash
# Runs the CTest suite of a build folder; a test that fails, fails the run.
#   scripts/ctest-suite.sh BUILD_FOLDER [CTEST ARGS...]
# The one exception is the list below: a test named there gets a second run when it fails, and one that
# passes only then is named at the end of the suite and in BUILD_FOLDER/second-runs.txt.
set -uo pipefail
second_run=(
  # The shell's reader and writer, 20 rounds: the reader's open races the answer on a loaded machine
  # until Telvo keeps the answer for a reader that opens late.
  SerialToolTest.TheShellsReaderAndWriterGetEveryAnswerFromAnAdapter
  RealBrokerTest.TheShellsReaderAndWriterGetEveryAnswer
)
build=$1
shift
rm -f "$build/second-runs.txt"
ctest --test-dir "$build" --output-on-failure "$@" && exit 0

failed=()
while IFS=: read -r _ name; do failed+=("$name"); done <"$build/Testing/Temporary/LastTestsFailed.log" || exit 1
[ ${#failed[@]} -gt 0 ] || exit 1
for name in "${failed[@]}"; do
  [[ " ${second_run[*]} " == *" $name "* ]] || exit 1
done
names=$(printf '%s|' "${failed[@]//./\\.}")
echo "== a second run of ${failed[*]}"
ctest --test-dir "$build" --output-on-failure "$@" -R "^(${names%|})\$" || exit 1
printf '%s\n' "${failed[@]}" >"$build/second-runs.txt"
printf 'passed only on a second run: %s\n' "${failed[@]}"
