#!/bin/sh
# The built Standalone with JACK, as a Linux user meets it, without a sound card:
#   1. ALSA pointed at a sound card that does not exist: the window must say that no output is
#      open and how to get one (the same words go to stderr, where this script reads them).
#   2. A JACK server on its dummy driver and JACK chosen in the settings: the Standalone must
#      appear as a JACK client, and a key held on its keyboard must reach another JACK client as
#      sound (measured by JACKLEVEL; silence before the key, a level while it is held). The audio
#      settings dialog is opened from the Options menu and photographed with JACK chosen.
#   3. Started again with JACK: a note that JACKNOTE sends to the Standalone's JACK MIDI input must
#      sound the same way.
# Needs an X display (under a bare Xvfb, start it with -noreset), jackd, jack_wait, jack_lsp, xdotool.
#   standalone_jack.sh STANDALONE XWINDOW JACKLEVEL JACKNOTE [SCREENSHOT_DIR]
set -eu
standalone=$1
xwindow=$2
jacklevel=$3
jacknote=$4
shots=${5:-}
title="Orindel RQ58 II"

work=$(mktemp -d)
pid=""
jack=""
cleanup() {
    [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
    [ -n "$jack" ] && kill "$jack" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    [ -s "$work/stderr" ] && sed 's/^/  stderr: /' "$work/stderr"
    exit 1
}
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$XDG_CONFIG_HOME"
settings="$XDG_CONFIG_HOME/$title.settings"
export JACK_DEFAULT_SERVER="nimbra-standalone-$$" JACK_NO_AUDIO_RESERVATION=1

shot() { # name
    [ -n "$shots" ] || return 0
    mkdir -p "$shots"
    "$xwindow" shot "$window" "$shots/$1.png" >/dev/null || fail "no screenshot $1"
}
start() {
    "$standalone" >"$work/stdout" 2>"$work/stderr" &
    pid=$!
    window=$("$xwindow" wait "$title" 30) || fail "no window titled \"$title\""
    sleep 2 # first paint, audio device opened
}
. "$(dirname "$0")/wait_for_exit.sh"
stop() {
    "$xwindow" close "$window"
    wait_for_exit
    [ "$status" -eq 0 ] || fail "exit code $status"
}

"$xwindow" prepare

# 1. No output can be opened.
printf 'pcm.!default { type hw card 97 }\nctl.!default { type hw card 97 }\n' >"$HOME/.asoundrc"
start
notice=$(grep "no audio output" "$work/stderr") || fail "no word of the missing output"
echo "without an output: $notice"
shot standalone-no-output
stop
rm "$HOME/.asoundrc"

# 2. JACK.
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 -P 2 -C 0 >"$work/jackd.log" 2>&1 &
jack=$!
jack_wait -w -t 10 >/dev/null || fail "no JACK server: $(cat "$work/jackd.log")"
cat >"$settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000.0" audioDeviceBufferSize="256"/>
  </VALUE>
</PROPERTIES>
XML
start
grep "no audio output" "$work/stderr" && fail "a missing output reported with JACK running"
ports=$(jack_lsp | grep "^$title:" | tr '\n' ' ')
[ -n "$ports" ] || fail "the Standalone is no JACK client: $(jack_lsp | tr '\n' ' ')"
echo "JACK ports: $ports"

read -r left top width height <<GEOMETRY
$("$xwindow" geometry "$window")
GEOMETRY
# The audio settings: the Options button at the title bar's left end, then its menu's first item.
xdotool mousemove $((left + 30)) $((top + 14)) click 1
sleep 0.5
menu=$("$xwindow" wait menu 10) || fail "no Options menu"
read -r menuLeft menuTop menuWidth menuHeight <<GEOMETRY
$("$xwindow" geometry "$menu")
GEOMETRY
# The menu takes a click only on an item the pointer has rested on.
xdotool mousemove $((menuLeft + menuWidth / 2)) $((menuTop + 12))
sleep 0.5
xdotool click 1
dialog=$("$xwindow" wait "Audio/MIDI Settings" 10) || fail "no audio settings dialog"
[ -n "$shots" ] && "$xwindow" shot "$dialog" "$shots/standalone-jack-settings.png" >/dev/null
"$xwindow" close "$dialog"
sleep 0.5

silent=$("$jacklevel" "$title" 1) || fail "no level measured: $silent"
# A white key (C4) of the editor's keyboard, at (379, 634) of its 980 x 660 design space, which
# is scaled uniformly into the window below the title bar, inside a 4-pixel frame.
key=$(awk -v l="$left" -v t="$top" -v w="$width" -v h="$height" 'BEGIN {
    border = 4; ew = w - 2 * border; eh = int(ew * 660 / 980 + 0.5)
    ex = l + border; ey = t + h - border - eh
    s = ew / 980; if (eh / 660 < s) s = eh / 660
    printf "%d %d", ex + (ew - 980 * s) / 2 + 379 * s, ey + (eh - 660 * s) / 2 + 634 * s }')
# shellcheck disable=SC2086 # the two coordinates
xdotool mousemove $key mousedown 1
playing=$("$jacklevel" "$title" 4) || fail "no level measured: $playing"
xdotool mouseup 1
shot standalone-jack
echo "before the key: $(echo "$silent" | tr '\n' ' ')"
echo "key held: $(echo "$playing" | tr '\n' ' ')"
stop

# 3. A note from another JACK client, on a fresh start (no tail of the key above).
start
midiport="$title MIDI:midi_in"
jack_lsp | grep -qxF "$midiport" || fail "no JACK MIDI input \"$midiport\": $(jack_lsp | tr '\n' ' ')"
beforeNote=$("$jacklevel" "$title" 1) || fail "no level measured: $beforeNote"
"$jacknote" "$midiport" 60 5 &
note=$!
sleep 0.5
fromJack=$("$jacklevel" "$title" 4) || fail "no level measured: $fromJack"
wait "$note" || fail "the note could not be sent to $midiport"
echo "before the JACK MIDI note: $(echo "$beforeNote" | tr '\n' ' ')"
echo "JACK MIDI note held: $(echo "$fromJack" | tr '\n' ' ')"
stop

loudest() { # the higher RMS of the two channels, in dBFS
    echo "$1" | sed -n 's/.*rms \(-*[0-9.]*\) dBFS.*/\1/p' | sort -g | tail -n 1
}
quiet=$(loudest "$silent")
sound=$(loudest "$playing")
awk -v q="$quiet" -v s="$sound" 'BEGIN { exit !(q < -90 && s > -60) }' ||
    fail "expected silence below -90 dBFS before the key and above -60 dBFS with it, got $quiet and $sound"
quietNote=$(loudest "$beforeNote")
soundNote=$(loudest "$fromJack")
awk -v q="$quietNote" -v s="$soundNote" 'BEGIN { exit !(q < -90 && s > -60) }' ||
    fail "expected silence below -90 dBFS before the JACK MIDI note and above -60 dBFS with it, got $quietNote and $soundNote"
echo "PASS: no output named in words; with JACK chosen, a held key reaches a JACK client at $sound dBFS RMS (silence $quiet dBFS before), a note sent to its JACK MIDI input at $soundNote dBFS RMS (silence $quietNote dBFS before)"
