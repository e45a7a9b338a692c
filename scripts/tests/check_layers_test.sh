#!/usr/bin/env bash
# scripts/check_layers.sh over a small source tree: the clean tree passes, with build folders and run/ beside
# its sources; each planted include line, and each symbolic or hard link out of its library, alone in a copy
# of it, is refused with its line and reason, where a copy of the file passes; built with Ninja, the tree with
# every other form the compiler takes planted, each in a file of its own (a fuzz target's source too), is
# refused at each, also when built through a path with a symbolic link in it, and a source the build leaves
# out is refused; a build whose records name none of the sources fails.
set -euo pipefail
check=$(cd "$(dirname "$0")/.." && pwd)/check_layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The clean tree: every include form, each going downward.
tree=$work/clean
mkdir -p "$tree"/{platform/qt,protocol,broker/fuzz,configurator/{formats,core,windows},monitor/core,redirector/core}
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
# A hard link inside its library, included by its name; a fuzz target's source, in a digraph.
ln "$tree"/monitor/core/white_list_editor.h "$tree"/monitor/core/white_list_editor_alias.h
printf '#include "monitor/core/white_list_editor_alias.h"\n' >"$tree"/monitor/core/white_list_editor_alias_user.cpp
printf '%%:include "protocol/frame.h"\n' >"$tree"/broker/fuzz/fuzz_client_stream.cpp

# No sources: a build's generated files and a run's, each of which would be refused.
mkdir -p "$tree"/build/monitor/quelm_autogen/EWIEGA46WW "$tree"/build-sanitizers "$tree"/run
printf '#include "main_form.h"\n' | tee "$tree"/build/monitor/quelm_autogen/EWIEGA46WW/moc_main_form.cpp \
  "$tree"/build-sanitizers/moc_main_form.cpp >"$tree"/run/notes.h

failed=0
out=$("$check" "$tree") || { echo "FAIL clean tree refused:"; echo "$out"; failed=1; }

# A copy of the clean tree, for one planted case.
copy=$work/planted
fresh_copy() { rm -rf "$copy"; cp -a "$tree" "$copy"; }
# The copy is refused with exactly the lines expected, in any order: refused CASE EXPECTED
refused() {
  if out=$("$check" "$copy"); then
    echo "FAIL $1 passed"; failed=1
  elif [[ $(sort <<<"$out") != "$(sort <<<"$2")" ]]; then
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
# link | its target | what the check prints; a source of the link's library includes through it, which the
# check refuses as an include of the file the link resolves to.
links=(
  'redirector/core/editor.h|../../monitor/core/white_list_editor.h|redirector/core/editor.h: a symbolic link to monitor/core/white_list_editor.h (out of its library)
redirector/core/ports.cpp:1: redirector/core/editor.h (another program, the same file as monitor/core/white_list_editor.h)'
  'redirector/core/monitor|../../monitor/core|redirector/core/monitor: a symbolic link to monitor/core (out of its library)
redirector/core/ports.cpp:1: redirector/core/monitor/white_list_editor.h (another program, the same file as monitor/core/white_list_editor.h)'
  'redirector/core/windows.h|../../configurator/windows/main_window.h|redirector/core/windows.h: a symbolic link to configurator/windows/main_window.h (out of its library)
redirector/core/ports.cpp:1: redirector/core/windows.h (another program, the same file as configurator/windows/main_window.h)'
  'redirector/core/stdio.h|/usr/include/stdio.h|redirector/core/stdio.h: a symbolic link to /usr/include/stdio.h (out of the source tree)'
)
for c in "${links[@]}"; do
  IFS='|' read -r -d '' link target expected <<<"$c" || true
  expected=${expected%$'\n'}
  fresh_copy
  ln -s "$target" "$copy/$link"
  header=$link
  [[ -d $copy/$link ]] && header=$link/white_list_editor.h
  printf '#include "%s"\n' "$header" >"$copy"/redirector/core/ports.cpp
  refused "$link -> $target" "$expected"
done
# A hard link to another library's header, included by its own name, is refused; a copy of the header passes.
fresh_copy
ln "$copy"/monitor/core/white_list_editor.h "$copy"/redirector/core/wl.h
printf '#include "redirector/core/wl.h"\n' >"$copy"/redirector/core/ports.cpp
refused "hard link redirector/core/wl.h" "redirector/core/wl.h: a hard link to monitor/core/white_list_editor.h (out of its library)
redirector/core/ports.cpp:1: redirector/core/wl.h (another program, the same file as monitor/core/white_list_editor.h)
monitor/core/editor_user.cpp:1: monitor/core/editor.h (another program, the same file as redirector/core/wl.h)
monitor/core/reception.cpp:2: monitor/core/white_list_editor.h (another program, the same file as redirector/core/wl.h)
monitor/core/white_list_editor_alias_user.cpp:1: monitor/core/white_list_editor_alias.h (another program, the same file as redirector/core/wl.h)"
rm "$copy"/redirector/core/wl.h
cp "$copy"/monitor/core/white_list_editor.h "$copy"/redirector/core/wl.h
out=$("$check" "$copy") || { echo "FAIL a copy of another library's header refused:"; echo "$out"; failed=1; }
# Built: the clean tree passes; then each form the compiler takes, in a file of its own, is refused.
cat >"$tree"/CMakeLists.txt <<'END'
cmake_minimum_required(VERSION 3.25)
project(layers CXX)
find_package(Qt6 REQUIRED COMPONENTS Widgets)
include_directories(${CMAKE_SOURCE_DIR})
file(GLOB_RECURSE sources ${CMAKE_SOURCE_DIR}/*.cpp)
list(FILTER sources EXCLUDE REGEX "/(build[^/]*|run)/")
if(LEAVE_OUT)
  list(FILTER sources EXCLUDE REGEX "${LEAVE_OUT}")
endif()
add_library(layers OBJECT ${sources})
target_link_libraries(layers PRIVATE Qt6::Widgets)
END
rm -rf "$tree"/build
# build [SOURCE [BUILD [CMAKE-OPTION...]]]: the tree, by another path to it, into another build folder.
build() {
  cmake -S "${1:-$tree}" -B "${2:-$tree/build}" -G Ninja "${@:3}" >/dev/null && cmake --build "${2:-$tree/build}" >/dev/null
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
  'hard_link.cpp|#include "redirector/core/wl.h"'
)
for f in "${forms[@]}"; do printf '%s\n' "${f#*|}" >"$tree/redirector/core/${f%%|*}"; done
ln -s ../../monitor/core/white_list_editor.h "$tree"/redirector/core/editor.h
ln "$tree"/monitor/core/white_list_editor.h "$tree"/redirector/core/wl.h
# A fuzz target's source: the clean tree's digraph, now of another program's header.
printf '%%:include "%s"\n' "$editor" >"$tree"/broker/fuzz/fuzz_client_stream.cpp
printf '#define STRING <QString>\n#include STRING\n' >"$tree"/broker/qt.cpp
expected="redirector/core/steps.cpp:1: monitor/core/../core/white_list_editor.h (not a path from the source root)
redirector/core/macro.cpp:2: EDITOR (an include this check cannot read)
redirector/core/continued.cpp:1: \\ (an include this check cannot read)
redirector/core/comment.cpp:1: /* the editor */ \"$editor\" (an include this check cannot read)
broker/qt.cpp:2: STRING (an include this check cannot read)
broker/qt.cpp: QtCore/QString (Qt in a std-only library, as compiled)
redirector/core/editor.h: a symbolic link to $editor (out of its library)
redirector/core/link.cpp:1: redirector/core/editor.h (another program, the same file as $editor)
redirector/core/wl.h: a hard link to $editor (out of its library)
redirector/core/hard_link.cpp:1: redirector/core/wl.h (another program, the same file as $editor)
redirector/core/hard_link.cpp: redirector/core/wl.h (another program, the same file as $editor, as compiled)"
for f in steps macro continued comment digraph inl link; do
  expected+=$'\n'"redirector/core/$f.cpp: $editor (another program, as compiled)"
done
# The editor is Quelm's and Telvo's file now: Quelm's own includes of it reach Telvo too.
for f in reception.cpp:2: editor_user.cpp:1: white_list_editor_alias_user.cpp:1:; do
  header=$editor
  [[ $f == editor_* ]] && header=monitor/core/editor.h
  [[ $f == white_list_editor_alias_* ]] && header=monitor/core/white_list_editor_alias.h
  expected+=$'\n'"monitor/core/$f $header (another program, the same file as redirector/core/wl.h)"
  [[ $f == white_list_editor_alias_* ]] || header=$editor
  expected+=$'\n'"monitor/core/${f%%:*}: $header (another program, the same file as redirector/core/wl.h, as compiled)"
done
left_out=$expected
expected+=$'\n'"broker/fuzz/fuzz_client_stream.cpp: $editor (another program, as compiled)"
left_out+=$'\n'"broker/fuzz/fuzz_client_stream.cpp: no object of the build in BUILD compiles it (unchecked as compiled)"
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
# A build that leaves out the fuzz targets' sources has no record of what they include.
left=$work/build-left-out
if ! build "$tree" "$left" -DLEAVE_OUT=/fuzz/; then
  echo "FAIL the planted tree does not build without its fuzz sources"; failed=1
elif out=$("$check" "$tree" "$left"); then
  echo "FAIL the planted forms passed in a build without the fuzz sources"; failed=1
else
  out=${out//"$(cd "$left" && pwd -P)"/BUILD}
  if [[ $(sort <<<"$out") != "$(sort <<<"$left_out")" ]]; then
    echo "FAIL the planted forms printed without the fuzz sources:"; diff <(sort <<<"$left_out") <(sort <<<"$out") || true
    failed=1
  fi
fi
# A build behind its sources has not read them all.
printf '\n' >>"$tree"/redirector/core/inl.cpp
out=$("$check" "$tree" "$tree"/build) || true
[[ $out == *"not complete"* ]] || { echo "FAIL a build behind its sources was read:"; echo "$out"; failed=1; }

[ "$failed" = 0 ] && echo "layer check: the clean tree passes; ${#cases[@]} planted include lines, ${#links[@]} symbolic links, a hard link and" \
  "$((${#forms[@]} + 1)) forms as compiled (also built through a linked path; a fuzz source's too, and one the" \
  "build leaves out) are refused; a build of other sources fails"
exit "$failed"
