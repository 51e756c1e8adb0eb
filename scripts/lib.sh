# Shared by scripts/test and scripts/run: PostgreSQL clusters run as an
# unprivileged user, since the server refuses to run as root.

pm_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
pg_bindir=$(pg_config --bindir)

# Runs a command as the cluster's owner: the postgres user when we are root.
as_pg_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

# pg_init DATADIR: a new cluster with trust authentication on loopback.
pg_init() {
  local datadir=$1
  mkdir -p "$datadir"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$datadir"
  chmod 700 "$datadir"
  as_pg_owner "$pg_bindir/initdb" -D "$datadir" -U postgres --auth=trust -E UTF8 \
    --locale=C.UTF-8 >/dev/null
}

# pg_start DATADIR PORT SOCKETDIR LOGFILE [extra postgres options]
pg_start() {
  local datadir=$1 port=$2 sockdir=$3 logfile=$4
  shift 4
  as_pg_owner "$pg_bindir/pg_ctl" -D "$datadir" -l "$logfile" -w -t 60 \
    -o "-p $port -k $sockdir -c listen_addresses=127.0.0.1 $*" start >/dev/null
}

pg_stop() {
  as_pg_owner "$pg_bindir/pg_ctl" -D "$1" -m fast -w stop >/dev/null 2>&1 || true
}

# The account slapd runs as when started by root: it must reach its folder.
slapd_owner() {
  if id -u openldap >/dev/null 2>&1; then echo openldap; else echo postgres; fi
}

# slapd_start DIR PORT LOGFILE: a throwaway directory on 127.0.0.1:PORT,
# loaded from tests/support/ldap (copied into DIR, since the checkout may be
# out of reach of the unprivileged account), mdb database in DIR/data, log
# level stats written to LOGFILE. Waits until it answers.
slapd_start() {
  local dir=$1 port=$2 logfile=$3 owner i
  mkdir -p "$dir/data"
  sed "s|@DIR@|$dir|g" "$pm_root/tests/support/ldap/slapd.conf.in" >"$dir/slapd.conf"
  cp "$pm_root/tests/support/ldap/directory.ldif" "$dir/directory.ldif"
  /usr/sbin/slapadd -q -f "$dir/slapd.conf" -l "$dir/directory.ldif" >"$logfile" 2>&1 || return 1
  local run_as=()
  if [ "$(id -u)" -eq 0 ]; then
    owner=$(slapd_owner)
    chown -R "$owner:" "$dir"
    run_as=(-u "$owner" -g "$(id -gn "$owner")")
  fi
  # -d keeps slapd in the foreground with its log on standard error.
  /usr/sbin/slapd -f "$dir/slapd.conf" -h "ldap://127.0.0.1:$port/" "${run_as[@]}" -d stats \
    >>"$logfile" 2>&1 </dev/null &
  echo $! >"$dir/slapd.run"
  for i in $(seq 100); do
    if ldapsearch -x -H "ldap://127.0.0.1:$port/" -b "" -s base -LLL namingContexts >/dev/null 2>&1; then
      return 0
    fi
    kill -0 "$(cat "$dir/slapd.run")" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

slapd_stop() {
  local dir=$1 pid
  [ -f "$dir/slapd.run" ] || return 0
  pid=$(cat "$dir/slapd.run")
  kill "$pid" 2>/dev/null && while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
  rm -f "$dir/slapd.run"
}
