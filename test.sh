#!/usr/bin/env bash
# Sets up the machine, builds Korvane PDF Editor and runs every test.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
bash scripts/setup.sh
preset="${KORVANE_PRESET:-default}"
[ "${CI:-}" = "true" ] && preset="${KORVANE_PRESET:-ci}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
bash scripts/test-services.sh start
trap 'bash scripts/test-services.sh stop' EXIT
# The services' addresses reach the tests through the environment.
services_env="$(bash scripts/test-services.sh env)"
if [ -s "$services_env" ]; then set -a; . "$services_env"; set +a; fi
ctest --preset "$preset" "$@"
