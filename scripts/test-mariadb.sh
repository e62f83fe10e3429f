#!/usr/bin/env bash
# A private MariaDB server for the tests.
#   test-mariadb.sh start DIR [durable]
#                               starts a server with its data in DIR (created),
#                               on 127.0.0.1, a free port and DIR/mysqld.sock,
#                               and writes DIR/env with the variables the tests read:
#                               TABULON_TEST_MYSQL_HOST, _PORT, _USER, _PASSWORD, _SOCKET.
#                               The tests' server does not flush its log at each commit
#                               and writes no doublewrite buffer; "durable" keeps the
#                               server's defaults for both, as a user's server runs.
#   test-mariadb.sh stop DIR    stops it and removes DIR
set -euo pipefail

cmd=${1:?start or stop}
dir=${2:?folder}
durability=(--innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 --innodb-buffer-pool-size=256M)
case "${3:-}" in
'') ;;
durable) durability=() ;;
*)
  echo "usage: $0 start DIR [durable]" >&2
  exit 2
  ;;
esac

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

case "$cmd" in
start)
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
  user=tabulon_test
  mariadbd=$(command -v mariadbd || echo /usr/sbin/mariadbd)
  mariadb-install-db --no-defaults --datadir="$dir/data" --user="$(id -un)" \
    --auth-root-authentication-method=socket --skip-test-db >"$dir/install.log" 2>&1
  # Another server may take the free port before this one binds it: try again
  # on a new port when the server ends without answering.
  up=0
  for _ in 1 2 3; do
    port=$(free_port)
    "$mariadbd" --no-defaults --datadir="$dir/data" --socket="$dir/mysqld.sock" \
      --port="$port" --bind-address=127.0.0.1 --skip-name-resolve --pid-file="$dir/mysqld.pid" \
      --user="$(id -un)" --log-error="$dir/error.log" \
      --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
      --skip-log-bin "${durability[@]}" --max-connections=500 >/dev/null 2>&1 &
    server=$!
    for _ in $(seq 1 120); do
      if mariadb-admin --no-defaults --socket="$dir/mysqld.sock" -uroot ping >/dev/null 2>&1; then
        up=1
        break
      fi
      kill -0 "$server" 2>/dev/null || break
      sleep 0.5
    done
    [ "$up" = 1 ] && break
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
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
  echo "usage: $0 start DIR [durable] | stop DIR" >&2
  exit 2
  ;;
esac
