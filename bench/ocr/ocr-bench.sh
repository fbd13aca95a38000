#!/usr/bin/env bash
# Recognises a generated 20-page scan (text drawn at 300 dpi) with the
# program's command line and with ocrmypdf (installed here for the benchmark
# only, never by the set-up), same language, and prints wall times and the
# share of the known words each recognised.
#   bench/ocr/ocr-bench.sh [build folder] [language]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build}"
lang="${2:-ces}"
if ! command -v ocrmypdf >/dev/null 2>&1; then
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends ocrmypdf
fi
cmake --build "$build" --target ocr_bench korvane-batch
QT_QPA_PLATFORM=offscreen "$build/ocr_bench" "$build/korvane-batch" "$(command -v ocrmypdf)" "$lang"
