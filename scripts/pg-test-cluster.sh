#!/usr/bin/env bash
# Throw-away PostgreSQL cluster on a free loopback port, for the tests, with the roles of a
# deployment (docs/deploy.md):
#   PREVSAIDA_TEST_PG_URL        the server's role: owns the test database, no superuser
#   PREVSAIDA_TEST_PG_CLERK_URL  the clerks' role: may log in and nothing else; the tests
#                                grant it USAGE on their schema and SELECT on EMPRESA and
#                                FORNECEDOR, as an office does
#   PREVSAIDA_TEST_PG_ADMIN_URL  the superuser, for set-up and the few tests that administer
#                                the database server itself
#   eval "$(bash scripts/pg-test-cluster.sh start)"   prints the exports to use
#   bash scripts/pg-test-cluster.sh stop               stops it and removes its folder
#   bash scripts/pg-test-cluster.sh restart|halt|resume
#                       restarts its server, stops it keeping its data, starts it again (the
#                       tests of a database that goes away)
set -euo pipefail
cmd=${1:-start}
state=${PS_PG_STATE:-/tmp/prevsaida-pg-cluster}
case $state in /*) ;; *) state=$PWD/$state ;; esac
# shellcheck source=ports.sh
. "$(dirname "$0")/ports.sh"
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -n "$bindir" ] || { echo "pg-test-cluster: PostgreSQL is not installed" >&2; exit 1; }
server_role=prevsaida_srv
clerk_role=prevsaida_posto

as_pg() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

# The server on its port, with its socket in the cluster's folder, and connections for the
# whole suite at once: its tests run side by side, each with servers of its own and their
# pools, past PostgreSQL's default of 100.
pg_start() {
  as_pg "$bindir/pg_ctl" -D "$state/data" -l "$state/server.log" -w \
    -o "-p $1 -k $state -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=500" \
    start >/dev/null
}

case "$cmd" in
  start)
    if [ -f "$state/port" ] && as_pg "$bindir/pg_ctl" -D "$state/data" status >/dev/null 2>&1; then
      port=$(cat "$state/port")
    else
      rm -rf "$state"; mkdir -p "$state"
      [ "$(id -u)" -eq 0 ] && chown postgres "$state"
      as_pg "$bindir/initdb" -D "$state/data" -U postgres -A trust -E UTF8 --no-locale >"$state/initdb.log" 2>&1
      # The port stays this cluster's while it is halted or restarting (ports.sh): another
      # cluster on it would take this one's clients, under the same role and database names.
      # One found free may still be taken by another program before the server binds it:
      # then the next one is tried.
      port=25432
      for _ in $(seq 20); do
        port=$(port_claim "$state" "$port")
        pg_start "$port" && break
        port=$((port + 1))
      done
      as_pg "$bindir/pg_ctl" -D "$state/data" status >/dev/null 2>&1 || {
        echo "pg-test-cluster: the server did not start; see $state/server.log" >&2; exit 1; }
      as_pg "$bindir/psql" -h 127.0.0.1 -p "$port" -U postgres -d postgres -qAt -v ON_ERROR_STOP=1 \
        -c "CREATE ROLE $server_role LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE" \
        -c "CREATE ROLE $clerk_role LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE" >/dev/null
      as_pg "$bindir/createdb" -h 127.0.0.1 -p "$port" -U postgres -O "$server_role" prevsaida_test
      echo "$port" >"$state/port"
    fi
    echo "export PREVSAIDA_TEST_PG_URL=postgresql://$server_role@127.0.0.1:$port/prevsaida_test"
    echo "export PREVSAIDA_TEST_PG_CLERK_URL=postgresql://$clerk_role@127.0.0.1:$port/prevsaida_test"
    echo "export PREVSAIDA_TEST_PG_ADMIN_URL=postgresql://postgres@127.0.0.1:$port/prevsaida_test"
    ;;
  stop)
    if [ -d "$state/data" ]; then
      as_pg "$bindir/pg_ctl" -D "$state/data" -m fast stop >/dev/null 2>&1 || true
    fi
    rm -rf "$state"
    port_release "$state"
    ;;
  restart)
    as_pg "$bindir/pg_ctl" -D "$state/data" -m fast -w restart >/dev/null
    ;;
  halt)
    as_pg "$bindir/pg_ctl" -D "$state/data" -m fast -w stop >/dev/null
    ;;
  resume)
    pg_start "$(cat "$state/port")"
    ;;
  *) echo "usage: $0 start|stop|restart|halt|resume" >&2; exit 2 ;;
esac
