#!/usr/bin/env bash
# Starts and stops the local services the tests use. Nothing yet needs one;
# later subsystems add theirs here (a print server, a time-stamp authority).
set -euo pipefail
case "${1:-}" in
  start) ;;
  stop) ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
