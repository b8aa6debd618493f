#!/usr/bin/env bash
# Failover of the office's PostgreSQL cluster under clerks at work, all on loopback ports:
# one etcd member, two PostgreSQL nodes under Patroni with synchronous replication, two
# application servers (one on a multi-host URL, one through HAProxy's Patroni check) behind
# HAProxy, and clerks' clients writing and reading through the balancer. The primary node
# (Patroni and PostgreSQL) is killed with SIGKILL; Patroni promotes the standby; the old
# primary rejoins as a standby and the next failover goes back. Then each application
# server is killed and started again in turn. Ends with the accounting of every write:
#   failover: X.X s to writes, N acknowledged, 0 lost, 0 duplicated
#
#   bash scripts/failover-test.sh          two failovers (CI)
#   bash scripts/failover-test.sh --long   four failovers, two rounds of server kills
# PS_BUILD_DIR names the build (default build/); PS_FAILOVER_KEEP=1 keeps the folder of logs.
set -euo pipefail
cd "$(dirname "$0")/.."

long=0
case "${1:-}" in
  "") ;;
  --long) long=1 ;;
  *) echo "usage: $0 [--long]" >&2; exit 2 ;;
esac
if [ "$long" -eq 1 ]; then failovers=4 server_rounds=2 steady=8; else failovers=2 server_rounds=1 steady=3; fi
clerks=4

build=${PS_BUILD_DIR:-build}
server_bin=$build/bin/prevsaida-server
clerk_bin=$build/bin/failover_clerk
if [ ! -x "$server_bin" ] || [ ! -x "$clerk_bin" ]; then
  cmake -S . -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target prevsaida-server failover_clerk
fi
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
haproxy_bin=$(command -v haproxy || echo /usr/sbin/haproxy)
for tool in "$pgbin/postgres" "$haproxy_bin" "$(command -v patroni || true)" "$(command -v etcd || true)"; do
  [ -x "$tool" ] || { echo "failover-test: PostgreSQL, Patroni, etcd and HAProxy are needed (scripts/install-deps.sh installs them)" >&2; exit 1; }
done

state=$(mktemp -d /tmp/prevsaida-failover.XXXXXX)
# PostgreSQL, Patroni and etcd never run as root: as the postgres user when this runs as root.
# A command prefix, not a function: started in the background, the pid is the program's own.
# It runs in the state folder: the checkout may be a folder the postgres user cannot enter,
# and Patroni's worker processes change into their parent's folder (a private temporary
# clone left Patroni bootstrapping for ever).
as_db=()
if [ "$(id -u)" -eq 0 ]; then
  chown postgres:postgres "$state"
  as_db=(setpriv --reuid=postgres --regid=postgres --init-groups -- env -C "$state")
fi
chmod 0711 "$state"

log() { printf 'failover-test: %s\n' "$*"; }
now() { date +%s.%N; }

# Free loopback ports, held for the run (scripts/ports.sh), so that a node or server killed
# on purpose finds its port again when it comes back: port NAME sets the variable NAME (not
# in a subshell, which would forget where the next search starts).
. scripts/ports.sh
next_port=$((20000 + RANDOM % 12000))
port() {
  local claimed
  claimed=$(port_claim "$state" "$next_port")
  printf -v "$1" %s "$claimed"
  next_port=$((claimed + 1))
}

secret() { openssl rand -hex 16; }
replicator_pw=$(secret); rewind_pw=$(secret); api_pw=$(secret); srv_pw=$(secret); clerk_pw=$(secret)

# ---- processes -------------------------------------------------------------------------
# Each is started in the background with its output in $state/NAME.log and its pid in
# $state/NAME.pid; the exit trap stops all of them.
started=()
start() {
  local name=$1; shift
  "$@" >"$state/$name.log" 2>&1 &
  echo $! >"$state/$name.pid"
  started+=("$name")
}
pid_of() { cat "$state/$1.pid"; }
alive() { kill -0 "$(pid_of "$1")" 2>/dev/null; }
postmaster_of() { head -n 1 "$state/pg$1/data/postmaster.pid" 2>/dev/null || true; }

cleanup() {
  local rc=$?
  touch "$state/stop"
  set +e
  for name in "${started[@]}"; do
    [ -f "$state/$name.pid" ] && kill -TERM "$(pid_of "$name")" 2>/dev/null
  done
  for _ in $(seq 1 100); do
    local left=0
    for name in "${started[@]}"; do alive "$name" && left=1; done
    [ "$left" -eq 0 ] && break
    sleep 0.1
  done
  for name in "${started[@]}"; do alive "$name" && kill -KILL "$(pid_of "$name")" 2>/dev/null; done
  for n in 1 2; do
    local pm; pm=$(postmaster_of "$n")
    [ -n "$pm" ] && kill -0 "$pm" 2>/dev/null && kill -KILL "$pm" 2>/dev/null
  done
  if [ "$rc" -ne 0 ]; then
    log "failed; the last lines of each log:"
    for f in "$state"/*.log "$state"/pg*/data/log/*; do
      [ -f "$f" ] && { echo "== $f"; tail -n 15 "$f"; }
    done
  fi
  port_release "$state"
  if [ "${PS_FAILOVER_KEEP:-0}" = 1 ]; then log "logs kept in $state"; else rm -rf "$state"; fi
  exit "$rc"
}
trap cleanup EXIT

port etcd_port; port etcd_peer; port db_front; port app_front
pg_port=("") api_port=("") app_port=("")
for n in 1 2; do
  port p; pg_port+=("$p"); port p; api_port+=("$p"); port p; app_port+=("$p")
done

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1; shift
  local until=$(( $(date +%s) + seconds ))
  until "$@"; do
    [ "$(date +%s)" -lt "$until" ] || return 1
    sleep 0.2
  done
}
http_code() { curl -s -o /dev/null -w '%{http_code}' --max-time 2 "$1" || true; }
is_primary() { [ "$(http_code "http://127.0.0.1:${api_port[$1]}/primary")" = 200 ]; }
is_sync_standby() { [ "$(http_code "http://127.0.0.1:${api_port[$1]}/sync")" = 200 ]; }
accepts() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# ---- etcd --------------------------------------------------------------------------------
"${as_db[@]}" mkdir -m 0700 "$state/etcd"
start etcd "${as_db[@]}" etcd --name e1 --data-dir "$state/etcd/data" \
  --listen-client-urls "http://127.0.0.1:$etcd_port" --advertise-client-urls "http://127.0.0.1:$etcd_port" \
  --listen-peer-urls "http://127.0.0.1:$etcd_peer" --initial-advertise-peer-urls "http://127.0.0.1:$etcd_peer" \
  --initial-cluster "e1=http://127.0.0.1:$etcd_peer" --initial-cluster-state new \
  --initial-cluster-token "prevsaida-failover-$$"
etcd_healthy() { curl -s --max-time 2 "http://127.0.0.1:$etcd_port/health" | grep -q '"health":"true"'; }
wait_for 30 etcd_healthy || { log "etcd did not start"; exit 1; }

# ---- two PostgreSQL nodes under Patroni --------------------------------------------------
# A short leader key (10 s) so that a dead primary is replaced within seconds; synchronous
# mode, so that a write is acknowledged only once the standby has it and only that standby
# may be promoted. Patroni's own superuser connects over the node's private socket folder.
patroni_config() {
  local n=$1
  cat <<EOF
scope: prevsaida
name: pg$n
restapi:
  listen: 127.0.0.1:${api_port[$n]}
  connect_address: 127.0.0.1:${api_port[$n]}
  authentication:
    username: patroni
    password: "$api_pw"
etcd3:
  hosts: 127.0.0.1:$etcd_port
bootstrap:
  dcs:
    ttl: 10
    loop_wait: 2
    retry_timeout: 4
    maximum_lag_on_failover: 1048576
    synchronous_mode: true
    postgresql:
      use_pg_rewind: true
      use_slots: true
      parameters:
        max_connections: 100
        wal_keep_size: 128MB
        hot_standby: "on"
  initdb:
  - encoding: UTF8
  - locale: C.UTF-8
  - data-checksums
postgresql:
  listen: 127.0.0.1:${pg_port[$n]}
  connect_address: 127.0.0.1:${pg_port[$n]}
  data_dir: $state/pg$n/data
  bin_dir: $pgbin
  pgpass: $state/pg$n/pgpass
  use_unix_socket: true
  authentication:
    superuser:
      username: postgres
    replication:
      username: replicator
      password: "$replicator_pw"
    rewind:
      username: rewinder
      password: "$rewind_pw"
  parameters:
    unix_socket_directories: "$state/pg$n"
  pg_hba:
  - local all postgres trust
  - host replication replicator 127.0.0.1/32 scram-sha-256
  - host postgres rewinder 127.0.0.1/32 scram-sha-256
  - host prevsaida prevsaida_srv 127.0.0.1/32 scram-sha-256
EOF
}
for n in 1 2; do
  "${as_db[@]}" mkdir -m 0700 "$state/pg$n"
  patroni_config "$n" | "${as_db[@]}" tee "$state/pg$n/patroni.yml" >/dev/null
  "${as_db[@]}" chmod 0600 "$state/pg$n/patroni.yml"
done
start_node() { start "patroni$1" "${as_db[@]}" patroni "$state/pg$1/patroni.yml"; }
start_node 1
wait_for 60 is_primary 1 || { log "pg1 did not become the primary"; exit 1; }
start_node 2
wait_for 90 is_sync_standby 2 || { log "pg2 did not become the synchronous standby"; exit 1; }
log "PostgreSQL: pg1 primary on ${pg_port[1]}, pg2 synchronous standby on ${pg_port[2]}"

# The servers' role owns the database and nothing else; the clerks' client and this
# script's accounting reach the data through it.
"${as_db[@]}" "$pgbin/psql" -q -X -v ON_ERROR_STOP=1 -h "$state/pg1" -p "${pg_port[1]}" -U postgres -d postgres <<EOF
CREATE ROLE prevsaida_srv LOGIN PASSWORD '$srv_pw';
CREATE DATABASE prevsaida OWNER prevsaida_srv;
EOF
umask 077
{
  for p in "${pg_port[1]}" "${pg_port[2]}" "$db_front"; do echo "127.0.0.1:$p:prevsaida:prevsaida_srv:$srv_pw"; done
} >"$state/pgpass"
export PGPASSFILE=$state/pgpass
multi_host_url="postgresql://prevsaida_srv@127.0.0.1:${pg_port[1]},127.0.0.1:${pg_port[2]}/prevsaida?target_session_attrs=read-write"
balanced_url="postgresql://prevsaida_srv@127.0.0.1:$db_front/prevsaida"

# ---- HAProxy: the primary for the servers, the servers for the clerks ---------------------
cat >"$state/haproxy.cfg" <<EOF
global
  maxconn 1000
defaults
  timeout connect 2s
  timeout client 1h
  timeout server 1h
  timeout check 2s
listen postgresql_primary
  mode tcp
  bind 127.0.0.1:$db_front
  option httpchk GET /primary
  http-check expect status 200
  default-server inter 1s fall 2 rise 1 on-marked-down shutdown-sessions
  server pg1 127.0.0.1:${pg_port[1]} check port ${api_port[1]}
  server pg2 127.0.0.1:${pg_port[2]} check port ${api_port[2]}
frontend prevsaida
  mode http
  bind 127.0.0.1:$app_front
  timeout client 90s
  default_backend prevsaida_servers
backend prevsaida_servers
  mode http
  balance roundrobin
  timeout server 90s
  retries 3
  option redispatch
  # The check of the servers' backend in docs/deploy.md: while the primary is away neither
  # server is ready and HAProxy answers for them.
  option httpchk GET /ready
  http-check expect status 200
  default-server inter 1s fall 2 rise 2
  server s1 127.0.0.1:${app_port[1]} check maxconn 50
  server s2 127.0.0.1:${app_port[2]} check maxconn 50
EOF
start haproxy "$haproxy_bin" -db -f "$state/haproxy.cfg"
# HAProxy takes every server for up until its first checks say otherwise: wait until the
# front reaches the primary alone (connections go round the servers taken for up).
front_is_primary() {
  local i
  for i in 1 2 3 4; do
    [ "$("$pgbin/psql" -X -At -d "$balanced_url" -c 'SELECT pg_is_in_recovery()' 2>/dev/null)" = f ] || return 1
  done
}
wait_for 30 front_is_primary || { log "haproxy does not lead to the primary"; exit 1; }

# ---- schema, operators and the application servers ---------------------------------------
"$server_bin" --database "$balanced_url" init >/dev/null
"$server_bin" --database "$balanced_url" demo >/dev/null
for c in $(seq 1 "$clerks"); do
  printf %s "$clerk_pw" | "$server_bin" --database "$balanced_url" operator "clerk$c" --companies 01 --password-stdin >/dev/null
done
mapfile -t suppliers < <("${as_db[@]}" "$pgbin/psql" -X -At -h "$state/pg1" -p "${pg_port[1]}" -U postgres -d prevsaida \
  -c "SELECT cdforneced FROM fornecedor ORDER BY cdforneced LIMIT $clerks")
[ "${#suppliers[@]}" -eq "$clerks" ] || { log "the demonstration data has fewer than $clerks suppliers"; exit 1; }

server_url=("" "$multi_host_url" "$balanced_url")
start_server() {
  start "server$1" "$server_bin" --database "${server_url[$1]}" serve --listen "127.0.0.1:${app_port[$1]}" --threads 4
}
server_up() { grep -q "atendendo em" "$state/server$1.log" && accepts "${app_port[$1]}"; }
for s in 1 2; do start_server "$s"; done
for s in 1 2; do wait_for 30 server_up "$s" || { log "server $s did not start"; exit 1; }; done
# Both pass HAProxy's check (rise 2, 1 s apart) before the clerks start.
sleep 2.5
log "servers: s1 on a multi-host URL, s2 through HAProxy's Patroni check; clerks through 127.0.0.1:$app_front"

# ---- the clerks ----------------------------------------------------------------------------
first_day=$(( ( $(date -ud 2040-01-01 +%s) - $(date -ud 1899-12-30 +%s) ) / 86400 ))
for c in $(seq 1 "$clerks"); do
  start "clerk$c" bash -c 'printf "%s\n" "$1" | exec "${@:2}"' _ "$clerk_pw" \
    "$clerk_bin" run --server "127.0.0.1:$app_front" --operator "clerk$c" --company 01 \
    --supplier "${suppliers[$((c - 1))]}" --first-day "$first_day" --log "$state/clerk$c.tsv" \
    --stop-file "$state/stop" --seconds 1200
done
events=$state/events
: >"$events"
ms() { local t; t=$(now); echo "${t%.*}${t#*.}" | cut -c1-13; }
# True once every clerk has an acknowledged write that began after epoch ms $1.
all_wrote_since() {
  local c
  for c in $(seq 1 "$clerks"); do
    awk -F'\t' -v since="$1" '$4 == "ok" && $1 > since { found = 1; exit } END { exit !found }' \
      "$state/clerk$c.tsv" 2>/dev/null || return 1
  done
}
clerks_alive() { local c; for c in $(seq 1 "$clerks"); do alive "clerk$c" || return 1; done; }
steady_writes() {
  local since; since=$(ms)
  sleep "$steady"
  clerks_alive || { log "a clerk stopped"; exit 1; }
  wait_for 30 all_wrote_since "$since" || { log "the clerks are not writing"; exit 1; }
}
steady_writes

# ---- failovers ---------------------------------------------------------------------------
# The node dies whole: Patroni, the postmaster and its children, at once.
# The moment is taken once the signals are sent: a write that began before may still have
# been committed by the node.
kill_node() {
  local n=$1 pm children d key value
  pm=$(postmaster_of "$n")
  children=""
  for d in /proc/[0-9]*; do
    while read -r key value; do
      if [ "$key" = PPid: ]; then
        [ "$value" = "$pm" ] && children+=" ${d#/proc/}"
        break
      fi
    done 2>/dev/null <"$d/status" || true
  done
  # shellcheck disable=SC2086
  kill -KILL "$(pid_of "patroni$n")" "$pm" $children
  killed_at=$(ms)
  printf '%s\tdb\t%s\n' "$(now)" "failover $2: pg$n (primary) killed" >>"$events"
}
primary=1
for f in $(seq 1 "$failovers"); do
  standby=$((3 - primary))
  wait_for 60 is_sync_standby "$standby" || { log "pg$standby is not a synchronous standby"; exit 1; }
  kill_node "$primary" "$f"
  wait_for 60 is_primary "$standby" || { log "pg$standby was not promoted"; exit 1; }
  wait_for 60 all_wrote_since "$killed_at" || { log "writes did not resume after failover $f"; exit 1; }
  log "failover $f: pg$primary killed, pg$standby promoted, every clerk wrote again"
  # The old primary comes back as a standby of the new one (rewound by Patroni).
  start_node "$primary"
  wait_for 120 is_sync_standby "$primary" || { log "pg$primary did not rejoin as a synchronous standby"; exit 1; }
  log "pg$primary rejoined as the synchronous standby"
  primary=$standby
  steady_writes
done

# ---- application servers killed and started again, one at a time --------------------------
for round in $(seq 1 "$server_rounds"); do
  for s in 1 2; do
    kill -KILL "$(pid_of "server$s")"
    killed_at=$(ms)
    printf '%s\tapp\t%s\n' "$(now)" "s$s killed (round $round)" >>"$events"
    wait_for 30 all_wrote_since "$killed_at" || { log "writes did not go on through the other server"; exit 1; }
    sleep 1
    start_server "$s"
    wait_for 30 server_up "$s" || { log "server $s did not start again"; exit 1; }
    sleep 2.5
    log "s$s killed and started again (round $round)"
    steady_writes
  done
done

# ---- the accounting -----------------------------------------------------------------------
touch "$state/stop"
for c in $(seq 1 "$clerks"); do
  wait "$(pid_of "clerk$c")" || { log "clerk $c failed (exit status $?)"; exit 1; }
done
"$clerk_bin" check --db "$multi_host_url" --events "$events" "$state"/clerk*.tsv
