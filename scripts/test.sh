#!/usr/bin/env bash
# Sets up, builds and runs every test. Arguments choose the presets (default: release dev asan tsan fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --tests
source scripts/env.sh
scripts/format.sh --check

presets=("$@")
((${#presets[@]})) || presets=(release dev asan tsan fuzz)
for preset in "${presets[@]}"; do
    cmake --preset "$preset"
    cmake --build "build/$preset"
    [[ $preset == release ]] && continue # has no tests, but the optimiser has warnings of its own
    ctest --test-dir "build/$preset" --parallel "$(nproc)" --output-on-failure --no-tests=error
done
