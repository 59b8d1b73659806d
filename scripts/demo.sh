#!/usr/bin/env bash
# First command of the Quick start: install what is missing, build, install the plug-in
# into the user's folders and render the demo phrase through the instrument.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/dependencies.sh
bash scripts/build.sh
cmake --install build --prefix "$HOME" >/dev/null
echo "Installed: $HOME/.vst3/Orindel RQ58 II.vst3 (VST3), $HOME/.lv2/Orindel RQ58 II.lv2 (LV2), $HOME/.local/bin/Orindel RQ58 II (Standalone)"
mkdir -p out
./build/tools/render --midi tools/demo/phrase.mid --out out/demo.wav "$@"
