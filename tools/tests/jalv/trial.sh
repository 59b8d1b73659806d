#!/usr/bin/env bash
# Runs the LV2 bundle in jalv (Debian's jalv.gtk3, its generic view) on a JACK dummy server under
# Xvfb and prints PASS/FAIL lines. Usage: trial.sh [LV2_BUNDLE]; without a bundle it uses the
# one built in build/. Too heavy for CI: run it by hand.
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
packages=(jalv jackd2 python3-jack-client xdotool imagemagick x11-utils xvfb xauth tesseract-ocr)
"$root/tools/tests/install_packages.sh" "${packages[@]}"
lv2="${1:-$root/build/OrindelRQ58II_artefacts/Release/LV2/Orindel RQ58 II.lv2}"
extra=()
[[ -n "${OUT:-}" ]] && extra+=(--out "$OUT")
# The generic view lists every parameter in one column, some 8800 pixels high.
exec timeout 300 xvfb-run -a -s "-screen 0 1280x9600x24" \
    /usr/bin/python3 "$root/tools/tests/jalv/trial.py" --lv2 "$lv2" "${extra[@]}"
