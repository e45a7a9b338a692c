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
# Every include form counts: "#include", "# include", indented, quotes and angle brackets; an angle-bracket
# include that names a file under the source root is held to the same rules as a quoted one.
# Prints each include that breaks the rule; exit 1 if any.
#   scripts/check_layers.sh [ROOT]    the source tree at ROOT (default: this one)
cd "${1:-$(dirname "$0")/..}" || exit 2

# The library a path belongs to, into owner and rank: a program's layers rank upward from formats.
library() {
  rank=0
  case $1 in
    platform/qt/testing/*) owner=qt-testing ;;
    platform/qt/core/*) owner=qt-core ;;
    platform/qt/*) owner=qt ;;
    platform/testing/* | platform/fuzz/*) owner=testing ;;
    platform/*) owner=platform ;;
    protocol/*) owner=protocol ;;
    */core/testing/*) owner=${1%%/*}-testing rank=1 ;;
    */formats/*) owner=${1%%/*} ;;
    */core/*) owner=${1%%/*} rank=1 ;;
    */components/*) owner=${1%%/*} rank=2 ;;
    */windows/*) owner=${1%%/*} rank=3 ;;
    *) owner=${1%%/*} rank=4 ;;
  esac
}

is_test() { [[ $1 == */tests/* || $1 == */testing/* || $1 == */fuzz/* ]]; }
std_only() { [[ ( $1 == platform/* && $1 != platform/qt/* ) || $1 == protocol/* || $1 == broker/* ||
                 $1 == emulator/* || $1 == configurator/formats/* ]]; }

# Into why: how the include of header by file breaks the rule; empty when it keeps it. No subshells: the
# tree has thousands of includes.
breach() {
  local file=$1 header=$2 owner rank h_owner h_rank
  why=
  [[ $file == system/* || $file == bench/* ]] && return
  if [[ $header == */tests/* && ${file%/tests/*} != "${header%/tests/*}" ]]; then
    why="another library's tests"; return
  fi
  library "$header"
  h_owner=$owner h_rank=$rank
  library "$file"
  owner=${owner%-testing}
  case $h_owner in
    platform) ;;
    protocol) [[ $owner == platform* || $owner == qt* || $owner == testing ]] && why="platform into the protocol" ;;
    qt-core | qt | qt-testing)
      if [[ $h_owner == qt-testing ]] && ! is_test "$file"; then why="a test helper outside the tests"
      elif std_only "$file"; then why="Qt into a std-only library"
      elif [[ $h_owner == qt && $owner == qt-core ]]; then why="platform/qt/core into the widgets"
      elif [[ $h_owner == qt && $owner != qt* && $rank -lt 2 ]] && ! is_test "$file"; then why="a core into the widgets"
      fi ;;
    testing) is_test "$file" || why="a test helper outside the tests" ;;
    emulator) [[ $owner == emulator ]] || is_test "$file" || why="the emulator outside the tests" ;;
    *-testing)
      if ! is_test "$file"; then why="a test helper outside the tests"
      elif [[ ${h_owner%-testing} != "$owner" ]]; then why="another program's test helpers"
      fi ;;
    *)
      if [[ $h_owner != "$owner" ]]; then why="another program"
      elif ((h_rank > rank)); then why="upward"
      fi ;;
  esac
}

# A Qt header by its name: a class or module header (QString, QtCore/qglobal.h) or a lower-case q*.h one.
is_qt() { [[ $1 == Q* || $1 =~ ^q[a-z0-9_-]*\.h$ ]]; }

# The sources: git's list in a work tree's top, every file under the root elsewhere (a fixture tree).
sources() {
  local names=('*.h' '*.hpp' '*.cpp' '*.cc')
  if [[ $(git rev-parse --show-toplevel 2>/dev/null) == "$PWD" ]]; then
    git ls-files -co --exclude-standard "${names[@]}"
  else
    find . -type f \( -name "${names[0]}" -o -name "${names[1]}" -o -name "${names[2]}" -o -name "${names[3]}" \) |
      sed 's|^\./||'
  fi
}

include_line='^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^">]*)[">]'
found=0
while IFS=: read -r file line text; do
  [[ $text =~ $include_line ]] || continue
  quote=${BASH_REMATCH[1]} header=${BASH_REMATCH[2]}
  why=
  if [[ $header != /* && $header != ./* && $header != *../* && -f $header ]]; then
    breach "$file" "$header"
  elif [[ $quote == '"' ]]; then
    why="not a path from the source root"
  elif is_qt "$header" && std_only "$file"; then
    why="Qt in a std-only library"
  fi
  if [[ -n $why ]]; then echo "$file:$line: $header ($why)"; found=1; fi
done < <(sources | tr '\n' '\0' | xargs -0 -r grep -HnE '^[[:space:]]*#[[:space:]]*include')

[ "$found" = 0 ] && echo "layers: every include names its header from the source root and goes downward"
exit "$found"
