#!/usr/bin/env bash
# Installs what the program needs (unless TABULON_SKIP_DEPS=1), builds it,
# starts the machine's MariaDB server when no MySQL/MariaDB server answers on
# localhost, and starts the program on its start-up screen. Extra arguments go
# to the program (a task name runs that scheduled task instead).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TABULON_BUILD_DIR:-$top/build}

if [ "${TABULON_SKIP_DEPS:-0}" != 1 ]; then
  "$top/scripts/install-deps.sh"
fi
"$top/scripts/build.sh"

server_answers() {
  mariadb-admin --no-defaults -h 127.0.0.1 -P 3306 --connect-timeout=2 ping >/dev/null 2>&1 ||
    mariadb-admin --no-defaults --socket=/run/mysqld/mysqld.sock --connect-timeout=2 ping \
      >/dev/null 2>&1
}

if [ -z "${TABULON_MYSQL_HOST:-}" ] && ! server_answers; then
  echo "No MySQL/MariaDB server answers on localhost: starting the local MariaDB server."
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  if ! "${as_root[@]}" service mariadb start >/dev/null 2>&1; then
    "${as_root[@]}" mkdir -p /run/mysqld
    "${as_root[@]}" chown mysql:mysql /run/mysqld
    "${as_root[@]}" sh -c 'mysqld_safe >/dev/null 2>&1 &'
  fi
  for _ in $(seq 1 60); do
    server_answers && break
    sleep 0.5
  done
  server_answers || { echo "MariaDB did not start" >&2; exit 1; }
  echo "MariaDB runs on localhost:3306 (user root through the local socket for the root account)."
fi

if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display (DISPLAY or WAYLAND_DISPLAY is not set): the start-up screen needs one." >&2
  exit 1
fi
exec "$build/bin/tabulon" "$@"
