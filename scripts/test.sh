#!/usr/bin/env bash
# Builds everything and runs every test headless. PostgreSQL tests run when
# PREVSAIDA_TEST_PG_URL names a database (.ci/run starts a throw-away cluster).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${PS_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja ${PS_CMAKE_ARGS:-} >/dev/null
cmake --build "$build"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
