#!/usr/bin/env bash
# The layer step of the test command in a copy of the source tree without .git, as a source archive unpacks,
# with a build folder and run/ beside the sources: the generated files there are no sources, and it passes.
#   scripts/tests/layers_without_git_test.sh BUILD    BUILD: a build of this tree, for its generated files
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

copy=$work/tarv5
mkdir "$copy"
tar -C "$root" --exclude=./.git --exclude='./build*' --exclude=./run -cf - . | tar -C "$copy" -xf -
# The moc files and the other code the build generated, where a build in the copy puts them.
mkdir -p "$copy/build" "$copy/run"
(cd "$build" && find . -path '*_autogen/*' \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 -r cp --parents -t "$copy/build")
generated=$(find "$copy/build" -name 'moc_*.cpp' | wc -l)
printf '#include "main_window.h"\n' >"$copy/run/leftover.cpp"
if [[ -e $copy/.git || $generated -eq 0 ]]; then
  echo "FAIL the copy has .git, or no generated files beside it ($generated)"; exit 1
fi
"$root"/scripts/check_layers.sh "$copy"
