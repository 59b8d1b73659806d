#!/usr/bin/env bash
# Second command of the Quick start: install what is missing, build, and run every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/dependencies.sh
NIMBRA_WERROR=ON bash scripts/build.sh
ctest --test-dir build --output-on-failure --parallel "$(nproc)"
