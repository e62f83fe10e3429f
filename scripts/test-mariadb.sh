#!/usr/bin/env bash
# A private MariaDB server for the tests.
#   test-mariadb.sh start DIR [durable] [--server-option ...]
#                               starts a server with its data in DIR (created),
#                               on 127.0.0.1, a free port and DIR/mysqld.sock,
#                               and writes DIR/env with the variables the tests read:
#                               TABULON_TEST_MYSQL_HOST, _PORT, _USER, _PASSWORD, _SOCKET.
#                               The tests' server does not flush its log at each commit
#                               and writes no doublewrite buffer; "durable" keeps the
#                               server's defaults for both, as a user's server runs.
#                               Its default character set is utf8mb4; options given
#                               after (each beginning "--") go to the server last, so
#                               they can set another (--character-set-server=latin1
#                               --collation-server=latin1_swedish_ci) or a sql_mode.
#   test-mariadb.sh stop DIR    stops it and removes DIR
set -euo pipefail

cmd=${1:?start or stop}
dir=${2:?folder}
durability=(--innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 --innodb-buffer-pool-size=256M)
shift 2
if [ "${1:-}" = durable ]; then
  durability=()
  shift
fi
server_options=()
for option in "$@"; do
  case "$option" in
  --*) server_options+=("$option") ;;
  *)
    echo "usage: $0 start DIR [durable] [--server-option ...]" >&2
    exit 2
    ;;
  esac
done

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Starts the server (the command given) in the background and waits until it
# says it is ready for connections, as it tells a service manager: a notice
# READY=1 on a socket of our own named by NOTIFY_SOCKET. The wait ends with
# that notice (status 0) or with the server's end (status 1), however long the
# start takes on a busy machine; only a server that neither starts nor ends
# within ten minutes is stopped and counted as failed.
start_server() {
  /usr/bin/python3 -c '
import os, select, socket, subprocess, sys
path, command = sys.argv[1], sys.argv[2:]
if os.path.exists(path):
    os.unlink(path)
notices = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
notices.bind(path)
server = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, env=dict(os.environ, NOTIFY_SOCKET=path))
ended = os.pidfd_open(server.pid)
ready = False
while not ready:
    readable = select.select([notices, ended], [], [], 600)[0]
    if notices in readable:
        ready = b"READY=1" in notices.recv(65536).split(b"\n")
    elif not readable or ended in readable:
        break
os.unlink(path)
if not ready and server.poll() is None:
    server.kill()
    server.wait()
sys.exit(0 if ready else 1)
' "$dir/notify.sock" "$@"
}

case "$cmd" in
start)
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
  user=tabulon_test
  mariadbd=$(command -v mariadbd || echo /usr/sbin/mariadbd)
  # The server's temporary files go to a folder of its own: names there are
  # made from the process id, which servers started at once on this machine
  # (in other process namespaces too) may share in /tmp.
  mkdir -p "$dir/tmp"
  if ! mariadb-install-db --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" \
    --user="$(id -un)" --auth-root-authentication-method=socket --skip-test-db \
    >"$dir/install.log" 2>&1; then
    echo "the test MariaDB server's data folder could not be made; its log:" >&2
    tail -n 30 "$dir/install.log" >&2 || true
    exit 1
  fi
  # Another server may take the free port before this one binds it: try again
  # on a new port when the server ends without saying it is ready.
  up=0
  for _ in 1 2 3; do
    port=$(free_port)
    if start_server "$mariadbd" --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" \
      --socket="$dir/mysqld.sock" \
      --port="$port" --bind-address=127.0.0.1 --skip-name-resolve --pid-file="$dir/mysqld.pid" \
      --user="$(id -un)" --log-error="$dir/error.log" \
      --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
      --skip-log-bin "${durability[@]}" --max-connections=500 "${server_options[@]}"; then
      up=1
      break
    fi
  done
  if [ "$up" != 1 ]; then
    echo "the test MariaDB server did not start; its log:" >&2
    tail -n 30 "$dir/error.log" >&2 || true
    exit 1
  fi
  mariadb --no-defaults --socket="$dir/mysqld.sock" -uroot <<SQL
CREATE USER '$user'@'localhost' IDENTIFIED BY '$password';
CREATE USER '$user'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO '$user'@'localhost' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO '$user'@'127.0.0.1' WITH GRANT OPTION;
SQL
  umask 077
  cat >"$dir/env" <<ENV
export TABULON_TEST_MYSQL_HOST=127.0.0.1
export TABULON_TEST_MYSQL_PORT=$port
export TABULON_TEST_MYSQL_USER=$user
export TABULON_TEST_MYSQL_PASSWORD=$password
export TABULON_TEST_MYSQL_SOCKET=$dir/mysqld.sock
ENV
  echo "MariaDB test server on 127.0.0.1:$port ($dir)"
  ;;
stop)
  if [ -f "$dir/mysqld.pid" ]; then
    pid=$(cat "$dir/mysqld.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 60); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.5
    done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -rf "$dir"
  ;;
*)
  echo "usage: $0 start DIR [durable] [--server-option ...] | stop DIR" >&2
  exit 2
  ;;
esac
