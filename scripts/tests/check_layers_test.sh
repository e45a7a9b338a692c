#!/usr/bin/env bash
# scripts/check_layers.sh over a small source tree: the clean tree passes; each planted include, alone in a
# copy of it, is refused with its line and reason.
set -euo pipefail
check=$(cd "$(dirname "$0")/.." && pwd)/check_layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The clean tree: every include form, each going downward.
tree=$work/clean
mkdir -p "$tree"/{platform/qt,protocol,broker,configurator/{formats,core,windows},monitor/core,redirector/core}
touch "$tree"/platform/files.h "$tree"/platform/qt/dialogs.h "$tree"/configurator/windows/main_window.h \
  "$tree"/monitor/core/white_list_editor.h
printf '#include <string>\n#include "platform/files.h"\n' >"$tree"/protocol/frame.h
printf '# include "protocol/frame.h"\n  #include <platform/files.h>\n#include <sys/socket.h>\n' >"$tree"/broker/server.cpp
printf '#include <vector>\n\t#  include "platform/files.h"\n' >"$tree"/configurator/formats/table.h
printf '#include <QString>\n#include <configurator/formats/table.h>\n#include "protocol/frame.h"\n' \
  >"$tree"/configurator/core/link.h
printf '#include "configurator/core/link.h"\n#include <platform/qt/dialogs.h>\n#include <QtWidgets/QWidget>\n' \
  >"$tree"/configurator/windows/window.cpp
printf '#include <qglobal.h>\n#include "monitor/core/white_list_editor.h"\n' >"$tree"/monitor/core/reception.cpp

failed=0
out=$("$check" "$tree") || { echo "FAIL clean tree refused:"; echo "$out"; failed=1; }

# file | line planted at its top | what the check prints
cases=(
  'configurator/core/link.h|#include <configurator/windows/main_window.h>|configurator/core/link.h:1: configurator/windows/main_window.h (upward)'
  'redirector/core/ports.cpp|  #include "monitor/core/white_list_editor.h"|redirector/core/ports.cpp:1: monitor/core/white_list_editor.h (another program)'
  'protocol/frame.h|#include <qglobal.h>|protocol/frame.h:1: qglobal.h (Qt in a std-only library)'
  'broker/server.cpp|#  include<QObject>|broker/server.cpp:1: QObject (Qt in a std-only library)'
  'platform/files.h|	# include <platform/qt/dialogs.h>|platform/files.h:1: platform/qt/dialogs.h (Qt into a std-only library)'
  'configurator/formats/table.h|#include "files.h"|configurator/formats/table.h:1: files.h (not a path from the source root)'
)
for c in "${cases[@]}"; do
  IFS='|' read -r file planted expected <<<"$c"
  copy=$work/planted
  rm -rf "$copy"
  cp -r "$tree" "$copy"
  { printf '%s\n' "$planted"; cat "$copy/$file" 2>/dev/null || true; } >"$copy/$file.new"
  mv "$copy/$file.new" "$copy/$file"
  if out=$("$check" "$copy"); then
    echo "FAIL $file: '$planted' passed"; failed=1
  elif [[ $out != "$expected" ]]; then
    echo "FAIL $file: '$planted' printed:"; echo "$out"; echo "expected:"; echo "$expected"; failed=1
  fi
done
[ "$failed" = 0 ] && echo "layer check: the clean tree passes, ${#cases[@]} planted includes refused"
exit "$failed"
