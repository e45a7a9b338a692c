#!/bin/bash
# Runs Balvik on a virtual X display with the accessibility bus and walks its wizard through AT-SPI.
# Usage (inside dbus-run-session): atspi_walk.sh path/to/Balvik
set -u
balvik=$1
home=$(mktemp -d)
trap 'kill $app $bus $xvfb 2>/dev/null; wait 2>/dev/null; rm -rf "$home"' EXIT
exec 3<> "$home/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$home/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$home/display")
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
bus=$!
sleep 1
BALVIK_HOME=$home QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$balvik" >/dev/null 2>&1 &
app=$!
/usr/bin/python3 "$(dirname "$0")/atspi_walk.py"
