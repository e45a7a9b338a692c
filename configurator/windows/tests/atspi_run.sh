#!/bin/bash
# Runs a Python script that drives Balvik through AT-SPI, on a virtual X display with the accessibility bus.
# Usage (inside dbus-run-session): atspi_run.sh SCRIPT path/to/Balvik [ARG...]
# The script gets Balvik's path and the arguments; BALVIK_HOME is a folder of the run's own.
set -u
script=$1
shift
work=$(mktemp -d)
trap 'kill $bus $xvfb 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
exec 3<> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$work/display")
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
bus=$!
# Balvik finds the accessibility bus only once the launcher holds its name.
has_bus() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q "boolean true"
}
for _ in $(seq 100); do has_bus && break; sleep 0.1; done
has_bus || { echo "no accessibility bus"; exit 1; }
mkdir "$work/home"
# No bytecode beside the scripts: a test writes nothing into the source tree.
PYTHONDONTWRITEBYTECODE=1 BALVIK_HOME=$work/home QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  /usr/bin/python3 "$(dirname "$0")/$script" "$@"
