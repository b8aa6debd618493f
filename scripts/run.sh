#!/usr/bin/env bash
# Runs the system: the application server on an embedded SQLite database with demo data,
# and the desktop host with the Previsão de Saída module.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${PS_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build"
if [ ! -x "$build/bin/prevsaida-server" ] || [ ! -x "$build/bin/prevsaida-host" ]; then
  echo "run: the application server and the desktop host are not built yet; nothing to start."
  exit 1
fi
