#!/usr/bin/env python3
"""Writes phrase.mid, the demo phrase: sustained D minor chords and a slow melody, about 26 s.

A format 1 file with a tempo track (64 bpm, easing to 56 bpm for the last chord), a chord
track and a melody track, so that a render also exercises merged tracks and a tempo change.
Only the standard library: run `python3 make_phrase.py` here to regenerate it.
"""
import struct
from pathlib import Path

TICKS = 480  # per quarter note

# (start beat, length in beats, keys)
CHORDS = [
    (0, 4, [38, 45, 53, 60, 64]),   # Dm9
    (4, 4, [34, 41, 50, 57, 60]),   # Bbmaj9
    (8, 4, [41, 48, 57, 64, 67]),   # Fmaj9
    (12, 4, [43, 50, 58, 65, 69]),  # Gm9
    (16, 4, [45, 52, 55, 62]),      # A7sus4
    (20, 6, [38, 45, 53, 64, 69]),  # Dm(add9)
]
MELODY = [
    (1, 2, 69), (3, 1, 72), (4, 3, 74), (7.5, 0.5, 72), (8, 2.5, 69), (10.5, 1.5, 67),
    (12, 3, 65), (15, 1, 67), (16, 2, 69), (18, 2, 64), (20.5, 5.5, 62),
]
TEMPI = [(0, 64), (16, 56)]  # (beat, beats per minute)


def variable_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def track(events):
    """events: (tick, order, bytes); note-offs sort before note-ons at the same tick."""
    data, now = b"", 0
    for tick, _, message in sorted(events):
        data += variable_length(tick - now) + message
        now = tick
    data += variable_length(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + data


def name(text):
    return b"\xff\x03" + variable_length(len(text)) + text.encode()


def notes(entries, velocity):
    events = []
    for start, length, key in entries:
        on, off = round(start * TICKS), round((start + length) * TICKS)
        events.append((on, 1, bytes([0x90, key, velocity])))
        events.append((off, 0, bytes([0x80, key, 0])))
    return events


tempo = [(0, 0, name("Tempo"))] + [
    (round(beat * TICKS), 1, b"\xff\x51\x03" + struct.pack(">I", round(60_000_000 / bpm))[1:])
    for beat, bpm in TEMPI
]
chords = [(0, 0, name("Chords"))] + notes([(s, l, k) for s, l, keys in CHORDS for k in keys], 72)
melody = [(0, 0, name("Melody"))] + notes(MELODY, 88)

header = b"MThd" + struct.pack(">IHHH", 6, 1, 3, TICKS)
Path(__file__).with_name("phrase.mid").write_bytes(header + track(tempo) + track(chords) + track(melody))
