#!/usr/bin/env bash
# A throw-away PostgreSQL server for tests and benchmarks: a cluster of its
# own in DIR, listening on a Unix socket in DIR and on 127.0.0.1 at a free
# port, never on the packaged cluster's port or socket.
#
#   pg-test-server.sh start DIR [--no-fsync]   make DIR, initdb, start; prints the URI
#   pg-test-server.sh halt DIR                 stop the server, keep the cluster
#   pg-test-server.sh resume DIR               start it again on the same port
#   pg-test-server.sh stop DIR                 stop the server and remove DIR
#
# After start, DIR/port holds the port and DIR/uri the superuser's URI
# (user postgres over the socket, trusted). Connections over 127.0.0.1 need
# a password (scram-sha-256), so a role made with one really uses it. Run
# as root, the server runs as the postgres user, which owns DIR. start
# removes a cluster an earlier run left in DIR and cleans up after itself
# when it fails; stop removes only a DIR that start made.
set -euo pipefail

MARK=.qv-pg-test-server
usage() { echo "usage: $0 start|halt|resume|stop DIR [--no-fsync]" >&2; exit 2; }
[ $# -ge 2 ] || usage
cmd=$1
dir=$2
nofsync=0
[ "${3:-}" = "--no-fsync" ] && nofsync=1
case "$dir" in /*) ;; *) dir="$PWD/$dir" ;; esac

bindir=""
for candidate in /usr/lib/postgresql/*/bin; do
    [ -x "$candidate/initdb" ] && bindir=$candidate
done
if [ -z "$bindir" ] && command -v pg_config >/dev/null; then
    bindir=$(pg_config --bindir)
fi
[ -n "$bindir" ] && [ -x "$bindir/pg_ctl" ] || { echo "$0: no PostgreSQL server found (install postgresql)" >&2; exit 1; }

# initdb and the server refuse to run as root.
as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

# The libpq settings of the caller must not steer the cluster's tools.
unset PGHOST PGPORT PGUSER PGDATABASE PGSERVICE PGOPTIONS PGPASSWORD PGPASSFILE PGDATA

pg_ctl_stop() {
    [ -f "$dir/data/postmaster.pid" ] || return 0
    as_owner "$bindir/pg_ctl" stop -D "$dir/data" -m fast -w -t 30 >/dev/null 2>&1 ||
        as_owner "$bindir/pg_ctl" stop -D "$dir/data" -m immediate -w -t 30 >/dev/null 2>&1 || true
}

remove_dir() {
    if [ -e "$dir" ] && [ ! -e "$dir/$MARK" ]; then
        echo "$0: $dir was not made by this script; not removed" >&2
        return 1
    fi
    pg_ctl_stop
    rm -rf "$dir"
}

port_busy() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

start_server() {
    as_owner "$bindir/pg_ctl" start -D "$dir/data" -l "$dir/server.log" -w -t 30 \
        -o "-p $1 -k $dir -c listen_addresses=127.0.0.1" >/dev/null
}

case "$cmd" in
start)
    [ -e "$dir" ] && remove_dir
    mkdir -p "$dir"
    touch "$dir/$MARK"
    trap 'remove_dir' ERR
    if [ "$(id -u)" -eq 0 ]; then
        chown -R postgres: "$dir"
        chmod 0755 "$dir"
    fi
    if ! as_owner "$bindir/initdb" -D "$dir/data" -U postgres -E UTF8 --locale=C.UTF-8 --no-sync \
        --auth-local=trust --auth-host=scram-sha-256 >"$dir/initdb.log" 2>&1; then
        echo "$0: initdb failed (the postgres user must reach $dir):" >&2
        cat "$dir/initdb.log" >&2
        false
    fi
    {
        echo "unix_socket_directories = '$dir'"
        echo "listen_addresses = '127.0.0.1'"
        echo "max_connections = 200"
        echo "shared_buffers = 128MB"
        echo "log_min_messages = warning"
        if [ $nofsync -eq 1 ]; then
            echo "fsync = off"
            echo "synchronous_commit = off"
            echo "full_page_writes = off"
        fi
    } >>"$dir/data/postgresql.conf"
    started=0
    for _ in 1 2 3 4 5 6 7 8; do
        port=$((20000 + RANDOM % 30000))
        port_busy "$port" && continue
        if start_server "$port"; then
            started=1
            break
        fi
    done
    [ $started -eq 1 ] || { echo "$0: the server did not start; see $dir/server.log" >&2; cat "$dir/server.log" >&2 || true; false; }
    echo "$port" >"$dir/port"
    echo "postgresql://postgres@/postgres?host=$dir&port=$port" >"$dir/uri"
    trap - ERR
    cat "$dir/uri"
    ;;
halt)
    [ -e "$dir/$MARK" ] || { echo "$0: no test server in $dir" >&2; exit 1; }
    as_owner "$bindir/pg_ctl" stop -D "$dir/data" -m fast -w -t 30 >/dev/null
    ;;
resume)
    [ -e "$dir/$MARK" ] || { echo "$0: no test server in $dir" >&2; exit 1; }
    start_server "$(cat "$dir/port")"
    ;;
stop)
    [ -e "$dir" ] || exit 0
    remove_dir
    ;;
*)
    usage
    ;;
esac
