#!/usr/bin/env bash
# Builds everything and runs every test headless, then checks that the sources are
# formatted (scripts/check-format.sh). The PostgreSQL tests use the database
# PREVSAIDA_TEST_PG_URL names; without it a throw-away cluster is started here and stopped
# on exit.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${PS_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja ${PS_CMAKE_ARGS:-} >/dev/null
cmake --build "$build"
if [ -z "${PREVSAIDA_TEST_PG_URL:-}" ]; then
  PS_PG_STATE=$(mktemp -d /tmp/prevsaida-pg-test.XXXXXX)
  export PS_PG_STATE
  trap 'bash scripts/pg-test-cluster.sh stop' EXIT
  # Not eval "$(...)": a cluster that does not start must stop the run, not be swallowed.
  pg_exports=$(bash scripts/pg-test-cluster.sh start) || {
    echo "test.sh: the throw-away PostgreSQL cluster did not start; see the messages above" \
      "and $PS_PG_STATE/{initdb,server}.log" >&2
    exit 1
  }
  eval "$pg_exports"
fi
export QT_QPA_PLATFORM=offscreen
status=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@" || status=$?
# After the tests, so that a file left unformatted does not hide their outcome.
bash scripts/check-format.sh || status=1
exit "$status"
