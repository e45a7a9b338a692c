#!/usr/bin/env bash
# Each desktop program's libraries include only downward: formats nothing of Qt or of the layers above,
# a core no header of the windows or the input controls. Prints every upward include; exit 1 if any.
cd "$(dirname "$0")/.."
found=0

# upward LOWER UPPER...: a file of LOWER (its tests too) that includes a header of one of the UPPER folders.
upward() {
  local lower=$1 upper header
  shift
  for upper in "$@"; do
    for header in $(find "$upper" -path "$upper/tests" -prune -o -name '*.h' -printf '%f\n'); do
      if grep -rn --include='*.h' --include='*.cpp' "^#include \"$header\"" "$lower"; then found=1; fi
    done
  done
}

upward configurator/formats configurator/core configurator/windows configurator/components
upward configurator/core configurator/windows configurator/components
upward configurator/components configurator/windows
upward monitor/core monitor/windows
upward redirector/core redirector/windows
if grep -rn --include='*.h' --include='*.cpp' '^#include <Q' configurator/formats; then found=1; fi

[ "$found" = 0 ] && echo "layers: every include goes downward"
exit "$found"
