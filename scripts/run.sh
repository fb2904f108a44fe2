#!/usr/bin/env bash
# Sets up, builds and starts the application. Arguments (.oqt files) are passed on.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

(
    cd "$root"
    scripts/setup.sh
    source scripts/env.sh
    cmake --preset release
    cmake --build build/release
)
exec "$root/build/release/bin/orbiquill" "$@"
