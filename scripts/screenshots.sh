#!/usr/bin/env bash
# Re-makes docs/screenshots/*.png: the whole system on one machine under Xvfb (a broker, emulated devices,
# Telvo with a port to a device's console, Balvik, Quelm), one program's main window at a time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
[ -x build/bin/Quelm ] || scripts/build.sh
bin=$PWD/build/bin
out=$PWD/docs/screenshots
mkdir -p "$out"
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export TARV_COM_DIR=$work/com TELVO_HOME=$work/telvo BALVIK_HOME=$work/balvik QUELM_HOME=$work/quelm
export QOR_SETTINGS=$work/DIRIRadizi.conf XDG_RUNTIME_DIR=$work/run
mkdir -p "$TARV_COM_DIR" "$TELVO_HOME" "$BALVIK_HOME" "$QUELM_HOME" "$work/log" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# A BasePort whose four ports are free just now.
while :; do
  base=$((20000 + RANDOM % 20000))
  listening $((base + 2)) || listening $((base + 3)) || listening $((base + 4)) || listening $((base + 5)) || break
done
printf 'BasePort=%s\nLogPath=%s/log/\n' "$base" "$work" > "$QOR_SETTINGS"

"$bin/Dorvel" --settings "$QOR_SETTINGS" 2>"$work/dorvel.txt" & pids+=($!)
for _ in $(seq 100); do listening $((base + 3)) && break; sleep 0.1; done
listening $((base + 3)) || { cat "$work/dorvel.txt"; exit 1; }
for id in 100234 100235 100236; do
  "$bin/tarv-emu" device --port $((base + 3)) --id "$id" --serial $((id + 500000)) --reply console \
    --keepalive-ms 60000 >/dev/null & pids+=($!)
done
# Telvo's list: COM5 is the console of device 100234 at 38400.
printf '[Broker]\r\nVPCount=1\r\nIP=127.0.0.1\r\nPort=%s\r\n[VPort1]\r\nName=COM5\r\nhardware_id=100234\r\nTARVPort=3\r\nBaudRate=4\r\nIsBroker=1\r\nIP=192.168.0.102\r\nComment=demo\r\nPort=10001\r\n' \
  $((base + 2)) > "$TELVO_HOME/Telvo.VPL"

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 & pids+=($!)
export DISPLAY=$display QT_QPA_PLATFORM=xcb
sleep 1

# Runs a program, waits for its window to settle, grabs the screen and trims it to the window.
shot() {
  local name=$1; shift
  "$@" >/dev/null 2>&1 &
  local pid=$!
  sleep 4
  xwd -root -silent | convert xwd:- -trim +repage "$out/$name.png"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$out/$name.png"
}
shot telvo "$bin/Telvo"
shot balvik "$bin/Balvik"
shot quelm "$bin/Quelm" $((base + 2))
