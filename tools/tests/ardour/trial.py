#!/usr/bin/env python3
"""Plays the instrument in Ardour as a new user would, on a JACK dummy server under Xvfb.

Run through trial.sh, which installs what this needs and starts the display. The first half
drives ardour7-lua (Ardour's session engine without its GUI) through host.lua: it makes a
session with one MIDI track per format, lists what Ardour shows of the plug-in, plays notes
into both tracks, runs the step pattern from the host's parameter API on the internal and the
host clock, and reopens the saved session. The second half opens that session in Ardour's GUI,
shows both editors, clicks a pad in one and "Play pattern" in the other, and resizes a window.
A JACK client of our own sends the MIDI and measures each track's output. Prints PASS/FAIL
lines and exits non-zero on any FAIL.
"""

import argparse
import array
import math
import os
import queue
import re
import shutil
import subprocess
import sys
import threading
import time

import jack

SERVER = "orindel-trial"
HERE = os.path.dirname(os.path.abspath(__file__))
TRACKS = ("LV2", "VST3")
# Fresh VST3 instances for the pattern, so no earlier note's long release is measured.
PATTERN_TRACKS = ("Pattern", "Clocked")
SILENT_DB = -80.0
SOUNDING_DB = -45.0
# The default sound arrives over 3.8 s and the pattern's gates last about 0.1 s, so its notes
# stay far below a held chord: a pattern counts as sounding well above silence, not as loud.
PATTERN_DB = -80.0
PATTERN_SECONDS = 6
# Fresh tracks whose Low-pass follows an automation line from dark to bright while a chord is
# held: LV2 in Hz, VST3 in the plug-in's normalised value (0.15 is about 160 Hz, 0.9 about 11 kHz).
RAMP_TRACKS = {"RampLV2": ("LV2", 160.0, 11000.0), "RampVST3": ("VST3", 0.15, 0.9)}
RAMP_SECONDS = 6
# An audible ramp: the brightness of the last second at least this many times the first's.
RAMP_RISE = 2.0

ENGINE_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="JACK" driver="" device="" input-device="" output-device=""
               sample-rate="48000" buffer-size="512" n-periods="2" input-latency="0"
               output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0"
               midi-option="" lru="1"><MIDIDevices/></State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
"""

# Opens on the mixer, and skips the locked-memory warning that a container always triggers.
INSTANT = """<?xml version="1.0" encoding="UTF-8"?>
<instant>
  <Main x="0" y="0" w="1348" h="713" current-tab="mixer"/>
  <no-memory-warning/>
</instant>
"""

# Where the mixer strips' instrument entries sit in that 1348x713 window.
STRIP_ENTRY = {"LV2": (331, 187), "VST3": (441, 187)}

# The editor's design space and the spots clicked in it.
DESIGN = (980, 660)
CHORDS_TAB = (423, 258)
STEPS_TAB = (542, 258)
PLAY_PATTERN = (391, 502)


def pad_spot(pad):
    return (18 + 12 + 115 * pad + 54, 284 + 172 + 28)


def per_second(trace):
    return " ".join(f"{v:.0f}" for v in trace) + " dBFS"


def db(peak):
    return 20.0 * math.log10(peak) if peak > 1e-10 else -200.0


class Report:
    def __init__(self):
        self.failed = 0
        self.passed = 0

    def check(self, name, ok, detail=""):
        print(("PASS " if ok else "FAIL ") + name + (": " + detail if detail else ""), flush=True)
        if ok:
            self.passed += 1
        else:
            self.failed += 1
        return ok

    def note(self, text):
        print("NOTE " + text, flush=True)


class Probe:
    """A JACK client that sends MIDI to one track and keeps each track's output peak."""

    def __init__(self):
        self.client = jack.Client("orindel-probe", servername=SERVER, no_start_server=True)
        self.midi = self.client.midi_outports.register("midi")
        names = TRACKS + PATTERN_TRACKS + tuple(RAMP_TRACKS)
        self.inputs = {t: [self.client.inports.register(f"{t}_{c}") for c in "LR"] for t in names}
        self.pending = queue.SimpleQueue()
        self.peaks = {t: 0.0 for t in names}
        self.recording = {}
        self.client.set_process_callback(self.process)
        self.client.activate()

    def process(self, frames):
        self.midi.clear_buffer()
        while not self.pending.empty():
            self.midi.write_midi_event(0, self.pending.get())
        for track, ports in self.inputs.items():
            for port in ports:
                samples = memoryview(port.get_buffer()).cast("f")
                self.peaks[track] = max(self.peaks[track], max(samples), -min(samples))
            if track in self.recording:
                self.recording[track].append(bytes(memoryview(ports[0].get_buffer())))

    def ardour_port(self, pattern):
        names = [p.name for p in self.client.get_ports() if re.search(pattern, p.name)]
        return names[0] if names else None

    def attach(self):
        """Taps each track's output and returns the tracks it found."""
        found = []
        for track, ports in self.inputs.items():
            outs = [self.ardour_port(rf":{track}/audio_out {n}$") for n in (1, 2)]
            if None in outs:
                continue
            for port, out in zip(ports, outs):
                if not any(c.name == out for c in port.connections):
                    self.client.connect(out, port)
            found.append(track)
        return found

    def aim(self, *tracks):
        self.midi.disconnect()
        targets = [self.ardour_port(rf":{track}/midi_in 1$") for track in tracks]
        for target in filter(None, targets):
            self.client.connect(self.midi, target)
        return None not in targets

    def record(self, tracks, seconds):
        """Each track's left output over `seconds`, as floats."""
        self.recording = {t: [] for t in tracks}
        time.sleep(seconds)
        taken, self.recording = self.recording, {}
        result = {}
        for track, blocks in taken.items():
            result[track] = array.array("f")
            result[track].frombytes(b"".join(blocks))
        return result

    def send(self, *messages):
        for m in messages:
            self.pending.put(bytes(m))

    def trace(self, track, seconds):
        """One peak a second, as a meter would show the level build up."""
        return [self.window(1.0)[track] for _ in range(seconds)]

    def window(self, seconds):
        for t in self.peaks:
            self.peaks[t] = 0.0
        time.sleep(seconds)
        return {t: db(p) for t, p in self.peaks.items()}


class Lua:
    """ardour7-lua's prompt, fed one line at a time; returns the "@@ " lines each call prints."""

    def __init__(self, env, log):
        self.proc = subprocess.Popen(["ardour7-lua", "-i", os.path.join(HERE, "host.lua")],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log,
                                     text=True, env=env, bufsize=1)
        self.lines = queue.SimpleQueue()
        self.transcript = []
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.proc.stdout:
            self.transcript.append(line)
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def call(self, line, timeout=90):
        self.proc.stdin.write(line + "\nprint('@@ end') io.stdout:flush()\n")
        self.proc.stdin.flush()
        result, errors, deadline = [], [], time.time() + timeout
        while True:
            try:
                got = self.lines.get(timeout=max(0.1, deadline - time.time()))
            except queue.Empty:
                raise RuntimeError(f"ardour7-lua did not answer {line!r}")
            if got is None:
                raise RuntimeError(f"ardour7-lua ended during {line!r}")
            if got.startswith("Error:"):
                errors.append(got)
            if got.startswith("@@ end"):
                break
            if got.startswith("@@ "):
                result.append(got[3:])
        if errors:
            raise RuntimeError("; ".join(errors))
        return result

    def quit(self):
        try:
            self.proc.stdin.write("quit()\n")
            self.proc.stdin.flush()
            self.proc.wait(timeout=30)
        except (subprocess.TimeoutExpired, BrokenPipeError):
            self.proc.kill()
            self.proc.wait()
        return self.proc.returncode


def note_on(notes, velocity=100):
    return [(0x90, n, velocity) for n in notes]


def note_off(notes):
    return [(0x80, n, 0) for n in notes]


def sounding(levels, track):
    return levels[track] > SOUNDING_DB


def brightness(samples, rate):
    """The RMS frequency of a stretch, from the level of its slope: a sine of f Hz gives f."""
    energy = sum(x * x for x in samples)
    slope = sum((b - a) ** 2 for a, b in zip(samples, samples[1:]))
    if energy <= 0.0:
        return 0.0
    return rate / math.pi * math.asin(min(1.0, math.sqrt(slope / energy) / 2.0))


def per_second_hz(trace):
    return " ".join(f"{v:.0f}" for v in trace) + " Hz"


def view_checks(report, lua, out):
    """What Ardour's automation lanes and generic views carry of each parameter."""
    views = {}
    for track in TRACKS:
        rows = [l.split(" ", 2)[2].split("|", 4) for l in lua.call(f'trial_view("{track}")') if l.startswith("view ")]
        views[track] = {label: (float(value), fmt, enum == "true", integer == "true")
                        for value, fmt, enum, integer, label in rows}
    with open(os.path.join(out, "views.txt"), "w") as f:
        for track, rows in views.items():
            f.writelines(f"{track}|{label}|{'|'.join(map(str, row))}\n" for label, row in rows.items())
    lv2 = views["LV2"]
    with_unit = [label for label, row in lv2.items() if re.sub(r"%[-.\d]*[a-z]", "", row[1]).strip()]
    report.check("LV2: units in Ardour's display of the sound parameters",
                 len(with_unit) >= 42 and "Hz" in lv2.get("Low-pass", (0, ""))[1],
                 f"{len(with_unit)} of {len(lv2)} properties with a unit; Low-pass {lv2.get('Low-pass', (0, '?'))[1]!r}, "
                 f"Nimbra {lv2.get('Nimbra', (0, '?'))[1]!r}, Corona ratio {lv2.get('Corona ratio', (0, '?'))[1]!r}")
    for track, rows in views.items():
        report.note(f"{track}: Ardour's descriptors mark {sum(r[2] for r in rows.values())} controls as "
                    f"enumeration and {sum(r[3] for r in rows.values())} as integer (of {len(rows)}); "
                    "its generic view shows the choice texts it gets from the plug-in (see the generic view checks)")
    return views


def ramp_checks(report, lua, probe):
    """A Low-pass automation ramp in each format, heard as the held chord brightening."""
    for track, (_, start, end) in RAMP_TRACKS.items():
        report.check(f"{track}: Low-pass automation line in Play",
                     lua.call(f'trial_ramp("{track}", "Low-pass", {start}, {end}, {RAMP_SECONDS})') == [f"ramp {track} true"])
    lua.call("trial_locate_start()")
    chord = (48, 55, 60, 64)
    probe.aim(*RAMP_TRACKS)
    probe.send(*note_on(chord))
    time.sleep(4.0)  # the default sound takes 3.8 s to arrive
    # With the transport stopped the control holds the line's start value.
    rate = probe.client.samplerate
    still = {t: brightness(s, rate) for t, s in probe.record(RAMP_TRACKS, 1.0).items()}
    lua.call("trial_roll(true)")
    taken = probe.record(RAMP_TRACKS, RAMP_SECONDS)
    # What Ardour's controls hold at the end of the line, to tell the host's part from the plug-in's.
    ends = {t: lua.call(f'trial_control_value("{t}", "Low-pass")')[0].split()[-1] for t in RAMP_TRACKS}
    lua.call("trial_roll(false)")
    probe.send(*note_off(chord))
    for track, (kind, start, end) in RAMP_TRACKS.items():
        samples = taken[track]
        trace = [still[track]] + [brightness(samples[i:i + rate], rate) for i in range(0, len(samples) - rate + 1, rate)]
        peak = db(max(max(samples, default=0.0), -min(samples, default=0.0)))
        rising = (len(trace) >= RAMP_SECONDS and trace[0] > 0 and trace[-1] >= RAMP_RISE * trace[0]
                  and all(b >= 0.95 * a for a, b in zip(trace, trace[1:])))
        report.check(f"{kind}: Low-pass ramp {start:g} to {end:g} heard as the chord brightens", rising and peak > SOUNDING_DB,
                     f"brightness before the roll, then each second {per_second_hz(trace)}, peak {peak:.1f} dBFS, "
                     f"Ardour's control at the end {ends[track]}")


def compare_with_juce(report, hostcheck, shown):
    """Ardour's VST3 controls against what JUCE's own hosting lists for the same bundle."""
    text = subprocess.run(hostcheck, capture_output=True, text=True).stdout
    juce_lines = text.split("== LV2")[0].splitlines()
    juce = [m.group(1).strip() + " " + m.group(2) for m in
            (re.match(r"\s+\d+\s+\d+\s+\S+\s+(.*?)\s+default ([\d.]+)", l) for l in juce_lines) if m]
    ardour = [f"{name.split(' ', 1)[1]} {name.split(' ', 1)[0]}" for name in shown[:-1]]
    differing = [f"{i}: {a!r} vs {j!r}" for i, (a, j) in enumerate(zip(ardour, juce)) if a != j]
    report.check("VST3 names and defaults as JUCE's hosting lists them",
                 len(juce) == len(ardour) and not differing,
                 f"{len(ardour)} in Ardour, {len(juce)} from hostcheck; " + "; ".join(differing[:3]))


def headless(report, env, out, probe, hostcheck):
    log = open(os.path.join(out, "ardour-lua.log"), "w")
    lua = Lua(env, log)
    session = os.path.join(out, "session")
    try:
        report.check("engine on JACK", lua.call("trial_start_engine()") == ["engine true"])
        listed = lua.call("trial_list_plugins()")
        for line in listed:
            report.note("Ardour lists: " + line.replace("listed ", ""))
        report.check("both formats listed", len(listed) == 2, f"{len(listed)} entries")
        lua.call(f"trial_new_session({session!r})")
        for track in TRACKS:
            report.check(f"{track} track with the instrument", lua.call(f'trial_add_track("{track}")') == [f"added {track} true"])
        for track in PATTERN_TRACKS:
            lua.call(f'trial_add_track("VST3", "{track}")')
        for track, (kind, _, _) in RAMP_TRACKS.items():
            lua.call(f'trial_add_track("{kind}", "{track}")')

        params = {}
        for track in TRACKS:
            lines = lua.call(f'trial_describe("{track}")')
            params[track] = [l.split(" ", 3)[3] for l in lines if l.startswith("param ")]
            for l in lines:
                if not l.startswith("param "):
                    report.note(f"{track}: " + l)
        with open(os.path.join(out, "parameters.txt"), "w") as f:
            for track in TRACKS:
                f.writelines(f"{track} {i} {name}\n" for i, name in enumerate(params[track]))
        if hostcheck:
            compare_with_juce(report, hostcheck, params["VST3"])
        names = {t: [p.split(" ", 1)[1] for p in params[t]] for t in TRACKS}
        report.check("VST3 controls: 242 and Bypass", len(names["VST3"]) == 243 and names["VST3"][-1] == "Bypass",
                     f"{len(names['VST3'])} controls, first {names['VST3'][:1]}, last {names['VST3'][-1:]}")
        report.note(f"LV2 controls Ardour can automate: {names['LV2']} (the parameters travel as LV2 patch properties)")

        found = probe.attach()
        report.check("probe taps every track's output", found == list(TRACKS + PATTERN_TRACKS + tuple(RAMP_TRACKS)),
                     str(found))
        view_checks(report, lua, out)
        # First, on a transport that has not rolled yet. Run after the host-MIDI and pattern checks,
        # the two ramp tracks once stayed as bright as the line's end in both formats although
        # Ardour's controls followed the line; later runs in that order heard both ramps.
        ramp_checks(report, lua, probe)

        chord = (60, 64, 67)
        for track in TRACKS:
            quiet = probe.window(0.5)[track]
            probe.aim(track)
            probe.send(*note_on(chord))
            loud = probe.window(2.0)[track]
            probe.send(*note_off(chord))
            report.check(f"{track}: host MIDI notes sound", quiet < SILENT_DB and loud > SOUNDING_DB,
                         f"before {quiet:.1f} dBFS, C-E-G held 2 s peak {loud:.1f} dBFS")

        # The pattern plays from the parameter alone, with no MIDI coming in.
        quiet = probe.window(0.5)["Pattern"]
        lua.call('trial_set_param("Pattern", "Sequence clock", 0.5)')
        internal = probe.trace("Pattern", PATTERN_SECONDS)
        lua.call('trial_set_param("Pattern", "Sequence clock", 0.0)')
        report.check("VST3: pattern on the internal clock, started by a host parameter",
                     quiet < SILENT_DB and max(internal) > PATTERN_DB,
                     f"before {quiet:.1f} dBFS, then each second {per_second(internal)}")

        lua.call('trial_set_param("Clocked", "Sequence clock", 1.0)')
        stopped = probe.window(1.5)["Clocked"]
        lua.call("trial_roll(true)")
        rolling = probe.trace("Clocked", PATTERN_SECONDS)
        lua.call("trial_roll(false)")
        lua.call('trial_set_param("Clocked", "Sequence clock", 0.0)')
        report.check("VST3: pattern on the host clock waits for the transport, then plays",
                     stopped < SILENT_DB and max(rolling) > PATTERN_DB,
                     f"stopped {stopped:.1f} dBFS, rolling, each second {per_second(rolling)}")

        lua.call('trial_set_param("VST3", "Foundation", 0.8)')
        # Ardour hands a change to the plug-in in its next cycles; a save within a few
        # milliseconds, right after the transport stops, can still store the old value.
        time.sleep(0.5)
        lua.call("trial_save()")
        lua.call(f"trial_reopen({session!r})")
        value = lua.call('trial_get_param("VST3", "Foundation")')
        report.check("VST3 state through the saved session", value == ["value VST3 Foundation 0.800000"], str(value))
        found = probe.attach()
        levels = {}
        for track in TRACKS:
            probe.aim(track)
            probe.send(*note_on((62,)))
            levels[track] = probe.window(1.5)[track]
            probe.send(*note_off((62,)))
        report.check("both tracks play after the session is reopened",
                     all(sounding(levels, t) for t in TRACKS),
                     ", ".join(f"{t} {v:.1f} dBFS" for t, v in levels.items()))
        lua.call("trial_save()")
    finally:
        code = lua.quit()
        log.close()
    with open(os.path.join(out, "ardour-lua.out"), "w") as f:
        f.writelines(lua.transcript)
    report.check("ardour7-lua exits cleanly", code == 0, f"exit code {code}")
    return session


class Display:
    def __init__(self, out):
        self.out = out

    def windows(self):
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."],
                             capture_output=True, text=True).stdout.split()
        result = {}
        for w in ids:
            name = subprocess.run(["xdotool", "getwindowname", w], capture_output=True, text=True).stdout.strip()
            result[w] = name
        return result

    def wait_window(self, pattern, seconds):
        deadline = time.time() + seconds
        while time.time() < deadline:
            for w, name in self.windows().items():
                if re.search(pattern, name):
                    return w
            time.sleep(0.5)
        return None

    def geometry(self, window):
        text = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
        get = lambda key: int(re.search(key + r":\s+(-?\d+)", text).group(1))
        return get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"), get("Height")

    def editor_area(self, window):
        """The plug-in's own view: the biggest child window with the editor's aspect ratio."""
        text = subprocess.run(["xwininfo", "-tree", "-id", window], capture_output=True, text=True).stdout
        best = None
        for w, h, x, y in re.findall(r"(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)", text):
            w, h, x, y = int(w), int(h), int(x), int(y)
            if h and abs(w / h - DESIGN[0] / DESIGN[1]) < 0.02 and (best is None or w > best[2]):
                best = (x, y, w, h)
        return best

    def shot(self, name, area=None):
        path = os.path.join(self.out, name)
        command = ["import", "-window", "root"]
        if area:
            x, y, w, h = area
            command += ["-crop", f"{w}x{h}+{x}+{y}"]
        subprocess.run(command + [path], check=True)
        return path

    def painted(self, path):
        """Distinct colours and the spread of the grey levels: a blank or one-colour view has few."""
        text = subprocess.run(["convert", path, "-format", "%k %[fx:standard_deviation]", "info:"],
                              capture_output=True, text=True).stdout.split()
        return int(text[0]), float(text[1])

    def click(self, x, y, repeat=1):
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "--repeat", str(repeat),
                        "--delay", "80", "1"], check=True)

    def press(self, x, y):
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "mousedown", "1"], check=True)

    def release(self):
        subprocess.run(["xdotool", "mouseup", "1"], check=True)


def ocr_rows(path, width, height):
    """The text of a generic view, line by line, read in overlapping strips a column wide."""
    rows = []
    for x in range(0, max(1, width - 300), 120):
        strip = path + f".{x}.png"
        subprocess.run(["convert", path, "-crop", f"420x{height}+{x}+0", "+repage", "-colorspace", "Gray",
                        "-negate", "-resize", "300%", "-threshold", "60%", strip], check=True)
        text = subprocess.run(["tesseract", strip, "stdout", "--psm", "6"], capture_output=True, text=True).stdout
        rows += [l.strip() for l in text.splitlines() if l.strip()]
        os.remove(strip)
    return rows


def shown_as(rows, label):
    """What the view shows beside `label`: the rest of its line, without the automation button."""
    for row in rows:
        found = re.search(rf"(?:^|\s){re.escape(label)}\s+(.*?)\s+\S?M\b", row + " M")
        if found:
            return found.group(1).strip()
    return None


# What a fresh instance's first sound runs, as the VST3 and the editor show it, and its described
# default where that differs: a generic view showing the default or nothing is not the running sound.
RUNNING = {"Nimbra": ("82", "76"), "Low-pass": ("2600", "2200"), "Chord formula": ("Major triad", None)}


# What Ardour 7.3 prints for each property value a plug-in tells it that its generic view has no
# widget for: the view takes plug-in messages for file-path properties only.
NO_CONTROL = "property change for property with no control"


def log_count(path, text):
    with open(path, errors="replace") as f:
        return f.read().count(text)


def generic_view(report, display, track, log_path):
    """Ardour's generic view of one instance (Alt and double-click on the strip entry), read by OCR."""
    before = set(display.windows())
    untaken = log_count(log_path, NO_CONTROL)
    x, y = STRIP_ENTRY[track]
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "keydown", "alt", "click", "--repeat", "2",
                    "--delay", "80", "1", "keyup", "alt"], check=True)
    window = None
    for _ in range(40):
        fresh = [w for w, n in display.windows().items() if w not in before and n.startswith(f"{track}: ")]
        if fresh:
            window = fresh[0]
            break
        time.sleep(0.5)
    if not report.check(f"{track}: generic view opens (Alt and double-click on the strip)", window is not None):
        return
    subprocess.run(["xdotool", "windowmove", window, "0", "0"], check=True)
    time.sleep(2.0)
    area = display.geometry(window)
    path = display.shot(f"{track.lower()}-generic.png", area)
    rows = ocr_rows(path, area[2], area[3])
    with open(path + ".txt", "w") as f:
        f.write("\n".join(rows) + "\n")
    seen = {label: shown_as(rows, label) for label in list(RUNNING) + ["Scale"]}
    if track == "LV2":
        # Opening the view sends the plug-in a patch:Get; the plug-in answers with every value.
        report.note(f"LV2: while the view opened Ardour printed \"{NO_CONTROL}\" "
                    f"{log_count(log_path, NO_CONTROL) - untaken} times (values the plug-in told it "
                    "that its view did not take)")
    report.note(f"{track}: generic view {path}, as read: " + "; ".join(f"{k} {v!r}" for k, v in seen.items()))
    report.check(f"{track}: generic view shows choices by their text", all(
        seen[label] and re.search(r"[A-Za-z]{3}", seen[label]) for label in ("Chord formula", "Scale")),
        f"Chord formula {seen['Chord formula']!r} (the first sound's is {RUNNING['Chord formula'][0]!r}), "
        f"Scale {seen['Scale']!r}")
    units = bool(seen["Low-pass"] and "Hz" in seen["Low-pass"])
    if track == "LV2":
        report.check("LV2: generic view shows units", units, f"Low-pass {seen['Low-pass']!r}, Nimbra {seen['Nimbra']!r}")
    else:
        # Ardour shows a VST3's value text alone; the unit the plug-in declares beside it is not shown.
        report.note(f"VST3: generic view {'shows' if units else 'shows no'} units: Low-pass {seen['Low-pass']!r}, "
                    f"Nimbra {seen['Nimbra']!r}")
    report.check(f"{track}: generic view shows the running values after loading the session", all(
        seen[label] and text in seen[label].replace(",", "") for label, (text, _) in RUNNING.items() if text[0].isdigit()),
        ", ".join(f"{label} {seen[label]!r} for {text}" + (f" (described default {d})" if d else "")
                  for label, (text, d) in RUNNING.items() if text[0].isdigit()))
    report.note(f"{track}: groups: " + ("the view names none of the parameter groups (Ardour 7.3 puts every "
                                        "parameter under \"Controls\")"
                                       if not any(g in rows for g in ("Harmony", "Sequence", "Layers"))
                                       else "group names appear in the view"))
    subprocess.run(["xdotool", "windowunmap", window], check=True)
    time.sleep(1.0)


def to_screen(area, spot):
    x, y, w, h = area
    s = min(w / DESIGN[0], h / DESIGN[1])
    return (round(x + (w - DESIGN[0] * s) / 2 + spot[0] * s), round(y + (h - DESIGN[1] * s) / 2 + spot[1] * s))


def open_editor(report, display, track, place):
    display.click(*STRIP_ENTRY[track], repeat=2)
    window = display.wait_window(rf"^{track}: Orindel RQ58 II", 20)
    if not report.check(f"{track}: editor window opens from the mixer strip", window is not None,
                        "double-click on the instrument in the strip"):
        return None, None
    time.sleep(1.0)
    # Without a window manager every window opens at the top left, over the mixer strips.
    subprocess.run(["xdotool", "windowmove", window, str(place[0]), str(place[1])], check=True)
    time.sleep(1.5)
    area = None
    # The LV2 view lives in a window of its own that Ardour places over its frame.
    for w in [window] + [w for w, n in display.windows().items() if n == "Ardour"]:
        area = display.editor_area(w)
        if area and area[2] >= 400:
            break
    frame = display.geometry(window)
    report.note(f"{track}: plug-in window {frame[2]}x{frame[3]}, editor view {area[2]}x{area[3]} at {area[0]},{area[1]}"
                if area else f"{track}: no editor view found in the window")
    return window, area


def gui(report, env, out, session, probe):
    display = Display(out)
    log = open(os.path.join(out, "ardour-gui.log"), "w")
    ardour = subprocess.Popen(["ardour", "-n", "-a", os.path.join(session, "trial.ardour")],
                              stdout=log, stderr=subprocess.STDOUT, env=env)
    try:
        # The title starts with "*" while the session holds changes not yet saved.
        main = display.wait_window(r"^\*?trial - Ardour$", 90)
        if not report.check("Ardour's window opens the session", main is not None):
            display.shot("ardour-start.png")
            return
        time.sleep(4.0)
        x, y, w, h = display.geometry(main)
        display.click(x + w - 22, y + 72)  # the "Mix" button
        time.sleep(2.0)
        report.note("mixer: " + display.shot("ardour-mixer.png"))
        found = probe.attach()
        report.check("probe taps the tracks in Ardour's GUI", set(TRACKS) <= set(found), str(found))
        log.flush()
        for track in TRACKS:
            generic_view(report, display, track, log.name)

        window, area = open_editor(report, display, "VST3", (1080, 0))
        if area:
            path = display.shot("vst3-editor.png", area)
            colours, spread = display.painted(path)
            report.check("VST3: editor painted", colours > 2000 and spread > 0.05,
                         f"{path}: {colours} colours, spread {spread:.3f}")
            display.click(*to_screen(area, CHORDS_TAB))
            time.sleep(1.0)
            report.note("Chords page: " + display.shot("vst3-chords.png", area))
            quiet = probe.window(0.5)["VST3"]
            display.press(*to_screen(area, pad_spot(0)))
            held = probe.window(2.0)["VST3"]
            display.shot("vst3-pad-held.png", area)
            display.release()
            report.check("VST3: pad 1 held with the mouse sounds", quiet < SILENT_DB and held > SOUNDING_DB,
                         f"before {quiet:.1f} dBFS, held 2 s peak {held:.1f} dBFS")

            # The window frame is Ardour's; a bigger frame should carry a bigger editor.
            x, y, w, h = display.geometry(window)
            subprocess.run(["xdotool", "windowsize", window, str(w + 350), str(h + 236)], check=True)
            time.sleep(2.0)
            bigger = display.editor_area(window)
            frame = display.geometry(window)
            report.note(f"VST3: frame resized to {frame[2]}x{frame[3]}, editor view now "
                        + (f"{bigger[2]}x{bigger[3]}" if bigger else "not found"))
            if bigger:
                display.shot("vst3-resized.png", bigger)

        window, area = open_editor(report, display, "LV2", (0, 760))
        if area:
            path = display.shot("lv2-editor.png", area)
            colours, spread = display.painted(path)
            report.check("LV2: editor painted", colours > 2000 and spread > 0.05,
                         f"{path}: {colours} colours, spread {spread:.3f}")
            display.click(*to_screen(area, STEPS_TAB))
            time.sleep(1.0)
            quiet = probe.window(0.5)["LV2"]
            display.click(*to_screen(area, PLAY_PATTERN))
            playing = probe.trace("LV2", PATTERN_SECONDS)
            display.shot("lv2-pattern.png", area)
            display.click(*to_screen(area, PLAY_PATTERN))
            report.check("LV2: Play pattern on the Steps page sounds", quiet < SILENT_DB and max(playing) > PATTERN_DB,
                         f"before {quiet:.1f} dBFS, then each second {per_second(playing)}")
        report.note("host with both editors: " + display.shot("ardour-both-editors.png"))
        report.check("Ardour still running", ardour.poll() is None)
    finally:
        if ardour.poll() is None:
            ardour.terminate()
            try:
                ardour.wait(timeout=20)
            except subprocess.TimeoutExpired:
                ardour.kill()
                ardour.wait()
        log.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--vst3", required=True)
    parser.add_argument("--lv2", required=True)
    parser.add_argument("--out", default="/tmp/orindel-ardour-trial")
    parser.add_argument("--hostcheck", help="build/tools/hostcheck, to compare the parameter lists")
    args = parser.parse_args()

    out = os.path.abspath(args.out)
    shutil.rmtree(out, ignore_errors=True)
    home = os.path.join(out, "home")
    config = os.path.join(home, ".config", "ardour7")
    os.makedirs(config)
    # A home of its own: Ardour's first-run wizard, engine choice and plug-in cache start clean.
    for kind, bundle in (("vst3", args.vst3), ("lv2", args.lv2)):
        shutil.copytree(bundle, os.path.join(home, "." + kind, os.path.basename(bundle.rstrip("/"))))
    open(os.path.join(config, ".a7"), "w").close()
    with open(os.path.join(config, "config"), "w") as f:
        f.write(ENGINE_CONFIG)
    with open(os.path.join(config, "instant.xml"), "w") as f:
        f.write(INSTANT)
    env = dict(os.environ, HOME=home, JACK_DEFAULT_SERVER=SERVER, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"))
    env.pop("JACK_NO_START_SERVER", None)

    report = Report()
    scan_env = dict(env, LD_LIBRARY_PATH="/usr/lib/ardour7")
    vst3 = os.path.join(home, ".vst3", os.path.basename(args.vst3.rstrip("/")))
    scan = subprocess.run(["/usr/lib/ardour7/ardour-vst3-scanner", "-f", vst3], env=scan_env,
                          capture_output=True, text=True)
    report.check("Ardour's VST3 scanner indexes the bundle", scan.returncode == 0, scan.stderr.strip()[-200:])

    jackd_log = open(os.path.join(out, "jackd.log"), "w")
    jackd = subprocess.Popen(["jackd", "-n", SERVER, "-d", "dummy", "-r", "48000", "-p", "512"],
                             stdout=jackd_log, stderr=subprocess.STDOUT, env=env)
    os.environ["JACK_DEFAULT_SERVER"] = SERVER
    probe = None
    try:
        for _ in range(50):
            try:
                probe = Probe()
                break
            except jack.JackError:
                time.sleep(0.2)
        if not report.check("JACK dummy server at 48 kHz, 512 frames", probe is not None):
            return 1
        hostcheck = [args.hostcheck, vst3] if args.hostcheck and os.path.exists(args.hostcheck) else None
        session = headless(report, env, out, probe, hostcheck)
        gui(report, env, out, session, probe)
    except Exception as error:
        report.check("trial ran to the end", False, f"{type(error).__name__}: {error}")
    finally:
        if probe:
            probe.client.deactivate()
            probe.client.close()
        jackd.terminate()
        jackd.wait()
        jackd_log.close()

    for name in ("ardour-lua.log", "ardour-gui.log"):
        if not os.path.exists(os.path.join(out, name)):
            continue
        with open(os.path.join(out, name), errors="replace") as f:
            lines = [l.strip() for l in f if re.search(r"JUCE|assert|Orindel|Corvane|error|fail|crash", l, re.I)]
        for line in sorted(set(lines))[:20]:
            report.note(f"{name}: {line}")
    print(f"{report.passed} passed, {report.failed} failed")
    print(f"Logs and screenshots in {out}")
    return 1 if report.failed else 0


if __name__ == "__main__":
    sys.exit(main())
