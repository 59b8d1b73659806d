#!/usr/bin/env bash
# Installs the Debian packages the build, the tools and the tests need, if any is missing.
#   dependencies.sh [--cpu]   --cpu adds what tools/tests/standalone_cpu.sh needs
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    juce-modules-source
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
    libxcursor-dev libxext-dev libxtst-dev libgl-dev
    libgtest-dev libbenchmark-dev libebur128-dev
    lilv-utils lv2-dev liblilv-dev sordi
    xvfb xauth fonts-open-sans
    python3 python3-mido
    locales
    clang-14 libclang-rt-14-dev
    libpng-dev
    clang-format clang-tidy
)
# The Standalone's JACK support and its test: a JACK server on its dummy driver, pointer clicks.
# Without recommends, which would bring JACK's Qt control panel.
lean_packages=(libjack-jackd2-dev jackd2 xdotool)
# The Standalone CPU measurement also plays through ALSA's JACK plug-in.
if [ "${1:-}" = "--cpu" ]; then
    lean_packages+=(libasound2-plugins)
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
missingOf() {
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || echo "$package"
    done
}
mapfile -t missing < <(missingOf "${packages[@]}")
mapfile -t missing_lean < <(missingOf "${lean_packages[@]}")
if [ ${#missing[@]} -gt 0 ] || [ ${#missing_lean[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]} ${missing_lean[*]}"
    $sudo apt-get update -qq
    [ ${#missing[@]} -eq 0 ] || DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
    [ ${#missing_lean[@]} -eq 0 ] ||
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing_lean[@]}"
fi

# The tests read our files under a comma-decimal locale, as hosts set one from the environment.
if ! locale -a | grep -qx 'de_DE.utf8'; then
    echo "Building the de_DE.UTF-8 locale"
    $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
