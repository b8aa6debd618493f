#!/usr/bin/env bash
# Smoke test of the Debian packages, for CI machines (it installs into /usr and purges again):
# builds the two .deb files and checks them with lintian (no error, no warning), installs
# them with apt, checks the server's installed size, its manual page and its debugging
# symbols, starts the server service (through systemd when it runs, else the unit's own
# commands as the unit's user), logs in and reads over the socket, opens the installed
# desktop program against it (a screen, and the TSR013 report from the server's shipped
# definition with the desk's database holding the two registers alone; on PostgreSQL too,
# with the clerks' role, when the test cluster is up), then purges both packages and checks that nothing is left but the system user: no
# process, database or configuration.
#
#   bash scripts/package-smoke.sh        (as root, or with sudo)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PS_BUILD_DIR:-build}
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
apt_get() { $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y -qq "$@" </dev/null; }
say() { echo "package-smoke: $*"; }
fail() { echo "package-smoke: FALHOU: $*" >&2; exit 1; }
. scripts/ports.sh
# Waits (a minute at most) until something answers on loopback port $1; false sooner when
# the process $2, if given, has ended.
answers() {
  for _ in $(seq 600); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    if [ -n "${2:-}" ] && ! $SUDO kill -0 "$2" 2>/dev/null; then return 1; fi
    sleep 0.1
  done
  return 1
}

if dpkg-query -W -f='${Status}' prevsaida-server 2>/dev/null | grep -q "ok installed"; then
  fail "prevsaida-server já está instalado nesta máquina; este teste não mexe numa instalação existente."
fi

cmake -S . -B "$build" -G Ninja ${PS_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --target package >/dev/null
server_deb=$(ls "$PWD/$build"/prevsaida-server_*.deb)
host_deb=$(ls "$PWD/$build"/prevsaida-host_*.deb)
server_dbgsym=$(ls "$PWD/$build"/prevsaida-server-dbgsym_*.ddeb)

unit=/usr/lib/systemd/system/prevsaida-server.service
conf=/etc/prevsaida/prevsaida-server.conf
work=$(mktemp -d)
server_pid=""
pg_server=""
cleanup() {
  set +e
  for pid in $server_pid $pg_server; do
    $SUDO kill "$pid" 2>/dev/null
    for _ in $(seq 100); do $SUDO kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done
  apt_get purge prevsaida-server prevsaida-host >/dev/null 2>&1
  port_release "$work"
  $SUDO rm -rf "$work"
}
trap cleanup EXIT

# lintian warns against running as root: as root it runs as nobody, on copies nobody reads.
lint=$(mktemp -d)
chmod 755 "$lint"
cp "$server_deb" "$host_deb" "$lint/"
chmod 644 "$lint"/*.deb
as_lint=()
if [ "$(id -u)" -eq 0 ]; then as_lint=(setpriv --reuid=nobody --regid=nogroup --clear-groups); fi
# Run from the copies' folder: the checkout may be one nobody cannot enter.
if ! "${as_lint[@]}" env -C "$lint" HOME="$lint" lintian --fail-on error,warning "$lint"/*.deb >"$work/lintian.log" 2>&1; then
  cat "$work/lintian.log"
  rm -rf "$lint"
  fail "lintian achou erros ou avisos nos pacotes"
fi
rm -rf "$lint"
[ ! -s "$work/lintian.log" ] || { cat "$work/lintian.log"; fail "lintian escreveu algo além de marcas aceitas"; }
say "lintian: nenhum erro, nenhum aviso"

say "instalando $(basename "$server_deb") e $(basename "$host_deb")"
apt_get install "$server_deb" "$host_deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install"; }
getent passwd prevsaida >/dev/null || fail "o usuário de sistema prevsaida não foi criado"
[ "$(stat -c %U "/var/lib/prevsaida")" = prevsaida ] || fail "/var/lib/prevsaida não pertence a prevsaida"
size=$(dpkg-query -W -f='${Installed-Size}' prevsaida-server)
[ "$size" -lt 10240 ] || fail "prevsaida-server instalado ocupa $size KiB (limite: 10 MiB)"
say "prevsaida-server instalado: $size KiB; prevsaida-host: $(dpkg-query -W -f='${Installed-Size}' prevsaida-host) KiB"
# Docker's Debian images may tell dpkg to leave manual pages out: then the page is read
# from the package itself.
if [ -e /usr/share/man/man1/prevsaida-server.1.gz ]; then
  man -P cat prevsaida-server >"$work/man.txt" 2>"$work/man.err" || { cat "$work/man.err"; fail "man prevsaida-server"; }
else
  say "dpkg deixou de fora /usr/share/man: lendo a página do próprio pacote"
  dpkg-deb --fsys-tarfile "$server_deb" | tar -xO ./usr/share/man/man1/prevsaida-server.1.gz >"$work/page.1.gz"
  man -P cat -l "$work/page.1.gz" >"$work/man.txt" 2>"$work/man.err" || { cat "$work/man.err"; fail "man -l prevsaida-server.1.gz"; }
fi
grep -q -- "--listen" "$work/man.txt" || fail "a página de manual de prevsaida-server não descreve --listen"
# The installed program is stripped and its debugging information is in the -dbgsym package.
build_id=$(LC_ALL=C readelf -n /usr/bin/prevsaida-server | sed -n 's/.*Build ID: *\([0-9a-f]*\).*/\1/p')
file /usr/bin/prevsaida-server | grep -q ", stripped" || fail "/usr/bin/prevsaida-server não foi reduzido (strip)"
dpkg-deb -c "$server_dbgsym" >"$work/dbgsym.txt"
grep -q "usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug" "$work/dbgsym.txt" ||
  fail "$(basename "$server_dbgsym") não tem a depuração de /usr/bin/prevsaida-server ($build_id)"
say "manual, tamanho e símbolos de depuração: ok"
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify "$unit" || fail "systemd-analyze verify $unit"
fi

# The service listens where its configuration says: a free loopback port for this run.
port=$(port_claim "$work" 18213)
$SUDO sed -i "s/^listen = .*/listen = 127.0.0.1:$port/" "$conf"

user=$(sed -n 's/^User=//p' "$unit")
[ "$user" = prevsaida ] || fail "a unidade não roda como prevsaida (User=$user)"
envs=()
while read -r e; do envs+=("$e"); done < <(sed -n 's/^Environment=//p' "$unit")
# setpriv and env run the command in their own process, so a background pid is the server's.
# From /, as systemd starts a service: the checkout may be a folder the user cannot enter.
as_user=($SUDO setpriv --reuid="$user" --regid="$user" --init-groups env -C / "${envs[@]}")
as_service() { "${as_user[@]}" "$@"; }
if [ -d /run/systemd/system ]; then
  say "systemd presente: systemctl restart prevsaida-server"
  $SUDO systemctl restart prevsaida-server.service
else
  say "sem systemd: executando ExecStartPre e ExecStart da unidade como $user"
  read -r -a pre < <(sed -n 's/^ExecStartPre=//p' "$unit")
  read -r -a start < <(sed -n 's/^ExecStart=//p' "$unit")
  as_service "${pre[@]}" || fail "ExecStartPre"
  "${as_user[@]}" "${start[@]}" >"$work/server.out" 2>"$work/server.err" &
  server_pid=$!
fi
answers "$port" "$server_pid" || { cat "$work/server.err" 2>/dev/null; fail "o serviço não atendeu na porta $port"; }

password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
printf %s "$password" | as_service /usr/bin/prevsaida-server --config "$conf" demo --password-stdin >/dev/null ||
  fail "demo"

rpc() {
  curl -sS --max-time 20 -H 'Content-Type: application/json' ${2:+-H "Authorization: Bearer $2"} \
    --data-binary "$1" "http://127.0.0.1:$port/rpc"
}
login=$(rpc "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"TSR01300.rdmPrevSaida.Login\",\"params\":[\"demo\",\"$password\"]}")
token=$(printf %s "$login" | sed -n 's/.*"token" *: *"\([^"]*\)".*/\1/p')
[ -n "$token" ] || fail "login recusado: $login"
today=$(( $(date -u +%s) / 86400 + 25569 ))  # OLE Automation day of today
read=$(rpc "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"TSR01300.rdmPrevSaida.GetDataData\",\"params\":[\"01\",$((today - 62)),$((today + 31))]}" "$token")
printf %s "$read" | grep -q '"rows" *: *\[ *\[' || fail "leitura sem linhas: $read"
say "login e leitura pela porta $port: ok"

# The installed desktop program finds its module and libraries by itself.
$SUDO chown "$user" "$work"
printf '%s\n' "$password" | as_service HOME="$work" QT_QPA_PLATFORM=offscreen /usr/bin/prevsaida-host \
  --database sqlite:/var/lib/prevsaida/prevsaida.db --port "$port" --operator demo \
  --password-stdin --open prevsaida --screenshot "$work/tela.png" >"$work/host.log" 2>&1 ||
  { cat "$work/host.log"; fail "prevsaida-host instalado"; }
[ -s "$work/tela.png" ] || fail "prevsaida-host não desenhou a janela"
say "prevsaida-host instalado abriu a tela: ok"
# ... and the server's shipped report definition: this month's TSR013 to a PDF, the desk's
# database a copy that holds the two registers alone (the rows come from the server).
from=$(date +01/%m/%Y)
to=$(date -d "$(date +%Y-%m-01) +1 month -1 day" +%d/%m/%Y)
registers="$work/cadastros.db"
$SUDO python3 - /var/lib/prevsaida/prevsaida.db "$registers" <<'PY' || fail "cópia dos cadastros"
import sqlite3, sys
sqlite3.connect(sys.argv[1]).execute("VACUUM INTO ?", (sys.argv[2],))
copy = sqlite3.connect(sys.argv[2])
copy.execute("PRAGMA foreign_keys = OFF")
for (name,) in copy.execute("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT IN "
                            "('EMPRESA', 'FORNECEDOR') AND name NOT LIKE 'sqlite_%'").fetchall():
    copy.execute('DROP TABLE "%s"' % name)
copy.commit()
PY
$SUDO chown "$user" "$registers"
report() {  # database, port, pdf
  printf '%s\n' "$password" | as_service HOME="$work" QT_QPA_PLATFORM=offscreen /usr/bin/prevsaida-host \
    --database "$1" --port "$2" --operator demo --password-stdin --report TSR013 \
    --from "$from" --to "$to" --pdf "$3" >"$work/report.log" 2>&1 ||
    { cat "$work/report.log"; fail "relatório TSR013 do prevsaida-host instalado ($1)"; }
  [ "$(head -c 4 "$3" 2>/dev/null)" = "%PDF" ] || fail "o relatório TSR013 não virou PDF ($1)"
}
report "sqlite:$registers" "$port" "$work/tsr013.pdf"
say "relatório TSR013 pela definição do servidor, com só os cadastros no posto: ok"

# On PostgreSQL, when the test cluster of scripts/pg-test-cluster.sh is up: the installed
# server on a schema of its own with the server's role, the desk with the clerks' role, which
# reads the two registers alone.
if [ -n "${PREVSAIDA_TEST_PG_URL:-}" ] && [ -n "${PREVSAIDA_TEST_PG_CLERK_URL:-}" ]; then
  schema="smoke_$$"
  pg_url="$PREVSAIDA_TEST_PG_URL?schema=$schema"
  pg_psql=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)/psql
  clerk_role=$(printf %s "$PREVSAIDA_TEST_PG_CLERK_URL" | sed -n 's|^postgres[a-z]*://\([^@:]*\).*|\1|p')
  pg_port=$(port_claim "$work" $((port + 1)))
  printf %s "$password" | as_service /usr/bin/prevsaida-server --database "$pg_url" demo \
    --password-stdin >/dev/null || fail "demo no PostgreSQL"
  "$pg_psql" -qAt -v ON_ERROR_STOP=1 "$PREVSAIDA_TEST_PG_URL" \
    -c "GRANT USAGE ON SCHEMA $schema TO $clerk_role" \
    -c "GRANT SELECT ON $schema.empresa, $schema.fornecedor TO $clerk_role" >/dev/null ||
    fail "GRANT ao papel dos postos"
  # Not through as_service: a function put in the background is a shell of its own.
  "${as_user[@]}" /usr/bin/prevsaida-server --database "$pg_url" serve \
    --listen "127.0.0.1:$pg_port" --quiet >"$work/pg-server.out" 2>&1 &
  pg_server=$!
  answers "$pg_port" "$pg_server" || { cat "$work/pg-server.out"; fail "o servidor no PostgreSQL não atendeu na porta $pg_port"; }
  report "$PREVSAIDA_TEST_PG_CLERK_URL?schema=$schema" "$pg_port" "$work/tsr013-pg.pdf"
  $SUDO kill "$pg_server" 2>/dev/null || true
  wait "$pg_server" 2>/dev/null || true
  pg_server=""
  "$pg_psql" -qAt "$PREVSAIDA_TEST_PG_URL" -c "SET client_min_messages TO WARNING" \
    -c "DROP SCHEMA $schema CASCADE" >/dev/null || true
  say "relatório TSR013 no PostgreSQL, o posto com o papel dos postos: ok"
fi

if [ -n "$server_pid" ]; then
  $SUDO kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
fi
apt_get purge prevsaida-server prevsaida-host >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "apt-get purge"; }
left=""
pgrep -f '^/usr/bin/prevsaida-(server|host)' >/dev/null && left+=" processo"
getent passwd prevsaida >/dev/null || fail "o purge removeu o usuário de sistema prevsaida"
for p in /var/lib/prevsaida /etc/prevsaida /usr/lib/*/prevsaida /usr/lib/*/prevsaida-server \
  /usr/bin/prevsaida-server /usr/bin/prevsaida-host "$unit" \
  /etc/systemd/system/multi-user.target.wants/prevsaida-server.service; do
  [ -e "$p" ] && left+=" $p"
done
[ -z "$left" ] || fail "restou depois do purge:$left"
say "purge limpo (o usuário de sistema prevsaida fica): ok"
