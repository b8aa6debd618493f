#!/usr/bin/env bash
# scripts/run.sh as someone trying the system starts it for a picture of the screen, on a new
# demo database: the terminal shows the project's own lines and nothing of Qt's or of the
# build tool's, and the picture is drawn.
#
#   run_script.sh BUILD_DIR
set -euo pipefail
build=$1
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
status=0
env -u XDG_RUNTIME_DIR -u XDG_STATE_HOME -u QT_QPA_PLATFORM HOME="$work" \
  PREVSAIDA_DATA_DIR="$work/dados" PREVSAIDA_PORT="$port" PREVSAIDA_DEMO_PASSWORD=senha-do-teste \
  PS_BUILD_DIR="$build" bash scripts/run.sh --screenshot "$work/tela.png" --open prevsaida \
  --company 01 --month "$(date +%m/%Y)" --chart >"$work/terminal.txt" 2>&1 || status=$?
cat "$work/terminal.txt"
[ "$status" -eq 0 ] || { echo "run_script: run.sh ended with $status" >&2; exit 1; }
if grep -v -E '^(install-deps|prevsaida-server|prevsaida-host|run): ' "$work/terminal.txt"; then
  echo "run_script: the lines above are not the project's own" >&2
  exit 1
fi
[ -s "$work/tela.png" ] || { echo "run_script: no picture" >&2; exit 1; }
# What Qt had to say went to the host's log.
grep -q "XDG_RUNTIME_DIR" "$work/.local/state/prevsaida/prevsaida-host.log" ||
  { echo "run_script: Qt's warning is not in the host's log" >&2; exit 1; }
echo "run_script: ok"
