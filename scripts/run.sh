#!/usr/bin/env bash
# Runs the system: the application server on an embedded SQLite database with demo data,
# and the desktop host with the Previsão de Saída module, logged in as "demo".
#
#   scripts/run.sh [host options]      e.g. --open prevsaida, --screenshot tela.png,
#                                      --report TSR013 --from ... --to ... --pdf ARQ.pdf
#
# PREVSAIDA_DEMO_PASSWORD  password of "demo": set on the first run (asked on the terminal
#                          when unset) and then, when set, handed to the login.
# PREVSAIDA_DATA_DIR       database and reports (default $XDG_DATA_HOME/prevsaida)
# PREVSAIDA_PORT           server port on 127.0.0.1 (default 8213)
#
# The server writes to $PREVSAIDA_DATA_DIR/prevsaida-server.log, the host's Qt messages go to
# ~/.local/state/prevsaida/prevsaida-host.log, the build's to build/run-build.log.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${PS_BUILD_DIR:-build}
# The build's own lines only when it fails.
mkdir -p "$build"
[ -x "$build/bin/prevsaida-host" ] ||
  echo "run: compilando o sistema pela primeira vez (alguns minutos; registro em $build/run-build.log)"
if ! { cmake -S . -B "$build" -G Ninja ${PS_CMAKE_ARGS:-} &&
       cmake --build "$build" --target prevsaida-server prevsaida-host tsr01300; } >"$build/run-build.log" 2>&1; then
  cat "$build/run-build.log" >&2
  echo "run: a compilação falhou (acima; também em $build/run-build.log)." >&2
  exit 1
fi
server="$PWD/$build/bin/prevsaida-server"
host="$PWD/$build/bin/prevsaida-host"
[[ "$build" = /* ]] && server="$build/bin/prevsaida-server" host="$build/bin/prevsaida-host"
# File names given to the host (--screenshot, --pdf) and PREVSAIDA_DATA_DIR are the caller's.
cd "$caller"

# --screenshot and --report draw offscreen and need no desktop session.
headless=0
for a in "$@"; do case "$a" in --screenshot | --report) headless=1 ;; esac; done
if [ $headless -eq 0 ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<'EOF'
run: não há tela gráfica (DISPLAY e WAYLAND_DISPLAY vazios). O sistema é uma aplicação de
área de trabalho e precisa de uma sessão gráfica. Para uma tentativa sem tela, desenhe a
janela num arquivo:
  PREVSAIDA_DEMO_PASSWORD=... scripts/run.sh --screenshot tela.png --open prevsaida
(ou defina QT_QPA_PLATFORM=offscreen; sem tela não há como digitar na janela.)
EOF
  exit 1
fi

data=${PREVSAIDA_DATA_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/prevsaida}
mkdir -p "$data/reports"
chmod 700 "$data"
db="$data/prevsaida.db"
url="sqlite:$db"
port=${PREVSAIDA_PORT:-8213}

if [ ! -f "$db" ]; then
  password=${PREVSAIDA_DEMO_PASSWORD:-}
  if [ -z "$password" ]; then
    if [ ! -t 0 ]; then
      echo "run: defina PREVSAIDA_DEMO_PASSWORD com a senha do operador demo." >&2
      exit 1
    fi
    while :; do
      read -r -s -p "Nova senha do operador demo: " password; echo
      read -r -s -p "Repita a senha: " again; echo
      [ -n "$password" ] && [ "$password" = "$again" ] && break
      echo "As senhas não conferem ou estão vazias; tente de novo."
    done
    unset again
  fi
  # A half-made database would be taken as set up on the next run: drop it on failure.
  if ! "$server" --database "$url" init ||
     ! printf %s "$password" | "$server" --database "$url" demo --password-stdin; then
    rm -f "$db" "$db-wal" "$db-shm"
    exit 1
  fi
  unset password
fi

# The server's lines go to its log beside the database; the clerk's terminal keeps the host's.
server_log="$data/prevsaida-server.log"
"$server" --database "$url" serve --listen "127.0.0.1:$port" --quiet >"$server_log" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  if ! kill -0 "$server_pid" 2>/dev/null; then
    cat "$server_log" >&2
    echo "run: o servidor de aplicação não iniciou (a porta $port está livre? use PREVSAIDA_PORT)." >&2
    exit 1
  fi
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done

args=(--database "$url" --server 127.0.0.1 --port "$port" --operator demo)
if [ -n "${PREVSAIDA_DEMO_PASSWORD:-}" ]; then
  printf '%s\n' "$PREVSAIDA_DEMO_PASSWORD" | "$host" "${args[@]}" --password-stdin "$@"
else
  "$host" "${args[@]}" "$@"
fi
