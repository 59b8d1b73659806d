#!/usr/bin/env bash
# Configures and builds everything (plug-in in three formats, tools, tests, benchmarks) in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DNIMBRA_WERROR="${NIMBRA_WERROR:-OFF}" >/dev/null
cmake --build build --parallel "$(nproc)"
