#!/usr/bin/env bash
# Starts and stops the local services the tests use.
#
# Print server: a private cupsd on 127.0.0.1 with its own configuration,
# spool and log folders in a temporary state folder (the system's CUPS is not
# touched, except one per-queue cups-pdf file, see below), and one cups-pdf
# queue "KorvanePDF" as its default destination. "start" writes the state
# folder's "env" file:
#   CUPS_SERVER=127.0.0.1:<port>       where the program's libcups finds it
#   KORVANE_CUPS_PDF_OUT=<folder>      where cups-pdf writes the printed PDFs
# test.sh exports these to ctest. Tests skip printing when CUPS_SERVER is not
# set or the server does not answer.
#
# cups-pdf reads its configuration only from /etc/cups (compiled in); its
# per-queue file /etc/cups/cups-pdf-<queue id>.conf is written on start and
# removed on stop, and names an output folder inside the state folder.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
state="${KORVANE_SERVICES_DIR:-${TMPDIR:-/tmp}/korvane-services-$(id -u)-$(printf '%s' "$repo" | md5sum | cut -c1-8)}"
cups="$state/cups"

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

start_cups() {
  if ! command -v cupsd >/dev/null || [ ! -x /usr/lib/cups/backend/cups-pdf ]; then
    echo "test-services: cupsd or cups-pdf missing; printing tests will skip" >&2
    return 0
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "test-services: cups-pdf needs a root-run cupsd; printing tests will skip" >&2
    return 0
  fi
  local port id
  port="$(free_port)"
  id="korvane-$port"
  rm -rf "$cups"
  mkdir -p "$cups"/{etc/ppd,spool/tmp,cache,run,log,out,cupspdf-spool}
  chmod 0755 "$state" "$cups" "$cups"/{etc,cache,run,log}
  chmod 0710 "$cups/spool"
  chmod 1777 "$cups/spool/tmp" "$cups/out"
  chgrp lp "$cups/spool" "$cups/cache" 2>/dev/null || true
  cat >"$cups/etc/cupsd.conf" <<EOF
Listen 127.0.0.1:$port
LogLevel warn
Browsing No
DefaultAuthType None
WebInterface No
MaxJobs 0
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
EOF
  cat >"$cups/etc/cups-files.conf" <<EOF
ServerRoot $cups/etc
RequestRoot $cups/spool
TempDir $cups/spool/tmp
CacheDir $cups/cache
StateDir $cups/run
ErrorLog $cups/log/error_log
AccessLog $cups/log/access_log
PageLog $cups/log/page_log
Printcap $cups/run/printcap
User lp
Group lp
SystemGroup root
Sandboxing Relaxed
EOF
  cat >"/etc/cups/cups-pdf-$id.conf" <<EOF
Out $cups/out
AnonDirName $cups/out
Spool $cups/cupspdf-spool
Log $cups/log
Grp root
Label 1
DecodeHexStrings 1
EOF
  cupsd -f -c "$cups/etc/cupsd.conf" -s "$cups/etc/cups-files.conf" >"$cups/log/cupsd.out" 2>&1 &
  echo $! >"$cups/pid"
  echo "$id" >"$cups/queue-id"
  local i
  for i in $(seq 1 50); do
    lpstat -h "127.0.0.1:$port" -r >/dev/null 2>&1 && break
    sleep 0.2
  done
  if ! lpstat -h "127.0.0.1:$port" -r >/dev/null 2>&1; then
    echo "test-services: cupsd did not start (see $cups/log); printing tests will skip" >&2
    stop_cups
    return 0
  fi
  lpadmin -h "127.0.0.1:$port" -p KorvanePDF -E -v "cups-pdf:/$id" -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
  lpadmin -h "127.0.0.1:$port" -d KorvanePDF
  {
    echo "CUPS_SERVER=127.0.0.1:$port"
    echo "KORVANE_CUPS_PDF_OUT=$cups/out"
  } >"$state/env"
}

stop_cups() {
  if [ -f "$cups/pid" ]; then
    kill "$(cat "$cups/pid")" 2>/dev/null || true
    rm -f "$cups/pid"
  fi
  if [ -f "$cups/queue-id" ]; then
    rm -f "/etc/cups/cups-pdf-$(cat "$cups/queue-id").conf"
    rm -f "$cups/queue-id"
  fi
  rm -f "$state/env"
}

case "${1:-}" in
  start)
    mkdir -p "$state"
    stop_cups
    : >"$state/env"
    start_cups
    ;;
  stop) stop_cups ;;
  env) echo "$state/env" ;;  # where "start" wrote the tests' environment
  *) echo "usage: $0 start|stop|env" >&2; exit 2 ;;
esac
