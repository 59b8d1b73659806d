#!/bin/sh
# The built Standalone as a user meets it: started in a fresh home folder without any audio
# device, again with the settings that run saved, and once more with ALSA's null device so the
# audio thread renders while the window closes. Each time its window is shown and painted, then
# closed through the window manager's close request; each run must exit with 0 and print no
# assertion, leak or sanitizer report. Needs an X display; under a bare Xvfb start it with -noreset, so the window
# manager atoms created below outlive this script's short-lived X clients.
#   standalone_window.sh STANDALONE XWINDOW [SCREENSHOT_DIR]
set -eu
standalone=$1
xwindow=$2
shots=${3:-}
title="Orindel RQ58 II"

work=$(mktemp -d)
pid=""
cleanup() {
    [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/home"

fail() {
    echo "FAIL: $*"
    [ -s "$work/stderr" ] && sed 's/^/  stderr: /' "$work/stderr"
    exit 1
}

# A painted editor has thousands of colours (artwork, gradients, anti-aliased text); an empty or
# unpainted window has a handful.
wait_until_painted() {
    tries=0
    while :; do
        colours=$("$xwindow" shot "$1" "$2") || fail "could not take a screenshot of window $1"
        [ "$colours" -ge 2000 ] && return 0
        tries=$((tries + 1))
        [ "$tries" -ge 50 ] && fail "window still blank after 10 s ($colours colours)"
        sleep 0.2
    done
}

. "$(dirname "$0")/wait_for_exit.sh"

"$xwindow" prepare
for run in first second audio; do
    # ALSA's null device accepts audio at any pace: the callback runs without a sound card.
    [ "$run" = audio ] && printf 'pcm.!default { type null }\n' >"$work/home/.asoundrc"
    # No audio device is needed: without one the Standalone must still open and close cleanly.
    HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" "$standalone" >"$work/stdout" 2>"$work/stderr" &
    pid=$!
    window=$("$xwindow" wait "$title" 30) || fail "$run run: no window titled \"$title\""
    shot="$work/$run.png"
    wait_until_painted "$window" "$shot"
    echo "$run run: window $window $("$xwindow" geometry "$window"), $colours colours"
    if [ "$run" = audio ]; then
        grep -qx "JUCE ALSA" /proc/"$pid"/task/*/comm || fail "audio run: no audio thread running"
    fi
    [ -n "$shots" ] && mkdir -p "$shots" && cp "$shot" "$shots/standalone-$run.png"

    "$xwindow" close "$window"
    wait_for_exit
    [ "$status" -eq 0 ] || fail "$run run: exit code $status"
    if grep -E -i "JUCE Assertion failure|Leaked objects|Sanitizer|runtime error" "$work/stderr"; then
        fail "$run run: error report on stderr"
    fi
    settings="$work/home/.config/$title.settings"
    grep -q 'name="filterState"' "$settings" 2>/dev/null || fail "$run run: no saved state in $settings"
done
echo "PASS: three runs shown, painted and closed with exit code 0"
