#!/usr/bin/env bash
# scripts/check_layers.sh over a small source tree: the clean tree passes, with build folders and run/ beside
# its sources; each planted include line, and each symbolic link out of its library, alone in a copy of it, is
# refused with its line and reason; built with Ninja, the tree with every other form the compiler takes
# planted, each in a file of its own, is refused at each, also when built through a path with a symbolic link
# in it; a build whose records name none of the sources fails.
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
# A symbolic link inside its library, and a source that includes through it.
ln -s white_list_editor.h "$tree"/monitor/core/editor.h
printf '#include "monitor/core/editor.h"\n' >"$tree"/monitor/core/editor_user.cpp

# No sources: a build's generated files and a run's, each of which would be refused.
mkdir -p "$tree"/build/monitor/quelm_autogen/EWIEGA46WW "$tree"/build-sanitizers "$tree"/run
printf '#include "main_form.h"\n' | tee "$tree"/build/monitor/quelm_autogen/EWIEGA46WW/moc_main_form.cpp \
  "$tree"/build-sanitizers/moc_main_form.cpp >"$tree"/run/notes.h

failed=0
out=$("$check" "$tree") || { echo "FAIL clean tree refused:"; echo "$out"; failed=1; }

# A copy of the clean tree, for one planted case.
copy=$work/planted
fresh_copy() { rm -rf "$copy"; cp -r "$tree" "$copy"; }
# The copy is refused with exactly what is expected: refused CASE EXPECTED
refused() {
  if out=$("$check" "$copy"); then
    echo "FAIL $1 passed"; failed=1
  elif [[ $out != "$2" ]]; then
    echo "FAIL $1 printed:"; echo "$out"; echo "expected:"; echo "$2"; failed=1
  fi
}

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
  fresh_copy
  { printf '%s\n' "$planted"; cat "$copy/$file" 2>/dev/null || true; } >"$copy/$file.new"
  mv "$copy/$file.new" "$copy/$file"
  refused "$file: '$planted'" "$expected"
done
# link | its target | what the check prints; a source of the link's library includes through it.
links=(
  'redirector/core/editor.h|../../monitor/core/white_list_editor.h|redirector/core/editor.h: a symbolic link to monitor/core/white_list_editor.h (out of its library)'
  'redirector/core/monitor|../../monitor/core|redirector/core/monitor: a symbolic link to monitor/core (out of its library)'
  'redirector/core/windows.h|../../configurator/windows/main_window.h|redirector/core/windows.h: a symbolic link to configurator/windows/main_window.h (out of its library)'
  'redirector/core/stdio.h|/usr/include/stdio.h|redirector/core/stdio.h: a symbolic link to /usr/include/stdio.h (out of the source tree)'
)
for c in "${links[@]}"; do
  IFS='|' read -r link target expected <<<"$c"
  fresh_copy
  ln -s "$target" "$copy/$link"
  header=$link
  [[ -d $copy/$link ]] && header=$link/white_list_editor.h
  printf '#include "%s"\n' "$header" >"$copy"/redirector/core/ports.cpp
  refused "$link -> $target" "$expected"
done
# Built: the clean tree passes; then each form the compiler takes, in a file of its own, is refused.
cat >"$tree"/CMakeLists.txt <<'END'
cmake_minimum_required(VERSION 3.25)
project(layers CXX)
find_package(Qt6 REQUIRED COMPONENTS Widgets)
include_directories(${CMAKE_SOURCE_DIR})
file(GLOB_RECURSE sources ${CMAKE_SOURCE_DIR}/*.cpp)
list(FILTER sources EXCLUDE REGEX "/(build[^/]*|run)/")
add_library(layers OBJECT ${sources})
target_link_libraries(layers PRIVATE Qt6::Widgets)
END
rm -rf "$tree"/build
# build [SOURCE [BUILD]]: the tree, by another path to it, into another build folder.
build() {
  cmake -S "${1:-$tree}" -B "${2:-$tree/build}" -G Ninja >/dev/null && cmake --build "${2:-$tree/build}" >/dev/null
}
if ! build; then
  echo "FAIL the clean tree does not build"; failed=1
elif ! out=$("$check" "$tree" "$tree"/build); then
  echo "FAIL clean tree refused as built:"; echo "$out"; failed=1
fi
# The build moved away from its sources, with them: its records name the sources where they were.
cp -a "$tree" "$work"/moved
out=$("$check" "$work"/moved "$work"/moved/build) && { echo "FAIL a build of other sources passed:"; echo "$out"; failed=1; }
[[ $out == *"nothing was checked"* ]] || { echo "FAIL a build of other sources printed:"; echo "$out"; failed=1; }
editor=monitor/core/white_list_editor.h
forms=(
  'steps.cpp|#include <monitor/core/../core/white_list_editor.h>'
  'macro.cpp|#define EDITOR "monitor/core/white_list_editor.h"
#include EDITOR'
  'continued.cpp|#include \
"monitor/core/white_list_editor.h"'
  'comment.cpp|#include /* the editor */ "monitor/core/white_list_editor.h"'
  'digraph.cpp|%:include "monitor/core/white_list_editor.h"'
  'inl.cpp|#include "redirector/core/editor.inl"'
  'editor.inl|#include "monitor/core/white_list_editor.h"'
  'link.cpp|#include "redirector/core/editor.h"'
)
for f in "${forms[@]}"; do printf '%s\n' "${f#*|}" >"$tree/redirector/core/${f%%|*}"; done
ln -s ../../monitor/core/white_list_editor.h "$tree"/redirector/core/editor.h
printf '#define STRING <QString>\n#include STRING\n' >"$tree"/broker/qt.cpp
expected="redirector/core/steps.cpp:1: monitor/core/../core/white_list_editor.h (not a path from the source root)
redirector/core/macro.cpp:2: EDITOR (an include this check cannot read)
redirector/core/continued.cpp:1: \\ (an include this check cannot read)
redirector/core/comment.cpp:1: /* the editor */ \"$editor\" (an include this check cannot read)
broker/qt.cpp:2: STRING (an include this check cannot read)
broker/qt.cpp: QtCore/QString (Qt in a std-only library, as compiled)
redirector/core/editor.h: a symbolic link to $editor (out of its library)"
for f in steps macro continued comment digraph inl link; do
  expected+=$'\n'"redirector/core/$f.cpp: $editor (another program, as compiled)"
done
# Built as it is, and through a path with a symbolic link in it, as CMake and Ninja record the path typed.
ln -s "$tree" "$work"/linked
for built in "$tree $tree/build" "$work/linked $work/linked/build-linked"; do
  read -r source folder <<<"$built"
  if ! build "$source" "$folder"; then
    echo "FAIL the planted tree does not build in $folder"; failed=1
  elif out=$("$check" "$source" "$folder"); then
    echo "FAIL the planted forms passed in $folder"; failed=1
  elif [[ $(sort <<<"$out") != "$(sort <<<"$expected")" ]]; then
    echo "FAIL the planted forms printed in $folder:"; diff <(sort <<<"$expected") <(sort <<<"$out") || true; failed=1
  fi
done
# A build behind its sources has not read them all.
printf '\n' >>"$tree"/redirector/core/inl.cpp
out=$("$check" "$tree" "$tree"/build) || true
[[ $out == *"not complete"* ]] || { echo "FAIL a build behind its sources was read:"; echo "$out"; failed=1; }

[ "$failed" = 0 ] && echo "layer check: the clean tree passes; ${#cases[@]} planted include lines, ${#links[@]} links and" \
  "${#forms[@]} forms as compiled (also built through a linked path) are refused; a build of other sources fails"
exit "$failed"
