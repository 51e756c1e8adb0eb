#!/usr/bin/env bash
# The request road under load: wrk against `plovo-manager server` on a
# route checked by HasRight (GET /api/sites as the user admin), beside the
# same statements sent by pgbench (-M extended), on a database loaded with
# `db dump`, each with 64 connections; pgbench and wrk alternate.
#
#   bench/web_road.sh PROGRAM [SECONDS]
#
# PM_TEST_PGHOST, PM_TEST_PGPORT and PM_TEST_PGUSER name the cluster (its
# max_connections left at PostgreSQL's default, 100).
set -euo pipefail
program=$1
seconds=${2:-30}
host=$PM_TEST_PGHOST port=$PM_TEST_PGPORT user=$PM_TEST_PGUSER
db=web_road_bench
psql=(psql -X -q -h "$host" -p "$port" -U "$user")
work=$(mktemp -d /tmp/pm-web-bench.XXXXXX)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill -TERM "$server_pid" 2>/dev/null && wait "$server_pid" || true
  rm -rf "$work"
}
trap cleanup EXIT

"${psql[@]}" -c "DROP DATABASE IF EXISTS $db WITH (FORCE)" -c "CREATE DATABASE $db" postgres
"$program" db dump --initial-password bench |
  "${psql[@]}" -v ON_ERROR_STOP=1 --single-transaction -c 'SET client_min_messages = warning' -f - "$db" >/dev/null
# 64 sessions of admin, so that the clients do not all update one row.
"${psql[@]}" -c "INSERT INTO sessions (session_id, expiration_date, user_id)
  SELECT lpad(n::text, 20, '0'), now() + interval '1 day', 1 FROM generate_series(1, 64) n" "$db"
{
  echo 'cookies = {}'
  for n in $(seq 64); do
    printf 'cookies[%d] = "pmid=%s"\n' "$n" \
      "$(printf 'session_id=%020d&user_id=1' "$n" | od -An -tx1 | tr -d ' \n')"
  done
  echo 'request = function()'
  echo '  wrk.headers["Cookie"] = cookies[math.random(64)]'
  echo '  return wrk.format(nil)'
  echo 'end'
} >"$work/cookies.lua"

web_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/pm.ini" <<INI
[log]
LogTo = stdout
LogLevel = INFO
[server]
Address = 127.0.0.1
Port = $web_port
[db]
Host = $host
Port = $port
User = $user
Name = $db
INI
# The server runs only beside wrk: its idle pooled connections would take
# pgbench's places under max_connections.
start_server() {
  "$program" server -c "$work/pm.ini" >>"$work/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$web_port/api/sites" && break
    sleep 0.1
  done
}
stop_server() {
  kill -TERM "$server_pid"
  wait "$server_pid" || true
  server_pid=
}

# What the road sends for that request, in order.
cat >"$work/road.sql" <<SQL
\\set n random(1, 64)
SELECT * FROM sessions WHERE user_id=1 AND session_id=lpad(:n::text, 20, '0');
select "id","login","source","password","firstname","lastname","language" from "users" where "id"=1;
SELECT DISTINCT group_id FROM user_groups WHERE user_id=1 ORDER BY group_id;
SELECT DISTINCT right_id FROM owner_rights WHERE (owner_type='user' AND owner_id=1) OR (owner_type='group' AND owner_id = ANY('{1}'::bigint[])) ORDER BY right_id;
SELECT right_id FROM owner_rights WHERE owner_type='user' AND owner_id=1 ORDER BY right_id;
BEGIN;
SELECT * FROM rights WHERE action='view' AND target='site';
ROLLBACK;
BEGIN;
update "sessions" set "expiration_date"=now() + interval '30 minutes', "user_id"=1 where "session_id"=lpad(:n::text, 20, '0');
COMMIT;
SQL

run_pgbench() {
  echo "== pgbench, the road's statements, 64 clients, ${seconds}s"
  (cd "$work" && pgbench -n -M extended -h "$host" -p "$port" -U "$user" -c 64 -j 8 -T "$seconds" -l \
    --log-prefix=pgb -f road.sql "$db" 2>&1 | grep -E "^tps|latency average|failed")
  cat "$work"/pgb.* | awk '{print $3}' | sort -n |
    awk '{a[NR]=$1} END {printf "   p50 %.2f ms, p99 %.2f ms over %d transactions\n", a[int(NR*0.5)]/1000, a[int(NR*0.99)]/1000, NR}'
  rm -f "$work"/pgb.*
}
run_wrk() {
  echo "== wrk, GET /api/sites as admin, 64 connections, ${seconds}s"
  start_server
  wrk -t 8 -c 64 -d "${seconds}s" --latency -s "$work/cookies.lua" "http://127.0.0.1:$web_port/api/sites" |
    grep -E "Requests/sec|Non-2xx|Socket errors|50%|99%|requests in"
  stop_server
}
run_pgbench
run_wrk
run_wrk
run_pgbench
grep -c ERROR "$work/server.log" | sed 's/^/server log ERROR lines: /'
