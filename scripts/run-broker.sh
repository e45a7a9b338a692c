#!/usr/bin/env bash
# Builds and starts the broker in the foreground on its default settings, logging into run/logs/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
mkdir -p run/logs
[ -f run/DIRIRadizi.conf ] || printf 'LogPath=%s/run/logs/\n' "$PWD" > run/DIRIRadizi.conf
exec build/bin/Dorvel --settings run/DIRIRadizi.conf "$@"
