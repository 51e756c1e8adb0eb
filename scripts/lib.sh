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
