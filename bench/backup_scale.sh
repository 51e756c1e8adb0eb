#!/usr/bin/env bash
# Times backup import, export and import --conflict overwrite of N copies of
# the seed template "default", each program on a database made by its own
# db dump, against a throwaway PostgreSQL cluster:
#   bench/backup_scale.sh LABEL=PROGRAM... -- N...
# One line per program, count and step: wall seconds, peak memory
# (/usr/bin/time) and the size of the file read or written.
set -uo pipefail
source "$(dirname "$0")/../scripts/lib.sh"

programs=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do programs+=("$1"); shift; done
shift
[ ${#programs[@]} -gt 0 ] && [ $# -gt 0 ] || { echo "usage: $0 LABEL=PROGRAM... -- N..." >&2; exit 2; }

tmp=$(mktemp -d /tmp/pm-backup-scale.XXXXXX)
chmod 755 "$tmp"
[ "$(id -u)" -eq 0 ] && chown postgres: "$tmp"
port=$(free_port)
trap 'pg_stop "$tmp/pg"; rm -rf "$tmp"' EXIT
pg_init "$tmp/pg" || exit 1
pg_start "$tmp/pg" "$port" "$tmp" "$tmp/pg.log" -c max_connections=50 || exit 1
export PGOPTIONS="-c client_min_messages=warning"
psql=("$pg_bindir/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U postgres)

# measure LABEL COMMAND...: "LABEL seconds peak-MB". Each run is capped
# (PM_SCALE_TIMEOUT seconds, default 600; PM_SCALE_MEMORY_KB of address
# space, default 8 GiB), so that an old build cannot take the machine.
measure() {
  local label=$1
  shift
  (ulimit -v "${PM_SCALE_MEMORY_KB:-8388608}"
   exec /usr/bin/time -f '%e %M' -o "$tmp/time" timeout "${PM_SCALE_TIMEOUT:-600}" "$@") >"$tmp/out" 2>"$tmp/err" || {
    printf '%-44s failed: %s\n' "$label" "$(tail -n 2 "$tmp/err" | tr '\n' ' ')"
    return 1
  }
  read -r secs kb <"$tmp/time"
  printf '%-44s %8.2f s %8.1f MB\n' "$label" "$secs" "$(echo "$kb / 1024" | bc -l)"
}

printf '%-44s %10s %11s\n' "program, templates, step" "time" "peak memory"
for n in "$@"; do
  for labelled in "${programs[@]}"; do
    name=${labelled%%=*}
    program=$(realpath "${labelled#*=}")
    db="scale_$n"
    "${psql[@]}" -d postgres -c "DROP DATABASE IF EXISTS $db" -c "CREATE DATABASE $db" || exit 1
    "$program" db dump --initial-password x >"$tmp/schema.sql" && "${psql[@]}" -d "$db" -f "$tmp/schema.sql" >/dev/null || exit 1
    conn=(--db-host 127.0.0.1 --db-port "$port" --db-user postgres --db-name "$db")
    "$program" backup export "${conn[@]}" -o "$tmp/seed.yml" >/dev/null || exit 1
    # N copies of the first template, each under its own name.
    python3 - "$tmp/seed.yml" "$n" >"$tmp/in.yml" <<'PY'
import sys
text = open(sys.argv[1], encoding="utf-8").read()
first = text[:text.index("\n- name: ", 1) + 1]
body = first[len("- name: default\n"):]
for i in range(int(sys.argv[2])):
    sys.stdout.write("- name: t%06d\n" % i + body)
PY
    "${psql[@]}" -d "$db" -c "DELETE FROM template_tasks; DELETE FROM template_rules; DELETE FROM templates" >/dev/null
    label="$name $n"
    size=$(du -m "$tmp/in.yml" | cut -f1)
    # When a program cannot import the file, the first one loads it.
    measure "$label import (${size} MB)" "$program" backup import "${conn[@]}" -i "$tmp/in.yml" ||
      "${programs[0]#*=}" backup import "${conn[@]}" -i "$tmp/in.yml" >/dev/null || exit 1
    measure "$label export" "$program" backup export "${conn[@]}" -o "$tmp/out.yml"
    measure "$label import --conflict overwrite" "$program" backup import "${conn[@]}" -i "$tmp/in.yml" --conflict overwrite
    "${psql[@]}" -d postgres -c "DROP DATABASE $db" >/dev/null
  done
done
