#!/usr/bin/env bash
# Sets up the machine, builds Korvane PDF Editor and opens it with the given files.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
files=()
for f in "$@"; do
  case "$f" in
    -*|/print|/PRINT) files+=("$f") ;;
    *) files+=("$(realpath -m -- "$f")") ;;
  esac
done
cd "$here"
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default
exec "$here/build/KorvanePdfEditor" "${files[@]}"
