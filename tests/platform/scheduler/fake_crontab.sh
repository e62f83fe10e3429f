#!/bin/sh
# Stands in for crontab(1) in tests: the table is the file "table" in the folder this script is
# linked into. Files there change its answers: "refuse-read" makes -l fail, "refuse-write" makes
# - fail, "hang" makes every call wait until it is killed. Each call is logged to "calls".
dir=$(dirname "$0")
echo "$*" >>"$dir/calls"
if [ -e "$dir/hang" ]; then
  exec tail -f /dev/null
fi
case "$1" in
-l)
  if [ -e "$dir/refuse-read" ]; then
    echo "crontab: cannot read the table: Permission denied" >&2
    exit 2
  fi
  if [ ! -e "$dir/table" ]; then
    echo "no crontab for $(id -un)" >&2
    exit 1
  fi
  exec cat "$dir/table"
  ;;
-)
  if [ -e "$dir/refuse-write" ]; then
    echo "crontab: installing new crontab" >&2
    echo "\"-\":3: bad minute" >&2
    echo "errors in crontab file, can't install." >&2
    exit 1
  fi
  cat >"$dir/table.new" && mv "$dir/table.new" "$dir/table"
  ;;
*)
  echo "usage: crontab -l | crontab -" >&2
  exit 1
  ;;
esac
