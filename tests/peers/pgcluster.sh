#!/usr/bin/env bash
# A throw-away PostgreSQL 15 cluster for the external-database tests and
# benchmark: 127.0.0.1 only, a free port above 32767, one password role and
# the database "monitoring" with the sender's two tables.
#
#   pgcluster.sh start <infofile>   starts it; writes PGHOST, PGPORT, PGUSER,
#                                   PGPASSWORD, PGDATABASE and PGCLUSTER_DIR
#                                   as shell assignments to <infofile>
#   pgcluster.sh stop <infofile>    stops it and removes its files
#   pgcluster.sh schema <infofile>  drops and creates the two tables again
#   pgcluster.sh pause <infofile>   stops the server, keeping its data
#   pgcluster.sh resume <infofile>  starts it again on the same port
#
# As root, the server runs as "nobody" from a temporary directory it owns:
# PostgreSQL refuses to run as root. Exit code 77 when PostgreSQL 15 is not
# installed, so CTest can mark the dependent tests as skipped.
set -euo pipefail

action=${1:?start, stop or schema}
info=${2:?info file}
bindir=/usr/lib/postgresql/15/bin

as_server_user() {
    if [[ $(id -u) == 0 ]]; then
        runuser -u nobody -- "$@"
    else
        "$@"
    fi
}

schema() {
    # shellcheck disable=SC1090
    source "$info"
    export PGHOST PGPORT PGUSER PGPASSWORD PGDATABASE
    # "written" is filled by the server, for the benchmark's lag; the
    # program writes only the other columns.
    psql -X -q -v ON_ERROR_STOP=1 <<'SQL'
SET client_min_messages = warning;
DROP TABLE IF EXISTS sensorsinfo, sensorsdata;
CREATE TABLE sensorsinfo (session timestamp, id integer, name text, serialnum text);
CREATE TABLE sensorsdata (meastime timestamp(3), idsensor integer,
    wavelength double precision, power double precision, engvalue double precision,
    written timestamp(3) DEFAULT clock_timestamp());
SQL
}

free_port() {
    /usr/bin/python3 - <<'PY'
import random, socket
for _ in range(200):
    port = random.randint(32768, 60999)
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            continue
        print(port)
        break
PY
}

start_server() {
    as_server_user "$bindir/pg_ctl" -D "$1/data" -l "$1/server.log" -w \
        -o "-c listen_addresses=127.0.0.1 -p $2 -c unix_socket_directories= -c fsync=off" \
        start > /dev/null
}

pause() {
    # shellcheck disable=SC1090
    source "$info"
    as_server_user "$bindir/pg_ctl" -D "$PGCLUSTER_DIR/data" -m fast -w stop > /dev/null
}

resume() {
    # shellcheck disable=SC1090
    source "$info"
    start_server "$PGCLUSTER_DIR" "$PGPORT"
}

start() {
    [[ -x $bindir/initdb ]] || { echo "PostgreSQL 15 is not installed" >&2; exit 77; }
    # A cluster this file still names (a start repeated, e.g. by ctest --repeat)
    # ends first: once the file names another, nothing would stop it.
    stop
    local dir port password
    dir=$(mktemp -d /tmp/varnex-pg.XXXXXX)
    chmod 755 "$dir"
    password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
    printf '%s\n' "$password" > "$dir/pwfile"
    if [[ $(id -u) == 0 ]]; then
        chown -R nobody:nogroup "$dir"
    fi
    as_server_user "$bindir/initdb" -D "$dir/data" -U varnex --pwfile="$dir/pwfile" \
        --auth-local=scram-sha-256 --auth-host=scram-sha-256 -E UTF8 --no-sync \
        > "$dir/initdb.log"
    rm -f "$dir/pwfile"
    for attempt in 1 2 3 4 5; do
        port=$(free_port)
        if start_server "$dir" "$port"; then
            break
        fi
        if [[ $attempt == 5 ]]; then
            cat "$dir/server.log" >&2
            exit 1
        fi
    done
    cat > "$info" <<INFO
PGHOST=127.0.0.1
PGPORT=$port
PGUSER=varnex
PGPASSWORD=$password
PGDATABASE=monitoring
PGCLUSTER_DIR=$dir
INFO
    chmod 600 "$info"
    PGDATABASE=postgres PGHOST=127.0.0.1 PGPORT=$port PGUSER=varnex PGPASSWORD=$password \
        psql -X -q -v ON_ERROR_STOP=1 -c "CREATE DATABASE monitoring"
    schema
    echo "PostgreSQL at 127.0.0.1:$port, data in $dir"
}

stop() {
    [[ -f $info ]] || return 0
    # shellcheck disable=SC1090
    source "$info"
    if [[ -d $PGCLUSTER_DIR/data ]]; then
        as_server_user "$bindir/pg_ctl" -D "$PGCLUSTER_DIR/data" -m immediate -w stop \
            > /dev/null || true
    fi
    if [[ $PGCLUSTER_DIR == /tmp/varnex-pg.* ]]; then
        rm -rf "$PGCLUSTER_DIR"
    fi
    rm -f "$info"
}

case $action in
    start) start ;;
    stop) stop ;;
    schema) schema ;;
    pause) pause ;;
    resume) resume ;;
    *) echo "unknown action: $action" >&2; exit 2 ;;
esac
