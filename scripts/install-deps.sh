#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Run as root on a fresh Debian machine.
set -euo pipefail

packages=(
  # build
  cmake
  g++
  ninja-build
  pkg-config
  clang
  clang-format
  libclang-rt-14-dev
  # libraries
  qt6-base-dev
  libmariadb-dev
  libzip-dev
  libexpat1-dev
  libpugixml-dev
  libgsf-1-dev
  # scheduled tasks are entries of the user's crontab
  cron
  # tests and benchmarks
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  mariadb-server
  mariadb-client
  php-cli
  php-mysql
  python3
  python3-openpyxl
  python3-xlrd
  python3-xlwt
  python3-xlsxwriter
  python3-pil
  python3-mysqldb
  unzip
  locales
  libreoffice-calc-nogui
  gnumeric
  nodejs
  xvfb
  xauth
  fonts-liberation2
  fonts-dejavu-core
)

if [ "$(id -u)" -ne 0 ]; then
  exec sudo "$0" "$@"
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${packages[@]}"
# Node's package manager: Debian's npm only where no npm came with nodejs (a
# Node.js build of its own ships npm, and Debian's package conflicts with it).
if ! command -v npm >/dev/null; then
  apt-get install -y -qq --no-install-recommends npm
fi
# The JavaScript spreadsheet writer of the workbook tests, into the build tree
# (not globally): tests/platform/workbook/real_writers.py runs it from there.
top=$(cd "$(dirname "$0")/.." && pwd)
npm install --silent --no-audit --no-fund --prefix "${TABULON_BUILD_DIR:-$top/build}/npm" \
  xlsx@0.18.5
