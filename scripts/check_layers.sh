#!/usr/bin/env bash
# The layer rule, read off the include lines and off what the compiler read: every project include names its
# header's path from the source root, so each line says which library it reaches.
#   platform/ (std-only) < protocol/ < the programs; platform/qt/core < platform/qt, for the desktop programs;
#   inside a desktop program: formats < core < components < windows < its main.cpp;
#   no program includes another program's headers;
#   a library's tests/ are its own; test helpers (platform/testing, platform/qt/testing, <program>/core/testing,
#   platform/fuzz) and the emulator (test tooling) are for tests and fuzz targets only;
#   system/ and bench/ put the programs together (their CMakeLists say which and why);
#   platform/ without qt/, protocol/, broker/, emulator/ and configurator/formats/ include nothing of Qt.
# The include lines of every form ("#include", "# include", indented, quotes and angle brackets) are read in
# the sources (never build*/ or run/); an angle-bracket include that names a file under the source root is
# held to the same rules as a quoted one, and a name with a "./" or "../" step is no path from the root.
# With a Ninja build folder, every header each object of the build read (its dependency records) is held to
# the same rules against the object's source: that sees through macros, continued lines, comments, digraphs
# and included files of any name. The build must be complete, so that every target is seen, and its records
# are read by the paths they resolve to, so that a tree built through a symbolic link is still the tree; a
# build none of whose objects has its source in the tree checks nothing, and fails.
# A symbolic link in the sources (to a file or a folder) stays in its library: one that resolves to another
# library, or out of the tree, is refused, and so is a file with names (hard links) in two libraries. An
# included header is the file it resolves to, by identity (device and inode), and is held to the rules under
# each of that file's names, so that no header is reached through a name of another library. With a build,
# every C++ source file of the tree (the fuzz targets' too) must be the source of one of its objects.
# Prints each include that breaks the rule; exit 1 if any.
#   scripts/check_layers.sh [ROOT [BUILD]]    the source tree at ROOT (default: this one), built in BUILD
cd "${1:-$(dirname "$0")/..}" || exit 2
root=$(pwd -P)
build=
if [[ -n ${2:-} ]]; then build=$(cd "$2" && pwd -P) || exit 2; fi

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

# The sources: every C++ file under the root but the build folders, run/ and hidden folders; the symbolic
# links there.
sources() {
  find . \( -path './build*' -o -path ./run -o -path './.*' \) -prune -o -type f \
    \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) -print | sed 's|^\./||'
}
# "DEVICE:INODE PATH" for each regular file; with -L, through symbolic links (each path as named).
files_by_identity() {
  find "$@" . \( -path './build*' -o -path ./run -o -path './.*' \) -prune -o -type f -printf '%D:%i %P\n' 2>/dev/null |
    LC_ALL=C sort -k 2
}
links() {
  find . \( -path './build*' -o -path ./run -o -path './.*' \) -prune -o -type l -print | sed 's|^\./||'
}

# Every file of the sources by identity: each name of it in the tree (hard links), and the identity of each
# path, symbolic links followed.
declare -A names_of key_of
while read -r key path; do names_of[$key]+=$path$'\n'; done < <(files_by_identity)
while read -r key path; do key_of[$path]=$key; done < <(files_by_identity -L)
# names_of_file PATH, into names: the names in the tree of the file PATH resolves to, one a line; PATH itself
# when it has none.
names_of_file() {
  local key=${key_of[$1]:-}
  [[ -z $key ]] && key=$(stat -L -c '%d:%i' -- "$1" 2>/dev/null)
  names=${names_of[$key]:-$1$'\n'}
}
# breach, for a header under its own name and then under every other name of it, which is then told.
breach_by_identity() {
  local file=$1 header=$2 name rest
  breach "$file" "$header"
  [[ -n $why ]] && return
  names_of_file "$header"
  rest=$names
  while [[ -n $rest ]]; do
    name=${rest%%$'\n'*} rest=${rest#*$'\n'}
    [[ $name == "$header" ]] && continue
    breach "$file" "$name"
    if [[ -n $why ]]; then
      why+=", the same file as $name"
      return
    fi
  done
}

include_line='^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^">]*)[">]'
found=0
report() { echo "$1"; found=1; }
while read -r link; do
  target=$(readlink -f -- "$link")
  if [[ $target != "$root"/* ]]; then
    report "$link: a symbolic link to $target (out of the source tree)"
    continue
  fi
  target=${target#"$root"/}
  library "$link"
  l_owner=$owner l_rank=$rank
  library "$target"
  [[ $owner != "$l_owner" || $rank != "$l_rank" ]] && report "$link: a symbolic link to $target (out of its library)"
done < <(links)
for key in "${!names_of[@]}"; do
  [[ ${names_of[$key]} == *$'\n'?* ]] || continue
  first=
  while read -r name; do
    if [[ -z $first ]]; then
      first=$name
      library "$first"
      f_owner=$owner f_rank=$rank
      continue
    fi
    library "$name"
    [[ $owner != "$f_owner" || $rank != "$f_rank" ]] && report "$name: a hard link to $first (out of its library)"
  done <<<"${names_of[$key]%$'\n'}"
done
while IFS=: read -r file line text; do
  why=
  if ! [[ $text =~ $include_line ]]; then
    why="an include this check cannot read"
    header=${text#*include}
    header=${header#"${header%%[![:space:]]*}"}
  else
    quote=${BASH_REMATCH[1]} header=${BASH_REMATCH[2]}
    if [[ $header == /* || /$header == */./* || /$header == */../* ]]; then
      why="not a path from the source root"
    elif [[ -f $header ]]; then
      breach_by_identity "$file" "$header"
    elif [[ $quote == '"' ]]; then
      why="not a path from the source root"
    elif is_qt "$header" && std_only "$file"; then
      why="Qt in a std-only library"
    fi
  fi
  [[ -n $why ]] && report "$file:$line: $header ($why)"
done < <(sources | tr '\n' '\0' | xargs -0 -r grep -HnE '^[[:space:]]*#[[:space:]]*include')

# What the compiler read, from Ninja's records: "SOURCE HEADER" for each project header of an object whose
# source is under the root, and "SOURCE Qt:HEADER" for its first Qt header; paths from the root (a Qt
# header's from Qt's include folder), each path as it resolves (symbolic links and "..", from the build
# folder); "+ SOURCE" for each source under the root that an object has; last "= N", the number of objects
# whose source is under the root.
compiled() {
  local deps paths
  deps=$(ninja -C "$build" -t deps) || return
  paths=$(sed -n 's/^    //p' <<<"$deps" | sort -u)
  [[ -n $paths ]] || { echo "= 0"; return; }
  awk -v root="$root/" -v build="$build/" '
    FILENAME == ARGV[1] { split($0, pair, "\t"); real[pair[1]] = pair[2]; next }
    /^[^ ]/ { source = ""; first = 1; qt = 0; next }
    /^    / {
      path = real[substr($0, 5)]
      if (first) {
        first = 0
        if (index(path, root) == 1 && index(path, build) != 1) {
          source = substr(path, length(root) + 1); objects++; print "+ " source
        }
      } else if (source == "" || index(path, build) == 1) {
      } else if (index(path, root) == 1) {
        print source " " substr(path, length(root) + 1)
      } else if (!qt && path ~ /\/qt6\//) {
        qt = 1; sub(/.*\/qt6\//, "", path); print source " Qt:" path
      }
    }
    END { print "= " objects + 0 }' \
    <(paste -d '\t' <(printf '%s\n' "$paths") \
      <(cd "$build" && printf '%s\n' "$paths" | tr '\n' '\0' | xargs -0 realpath -m --)) \
    <(printf '%s\n' "$deps") | sort -u
}

if [[ -n $build ]]; then
  if [[ $(ninja -C "$build" -n 2>&1 | tail -n 1) != "ninja: no work to do." ]]; then
    echo "layers: the build in $build is not complete (or not Ninja's): build every target first"
    exit 1
  fi
  declare -A built
  while read -r file header; do
    why=
    if [[ $file == = ]]; then
      ((header > 0)) || report "layers: no object of the build in $build has its source in $root: nothing was checked"
      continue
    elif [[ $file == + ]]; then
      built[$header]=1
      continue
    elif [[ $header == Qt:* ]]; then
      std_only "$file" && why="Qt in a std-only library"
    else
      breach_by_identity "$file" "$header"
    fi
    [[ -n $why ]] && report "$file: ${header#Qt:} ($why, as compiled)"
  done < <(compiled)
  while read -r file; do
    [[ $file == *.cpp || $file == *.cc ]] && [[ -z ${built[$file]:-} ]] &&
      report "$file: no object of the build in $build compiles it (unchecked as compiled)"
  done < <(sources)
fi

[ "$found" = 0 ] && echo "layers: every include names its header from the source root and goes downward"
exit "$found"
