#!/usr/bin/env bash
# The instructions the broker's reader of a device's stream spends on a frame, case by case, counted by
# callgrind: two runs of each case (R and 2R rounds) whose difference, divided by the frames between them,
# leaves start-up and the making of the reads out. Counts do not vary with the machine's load, so
# two builds compare side by side.
#   bench/stream_cost.sh [BENCH] [CASES] [PAYLOADS]
set -euo pipefail
cd "$(dirname "$0")/.."
bench=${1:-build/bin/stream-cost-bench}
cases=${2:-alone alone32 alone0 walk keepalive badcrc badkeep slow headers starts startsbad startsapart}
payloads=${3:-256 2036}
rounds=20
count() {  # instructions inside the reader for one run
  local out
  out=$(mktemp)
  valgrind --tool=callgrind --callgrind-out-file="$out" "$bench" "$1" "$2" "$3" >/dev/null 2>&1
  sed -n 's/^totals: //p;s/^summary: //p' "$out" | head -n 1
  rm -f "$out"
}
printf '%-10s %8s %14s\n' case payload instr/frame
for c in $cases; do
  for p in $payloads; do
    frames=$("$bench" "$c" "$p" 1 | sed -n 's/.* rounds of \([0-9]*\)$/\1/p')
    a=$(count "$c" "$p" "$rounds")
    b=$(count "$c" "$p" $((2 * rounds)))
    printf '%-10s %8s %14s\n' "$c" "$p" $(((b - a) / (rounds * frames)))
  done
done
