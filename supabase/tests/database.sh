#!/usr/bin/env bash
# A private PostgreSQL 15 for the deployable backend's tests, on loopback, run as the
# `postgres` system user (the server refuses root):
#   database.sh start STATE_DIR   initdb, start, bootstrap + migrations + seed; writes
#                                 STATE_DIR/env (PGHOST, PGPORT, PGDATABASE, DB_URL)
#   database.sh test STATE_DIR    runs every pgTAP file of supabase/tests/database/
#   database.sh stop STATE_DIR    stops the server it started (by its PID) and removes its data
# The data folder lives under /tmp and is removed at stop; nothing is written to the checkout.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
supabase=$(dirname "$here")
command=${1:?start, test or stop}
state=${2:?state folder}
bin=/usr/lib/postgresql/15/bin
as_postgres() { runuser -u postgres -- "$@"; }

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

psql_run() {
  # shellcheck disable=SC1091
  . "$state/env"
  as_postgres psql -X -q -v ON_ERROR_STOP=1 -h "$PGHOST" -p "$PGPORT" -d "$PGDATABASE" "$@"
}

case "$command" in
start)
  if [ -f "$state/env" ]; then "$0" stop "$state" || true; fi
  mkdir -p "$state"
  # Not under $TMPDIR: the test desktop keeps that in a folder only its owner may enter.
  work=$(mktemp -d /tmp/tindrel-pg.XXXXXX)
  chmod 755 "$work"
  mkdir -p "$work/data" "$work/socket"
  chown -R postgres: "$work"
  port=$(free_port)
  as_postgres "$bin/initdb" -D "$work/data" -A trust -U postgres --no-sync -E UTF8 --locale=C.UTF-8 \
    >"$work/initdb.log"
  cat >>"$work/data/postgresql.conf" <<EOF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$work/socket'
shared_preload_libraries = 'pg_cron'
cron.database_name = 'tindrel'
timezone = 'UTC'
wal_level = logical
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 60
EOF
  as_postgres "$bin/pg_ctl" -D "$work/data" -l "$work/server.log" -w -t 30 start >/dev/null
  cat >"$state/env" <<EOF
PGWORK=$work
PGHOST=$work/socket
PGPORT=$port
PGDATABASE=tindrel
DB_URL=postgres://postgres@127.0.0.1:$port/tindrel
EOF
  as_postgres psql -X -q -h "$work/socket" -p "$port" -d postgres -c 'create database tindrel'
  psql_run -f "$here/bootstrap.sql"
  for migration in "$supabase"/migrations/*.sql; do
    psql_run -f "$migration"
  done
  psql_run -f "$supabase/seed.sql"
  psql_run -c 'create extension if not exists pgtap' -c 'create extension if not exists dblink'
  echo "database.sh: PostgreSQL on 127.0.0.1:$port"
  ;;
test)
  status=0
  for file in "$here"/database/*.sql; do
    output=$(psql_run -t -A -f "$file" 2>&1) || status=1
    echo "# $(basename "$file")"
    echo "$output"
    if echo "$output" | grep -q -E '^not ok|Looks like|ERROR'; then status=1; fi
  done
  exit $status
  ;;
stop)
  [ -f "$state/env" ] || exit 0
  # shellcheck disable=SC1091
  . "$state/env"
  if [ -f "$PGWORK/data/postmaster.pid" ]; then
    pid=$(head -1 "$PGWORK/data/postmaster.pid")
    kill -INT "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -rf "$PGWORK" "$state/env"
  ;;
*)
  echo "database.sh: unknown command $command" >&2
  exit 2
  ;;
esac
