#!/usr/bin/env python3
"""Reads a standard MIDI file with mido (a reader independent of JUCE) and prints it in a
plain line format that the sequencer tests compare against their expectations:

    type 1
    ppq 960
    tracks 1
    tempo <tick> <microseconds per quarter note>
    name <tick> <text>
    on <tick> <channel 1-16> <note> <velocity>
    off <tick> <channel 1-16> <note> <velocity>
    end <tick>

Ticks are absolute. A note-on with velocity 0 is reported as an "on" line, so that the tests
see exactly what was written. Exit status 2 means mido is missing, 3 that the file is unreadable.
"""

import sys

try:
    import mido
except ImportError:
    print("python3-mido is not installed", file=sys.stderr)
    sys.exit(2)


def main(path):
    try:
        midi = mido.MidiFile(path)
    except Exception as error:  # mido raises several kinds for malformed files
        print(f"unreadable: {error}", file=sys.stderr)
        return 3
    print(f"type {midi.type}")
    print(f"ppq {midi.ticks_per_beat}")
    print(f"tracks {len(midi.tracks)}")
    for track in midi.tracks:
        tick = 0
        for message in track:
            tick += message.time
            if message.type == "set_tempo":
                print(f"tempo {tick} {message.tempo}")
            elif message.type == "track_name":
                print(f"name {tick} {message.name}")
            elif message.type == "note_on":
                print(f"on {tick} {message.channel + 1} {message.note} {message.velocity}")
            elif message.type == "note_off":
                print(f"off {tick} {message.channel + 1} {message.note} {message.velocity}")
            elif message.type == "end_of_track":
                print(f"end {tick}")
            else:
                print(f"other {tick} {message.type}")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print("usage: midi_check.py FILE.mid", file=sys.stderr)
        sys.exit(1)
    sys.exit(main(sys.argv[1]))
