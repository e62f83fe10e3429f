#!/usr/bin/env bash
# A private MariaDB server for the tests.
#   test-mariadb.sh start DIR   starts a server with its data in DIR (created),
#                               on 127.0.0.1, a free port and DIR/mysqld.sock,
#                               and writes DIR/env with the variables the tests read:
#                               TABULON_TEST_MYSQL_HOST, _PORT, _USER, _PASSWORD, _SOCKET
#   test-mariadb.sh stop DIR    stops it and removes DIR
set -euo pipefail

cmd=${1:?start or stop}
dir=${2:?folder}

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

case "$cmd" in
start)
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  port=$(free_port)
  password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
  user=tabulon_test
  mariadb-install-db --no-defaults --datadir="$dir/data" --user="$(id -un)" \
    --auth-root-authentication-method=socket --skip-test-db >"$dir/install.log" 2>&1
  mariadbd --no-defaults --datadir="$dir/data" --socket="$dir/mysqld.sock" \
    --port="$port" --bind-address=127.0.0.1 --pid-file="$dir/mysqld.pid" \
    --user="$(id -un)" --log-error="$dir/error.log" \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --skip-log-bin --innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 \
    --innodb-buffer-pool-size=256M --max-connections=500 >/dev/null 2>&1 &
  for _ in $(seq 1 120); do
    if mariadb-admin --no-defaults --socket="$dir/mysqld.sock" -uroot ping >/dev/null 2>&1; then
      break
    fi
    sleep 0.5
  done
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
  fi
  rm -rf "$dir"
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
