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
)
# The Standalone CPU measurement: pointer clicks and a JACK dummy device behind ALSA.
# Without recommends, which would bring JACK's Qt control panel.
cpu_packages=(xdotool jackd2 libasound2-plugins)
recommends=()
if [ "${1:-}" = "--cpu" ]; then
    packages+=("${cpu_packages[@]}")
    recommends=(--no-install-recommends)
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${recommends[@]}" "${missing[@]}"
fi

# The tests read our files under a comma-decimal locale, as hosts set one from the environment.
if ! locale -a | grep -qx 'de_DE.utf8'; then
    echo "Building the de_DE.UTF-8 locale"
    $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
