#!/usr/bin/env bash
# The layer rule, read off the include lines: every project include names its header's path from the
# source root, so each line says which library it reaches.
#   platform/ (std-only) < protocol/ < the programs; platform/qt/core < platform/qt, for the desktop programs;
#   inside a desktop program: formats < core < components < windows < its main.cpp;
#   no program includes another program's headers;
#   a library's tests/ are its own; test helpers (platform/testing, platform/qt/testing, <program>/core/testing,
#   platform/fuzz) and the emulator (test tooling) are for tests and fuzz targets only;
#   system/ and bench/ put the programs together (their CMakeLists say which and why);
#   platform/ without qt/, protocol/, broker/, emulator/ and configurator/formats/ include nothing of Qt.
# Prints each include that breaks the rule; exit 1 if any.
cd "$(dirname "$0")/.."

# The library a path belongs to, as "owner rank": a program's layers rank upward from formats.
library() {
  case $1 in
    platform/qt/testing/*) echo "qt-testing 0" ;;
    platform/qt/core/*) echo "qt-core 0" ;;
    platform/qt/*) echo "qt 0" ;;
    platform/testing/*) echo "testing 0" ;;
    platform/fuzz/*) echo "testing 0" ;;
    platform/*) echo "platform 0" ;;
    protocol/*) echo "protocol 0" ;;
    */core/testing/*) echo "${1%%/*}-testing 1" ;;
    */formats/*) echo "${1%%/*} 0" ;;
    */core/*) echo "${1%%/*} 1" ;;
    */components/*) echo "${1%%/*} 2" ;;
    */windows/*) echo "${1%%/*} 3" ;;
    *) echo "${1%%/*} 4" ;;
  esac
}

is_test() { [[ $1 == */tests/* || $1 == */testing/* || $1 == */fuzz/* ]]; }
std_only() { [[ ( $1 == platform/* && $1 != platform/qt/* ) || $1 == protocol/* || $1 == broker/* ||
                 $1 == emulator/* || $1 == configurator/formats/* ]]; }

# Why the include of header by file breaks the rule; nothing when it keeps it.
breach() {
  local file=$1 header=$2 owner rank h_owner h_rank
  [[ $file == system/* || $file == bench/* ]] && return
  if [[ $header == */tests/* && ${file%/tests/*} != "${header%/tests/*}" ]]; then
    echo "another library's tests"; return
  fi
  read -r owner rank < <(library "$file")
  read -r h_owner h_rank < <(library "$header")
  owner=${owner%-testing}
  case $h_owner in
    platform) return ;;
    protocol) [[ $owner == platform* || $owner == qt* || $owner == testing ]] && echo "platform into the protocol" ;;
    qt-core | qt | qt-testing)
      if [[ $h_owner == qt-testing ]] && ! is_test "$file"; then echo "a test helper outside the tests"; return; fi
      if std_only "$file"; then echo "Qt into a std-only library"; return; fi
      [[ $h_owner == qt && $owner == qt-core ]] && echo "platform/qt/core into the widgets"
      [[ $h_owner == qt && $owner != qt* && $rank -lt 2 ]] && ! is_test "$file" && echo "a core into the widgets"
      ;;
    testing) is_test "$file" || echo "a test helper outside the tests" ;;
    emulator) [[ $owner == emulator ]] || is_test "$file" || echo "the emulator outside the tests" ;;
    *-testing)
      if ! is_test "$file"; then echo "a test helper outside the tests"
      elif [[ ${h_owner%-testing} != "$owner" ]]; then echo "another program's test helpers"
      fi ;;
    *)
      if [[ $h_owner != "$owner" ]]; then echo "another program"
      elif ((h_rank > rank)); then echo "upward"
      fi ;;
  esac
}

found=0
while IFS=: read -r file line text; do
  header=${text#*\"}
  header=${header%%\"*}
  if [[ -f $header ]]; then why=$(breach "$file" "$header"); else why="not a path from the source root"; fi
  if [[ -n $why ]]; then echo "$file:$line: $header ($why)"; found=1; fi
done < <(git ls-files -co --exclude-standard '*.h' '*.cpp' | xargs grep -n '^#include "')

while IFS=: read -r file line text; do
  if std_only "$file"; then echo "$file:$line: ${text#\#include } (Qt in a std-only library)"; found=1; fi
done < <(git ls-files -co --exclude-standard '*.h' '*.cpp' | xargs grep -n '^#include <Q')

[ "$found" = 0 ] && echo "layers: every include names its header from the source root and goes downward"
exit "$found"
