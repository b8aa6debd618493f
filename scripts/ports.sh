# Loopback ports for the throw-away services of these scripts (sourced, not run). A port is
# held by a folder, its holder, from the moment it is handed out until the holder releases it
# or is removed: a service stopped for a while (a cluster halted by its test, a node killed
# on purpose) finds its port free again when it comes back, since no other run of these
# scripts takes it meanwhile, whatever runs at the same time on the machine.
#   port=$(port_claim HOLDER FIRST)   a port from FIRST up that answers nobody and that no
#                                     other holder holds, now held by HOLDER
#   port_release HOLDER               gives back every port HOLDER holds
# Ports below the kernel's range of ephemeral ports (32768-60999 by default) are best: a
# port there that answers nobody may still be the local end of another program's connection.
ports_dir=/tmp/prevsaida-ports

port_claim() {
  local holder=$1 port=$2 lock f
  mkdir -p "$ports_dir"
  chmod 1777 "$ports_dir" 2>/dev/null || true
  exec {lock}<"$ports_dir"
  flock "$lock"
  while :; do
    f=$ports_dir/$port
    # A holder's folder that is gone (removed without a release) holds nothing.
    if [ -L "$f" ] && [ ! -e "$f" ]; then rm -f "$f" 2>/dev/null || true; fi
    if [ ! -L "$f" ] && ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null &&
      ln -s "$holder" "$f" 2>/dev/null; then
      break
    fi
    port=$((port + 1))
  done
  exec {lock}<&-
  echo "$port"
}

port_release() {
  local holder=$1 f
  for f in "$ports_dir"/*; do
    if [ -L "$f" ] && [ "$(readlink "$f")" = "$holder" ]; then rm -f "$f"; fi
  done
}
