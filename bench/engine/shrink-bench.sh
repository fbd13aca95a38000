#!/usr/bin/env bash
# Runs the size-reduction benchmark against Ghostscript's ebook setting.
# Ghostscript is only the yardstick: it is installed here, for this
# benchmark, never as a dependency of the program.
#   bench/engine/shrink-bench.sh [build folder] [work folder]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build}"
if ! command -v gs >/dev/null 2>&1; then
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends ghostscript
fi
cmake --build "$build" --target shrink_bench
exec "$build/shrink_bench" ${2:+"$2"}
