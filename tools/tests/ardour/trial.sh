#!/usr/bin/env bash
# Plays the instrument in Ardour (Debian's ardour 7) on a JACK dummy server under Xvfb and
# prints PASS/FAIL lines. Usage: trial.sh [VST3_BUNDLE LV2_BUNDLE]; without bundles it builds
# them in build/. Debian's own python3 runs the driver, as its JACK module lives there. Too
# heavy for CI: run it by hand.
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
packages=(ardour jackd2 python3-jack-client xdotool imagemagick x11-utils xvfb xauth tesseract-ocr cmake ninja-build)
"$root/tools/tests/install_packages.sh" "${packages[@]}"

if (($# == 2)); then
    vst3="$1" lv2="$2"
else
    cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
    ninja -C "$root/build" OrindelRQ58II_VST3 OrindelRQ58II_LV2 hostcheck
    vst3="$root/build/OrindelRQ58II_artefacts/Release/VST3/Orindel RQ58 II.vst3"
    lv2="$root/build/OrindelRQ58II_artefacts/Release/LV2/Orindel RQ58 II.lv2"
fi
extra=()
[[ -n "${OUT:-}" ]] && extra+=(--out "$OUT")
# JUCE's own hosting, when built, gives the parameter list that Ardour's is compared with.
[[ -x "$root/build/tools/hostcheck" ]] && extra+=(--hostcheck "$root/build/tools/hostcheck")
exec timeout 600 xvfb-run -a -s "-screen 0 2560x1600x24" \
    /usr/bin/python3 "$root/tools/tests/ardour/trial.py" --vst3 "$vst3" --lv2 "$lv2" "${extra[@]}"
