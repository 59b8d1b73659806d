#!/bin/sh
# CPU load of the built Standalone as a user drives it: CPU time (utime + stime of every thread)
# per second of wall time, in four situations measured one after another in one session:
#   idle     editor open on the Layers page, nothing sounding
#   chord    Chords page, a pad latched
#   pattern  Steps page, the pattern playing on the internal clock
#   orbit    Motion page, Orbit raised and a keyboard key held down
# Audio runs for real: JUCE's ALSA device "default" goes through the ALSA JACK plug-in to a
# JACK server on its dummy driver, which keeps real-time pace without a sound card. The editor
# is driven with pointer clicks at positions of its 980 x 660 design space, scaled to the window.
# It runs on a virtual X server of its own, with a temporary home folder, and leaves a
# screenshot of each situation in OUT_DIR.
#   standalone_cpu.sh [BUILD_DIR [SECONDS [OUT_DIR]]]     (defaults: build 20 BUILD_DIR/standalone-cpu)
# Needs xvfb-run, xdotool, jackd (jackd2) and the ALSA JACK plug-in (libasound2-plugins).
# shellcheck disable=SC2046 # the pixel pairs of screen() split into xdotool's two arguments
set -eu
build=$(cd "${1:-build}" && pwd)
seconds=${2:-20}
out=${3:-$build/standalone-cpu}

if [ -z "${NIMBRA_CPU_DISPLAY_READY:-}" ]; then
    # -noreset keeps the window-manager atoms between our short-lived X clients.
    exec xvfb-run -a -s "-screen 0 1920x1200x24 -noreset" env NIMBRA_CPU_DISPLAY_READY=1 sh "$0" "$build" "$seconds" "$out"
fi

standalone=$(find "$build/OrindelRQ58II_artefacts" -path '*/Standalone/Orindel RQ58 II' -type f | head -n 1)
xwindow=$build/tests/xwindow
[ -x "$standalone" ] || { echo "no built Standalone below $build"; exit 1; }
[ -x "$xwindow" ] || { echo "no $xwindow (build the tests)"; exit 1; }
for tool in xdotool jackd jack_wait jack_lsp; do
    command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
done

work=$(mktemp -d)
pid=""
jack=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    [ -n "$jack" ] && kill "$jack" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$out"
export HOME="$work"
export JACK_DEFAULT_SERVER="nimbra-cpu-$$"
export JACK_NO_AUDIO_RESERVATION=1
cat >"$HOME/.asoundrc" <<'EOF'
pcm.!default {
    type plug
    slave.pcm "jackout"
}
pcm.jackout {
    type jack
    playback_ports { 0 system:playback_1 1 system:playback_2 }
}
EOF

jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 -P 2 -C 0 >"$work/jackd.log" 2>&1 &
jack=$!
jack_wait -w -t 10 >>"$work/jackd.log" 2>&1 || { cat "$work/jackd.log"; exit 1; }

"$xwindow" prepare
"$standalone" >"$work/stdout" 2>"$work/stderr" &
pid=$!
window=$("$xwindow" wait "Orindel RQ58 II" 30)
# The editor fills the window below the title bar, inside a frame as wide as the side borders.
read -r left top width height <<EOF
$("$xwindow" geometry "$window")
EOF
sleep 3 # fonts, first paint, audio device opened

# The editor's own layout: uniform scale of its 980 x 660 design space, centred.
read -r originX originY scale <<EOF
$(awk -v l="$left" -v t="$top" -v w="$width" -v h="$height" 'BEGIN {
    border = 4; ew = w - 2 * border; eh = int(ew * 660 / 980 + 0.5)
    ex = l + border; ey = t + h - border - eh
    s = ew / 980; if (eh / 660 < s) s = eh / 660
    printf "%f %f %f", ex + (ew - 980 * s) / 2, ey + (eh - 660 * s) / 2, s }')
EOF

screen() { # design x, design y -> screen pixels
    awk -v x="$1" -v y="$2" -v ox="$originX" -v oy="$originY" -v s="$scale" \
        'BEGIN { printf "%d %d", ox + x * s + 0.5, oy + y * s + 0.5 }'
}
click() { # design x, design y
    xdotool mousemove $(screen "$1" "$2") click 1
    sleep 0.5
}
press() { # design x, design y: the button stays down until release
    xdotool mousemove $(screen "$1" "$2") mousedown 1
    sleep 0.5
}
release() { xdotool mouseup 1; sleep 0.5; }

ticks() { # utime + stime of every thread of the process, in clock ticks (comm may hold spaces)
    sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}
thread_ticks() { # thread id, name, ticks; the process's first thread is the message thread
    for task in /proc/"$pid"/task/*; do
        tid=${task##*/}
        name=$(cat "$task/comm")
        [ "$tid" = "$pid" ] && name="message thread"
        printf '%s\t%s\t%s\n' "$tid" "$name" "$(ticks "$pid/task/$tid")"
    done
}

hz=$(getconf CLK_TCK)
measure() { # name
    thread_ticks >"$work/before"
    before=$(ticks "$pid")
    start=$(date +%s.%N)
    sleep "$seconds"
    after=$(ticks "$pid")
    end=$(date +%s.%N)
    thread_ticks >"$work/after"
    "$xwindow" shot "$window" "$out/$1.png" >/dev/null
    busiest=$(awk -F'\t' -v hz="$hz" -v span="$seconds" 'NR == FNR { before[$1] = $3; next }
        { d = $3 - before[$1]; if (d > 0) printf "%s %.1f %%, ", ($2 == "message thread" ? $2 : $2 "[" $1 "]"), 100 * d / hz / span }' \
        "$work/before" "$work/after")
    echo "$1 $before $after $start $end" | awk -v hz="$hz" -v threads="$busiest" '{
        printf "%-8s %5.1f %% of one core (%.2f s CPU in %.1f s); by thread: %s\n",
               $1, 100 * ($3 - $2) / hz / ($5 - $4), ($3 - $2) / hz, $5 - $4, threads }'
}

tab() { click $((66 + 119 * $1)) 258; } # page tabs at x = 9 + 119 page, 114 x 44, y 236

echo "Standalone window ${width}x${height}, editor scale $scale; JACK dummy 48 kHz, 256 frames"
# Figures without audio running would look fine and mean nothing: the device must be ours.
jack_lsp -c >"$work/ports" 2>/dev/null || true
grep -q "Orindel" "$work/ports" || { echo "the Standalone did not open the JACK-backed ALSA device"; exit 1; }
measure idle

tab 3
click 256 423 # harmony panel (18, 284): "Latch" at (206, 125, 65, 28)
click 84 484  # pad 1 at (12, 172, 109, 57)
measure chord

tab 4         # leaving the Chords page releases the pads
click 391 502 # sequence panel (18, 284): "Play pattern" at (320, 204, 107, 28)
measure pattern
click 391 502 # "Stop pattern"

tab 1
click 870 85  # Orbit slider at (828, 73, 125, 24), its value box the right 43
press 379 634 # a white key (C4) of the 49-key keyboard at (20, 584, 718, 62)
measure orbit
release

"$xwindow" close "$window"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
status=0
wait "$pid" || status=$?
pid=""
echo "Standalone exit code $status; screenshots in $out"
if [ -s "$work/ports" ]; then echo "JACK connections:"; sed 's/^/  /' "$work/ports"; fi
[ -s "$work/stderr" ] && { echo "stderr:"; sed 's/^/  /' "$work/stderr"; }
exit "$status"
