#!/usr/bin/env bash
# "cmake --install BUILD --prefix DIR" as an administrator tries the system without
# packages: every file lands under DIR (the configuration in DIR/etc, none in /etc), the
# unit names the program and the configuration where they are, and the installed programs
# find their libraries, the module and (the server) the report definitions from their own
# folder.
#
#   install_prefix.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/opt
fail() { echo "install_prefix: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }
while read -r f; do
  case "$f" in "$prefix"/*) ;; *) fail "installed outside the prefix: $f" ;; esac
done <"$build/install_manifest.txt"
[ -s "$build/install_manifest.txt" ] || fail "nothing installed"

conf=$prefix/etc/prevsaida/prevsaida-server.conf
unit=$prefix/lib/systemd/system/prevsaida-server.service
[ -f "$conf" ] || fail "no $conf"
grep -qx "ExecStart=$prefix/bin/prevsaida-server --config $conf serve" "$unit" ||
  fail "the unit does not run the installed program with the installed configuration: $(grep ExecStart= "$unit")"
for page in prevsaida-server prevsaida-host; do
  [ -f "$prefix/share/man/man1/$page.1.gz" ] || fail "no manual page $page.1.gz"
done

# The server, from its folder, on a database of its own (the file's is /var/lib/prevsaida).
"$prefix/bin/prevsaida-server" --config "$conf" --database "sqlite:$work/s.db" init >"$work/init.log" 2>&1 ||
  { cat "$work/init.log"; fail "the installed prevsaida-server did not run"; }
grep -q "esquema na versão" "$work/init.log" || fail "init said: $(cat "$work/init.log")"

# The host loads the installed module before it draws the window; a missing module or
# library ends it with a message.
HOME=$work QT_QPA_PLATFORM=offscreen "$prefix/bin/prevsaida-host" --database "sqlite:$work/h.db" \
  --screenshot "$work/shot.png" >"$work/host.log" 2>&1 ||
  { cat "$work/host.log"; fail "the installed prevsaida-host did not start"; }
[ -s "$work/shot.png" ] || fail "the installed prevsaida-host drew nothing"
# The server finds the shipped report definitions from its folder.
"$prefix/bin/prevsaida-server" --database "sqlite:$work/s.db" report list >"$work/reports.log" 2>&1 ||
  { cat "$work/reports.log"; fail "report list"; }
grep -q "^TSR013 .*(padrão)" "$work/reports.log" || fail "the installed server holds no TSR013: $(cat "$work/reports.log")"
echo "install_prefix: ok ($prefix)"
