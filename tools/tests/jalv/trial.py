#!/usr/bin/env python3
"""Runs the LV2 bundle in jalv's generic view on a JACK dummy server and reads what it shows.

Run through trial.sh. jalv.gtk3 -g lists every parameter with its value; the view is read by OCR,
and jalv's dump of the plug-in's messages (-d) counts the values the instance reports. A JACK
client of our own sends a chord and measures the output. Prints PASS/FAIL lines and exits
non-zero on any FAIL.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ardour"))
import jack  # noqa: E402
from trial import Display, Report, db, note_off, note_on  # noqa: E402

SERVER = "orindel-jalv"
URI = "https://corvane.audio/plugins/orindel-rq58-ii"
# The first sound's values where they differ from the description's defaults (in brackets).
RUNNING = {"Nimbra": (82.0, 76.0), "Low-pass": (2600.0, 2200.0)}
# The values of the first sound that differ from the description, which a fresh instance reports.
REPORTED = 19
# Every property, which the instance answers each time the host asks for the values (patch:Get).
PROPERTIES = 242


def read_view(path, width, height):
    """The view's lines as jalv draws them (dark text on light), read in overlapping bands."""
    rows = []
    for top in range(0, height, 1400):
        band = path + f".{top}.png"
        subprocess.run(["convert", path, "-crop", f"{width}x1500+0+{top}", "+repage", "-colorspace", "Gray",
                        "-resize", "200%", "-threshold", "55%", band], check=True)
        text = subprocess.run(["tesseract", band, "stdout", "--psm", "6"], capture_output=True, text=True).stdout
        os.remove(band)
        rows += [l.strip() for l in text.splitlines() if l.strip()]
    return rows


def shown(rows, label):
    for row in rows:
        if row.startswith(label + ":"):
            return row[len(label) + 1:].strip()
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--lv2", required=True)
    parser.add_argument("--out", default="/tmp/orindel-jalv-trial")
    args = parser.parse_args()
    out = os.path.abspath(args.out)
    shutil.rmtree(out, ignore_errors=True)
    lv2_path = os.path.join(out, "lv2")
    shutil.copytree(args.lv2, os.path.join(lv2_path, os.path.basename(args.lv2.rstrip("/"))))
    env = dict(os.environ, LV2_PATH=lv2_path, JACK_DEFAULT_SERVER=SERVER)
    env.pop("JACK_NO_START_SERVER", None)
    report = Report()
    display = Display(out)
    jackd = subprocess.Popen(["jackd", "--no-realtime", "-n", SERVER, "-d", "dummy", "-r", "48000", "-p", "256"],
                             stdout=open(os.path.join(out, "jackd.log"), "w"), stderr=subprocess.STDOUT, env=env)
    os.environ["JACK_DEFAULT_SERVER"] = SERVER
    jalv = client = None
    try:
        time.sleep(1.5)
        dump = open(os.path.join(out, "jalv.out"), "w")
        jalv = subprocess.Popen(["jalv.gtk3", "-g", "-d", URI], stdout=dump, stderr=subprocess.STDOUT, env=env)
        window = display.wait_window(r"^Orindel RQ58 II$", 30)
        if not report.check("jalv.gtk3 shows its generic view of the instrument", window is not None):
            return 1
        time.sleep(3.0)
        x, y, w, h = display.geometry(window)
        path = display.shot("jalv-generic.png", (x, y, w, h))
        rows = read_view(path, w, h)
        with open(path + ".txt", "w") as f:
            f.write("\n".join(rows) + "\n")
        values = {label: shown(rows, label) for label in list(RUNNING) + ["Chord formula", "Chord tones"]}
        report.note(f"view {path}, as read: " + "; ".join(f"{k} {v!r}" for k, v in values.items()))

        def number(text):
            found = re.match(r"[-\d.]+", text or "")
            return float(found.group(0)) if found else None

        report.check("running values shown, not the described defaults",
                     all(number(values[k]) == v for k, (v, _) in RUNNING.items()),
                     ", ".join(f"{k} {values[k]!r} for {v:g} (described default {d:g})" for k, (v, d) in RUNNING.items()))
        report.check("choices shown by their text", all(values[k] and re.search(r"[A-Za-z]{3}", values[k])
                                                        for k in ("Chord formula", "Chord tones")),
                     f"Chord formula {values['Chord formula']!r}, Chord tones {values['Chord tones']!r}")
        report.check("units shown", bool(values["Low-pass"] and "Hz" in values["Low-pass"]),
                     f"Low-pass {values['Low-pass']!r}")

        client = jack.Client("orindel-jalv-probe", servername=SERVER, no_start_server=True)
        midi = client.midi_outports.register("midi")
        left = client.inports.register("left")
        pending, peak = [], [0.0]

        def process(frames):
            midi.clear_buffer()
            while pending:
                midi.write_midi_event(0, pending.pop(0))
            samples = memoryview(left.get_buffer()).cast("f")
            peak[0] = max(peak[0], max(samples), -min(samples))

        client.set_process_callback(process)
        client.activate()
        outs = [p.name for p in client.get_ports(is_audio=True, is_output=True) if p.name.startswith("Orindel")]
        ins = [p.name for p in client.get_ports(is_midi=True, is_input=True) if p.name.startswith("Orindel")]
        if outs and ins:
            client.connect(outs[0], left)
            client.connect(midi, ins[0])
        time.sleep(0.5)
        peak[0] = 0.0
        time.sleep(0.5)
        quiet = db(peak[0])
        pending += [bytes(m) for m in note_on((60, 64, 67))]
        peak[0] = 0.0
        time.sleep(2.0)
        loud = db(peak[0])
        pending += [bytes(m) for m in note_off((60, 64, 67))]
        report.check("a chord sent over JACK MIDI sounds", quiet < -80.0 and loud > -45.0,
                     f"ports {outs[:1]} {ins[:1]}: before {quiet:.1f} dBFS, C-E-G held 2 s peak {loud:.1f} dBFS")
    finally:
        if client:
            client.deactivate()
            client.close()
        if jalv:
            jalv.terminate()
            jalv.wait(timeout=20)
        jackd.terminate()
        jackd.wait()
    with open(os.path.join(out, "jalv.out"), errors="replace") as f:
        dumped = f.read()
    reports = len(re.findall(r"## Plugin => UI.*?##\s*\[\]\s*a patch:Set", dumped, re.S))
    gets = len(re.findall(r"## UI => Plugin.*?##\s*\[\]\s*a patch:Get", dumped, re.S))
    answered = set(re.findall(r"a patch:Set ;\s*patch:property <([^>]+)>", dumped))
    report.check("jalv asks for the values and hears every property", gets >= 1 and len(answered) == PROPERTIES,
                 f"{gets} patch:Get from jalv, {len(answered)} properties heard, {PROPERTIES} expected")
    report.check("a fresh instance reports the values that differ from its description",
                 reports - gets * PROPERTIES == REPORTED,
                 f"{reports} patch:Set messages from the plug-in, {REPORTED} + {gets} x {PROPERTIES} expected")
    print(f"{report.passed} passed, {report.failed} failed")
    print(f"Logs and screenshots in {out}")
    return 1 if report.failed else 0


if __name__ == "__main__":
    sys.exit(main())
