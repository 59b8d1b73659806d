#!/usr/bin/env python3
"""Validates the LV2 bundle's description against the LV2 specifications installed on the
system and fails on any finding that is not one of the known ones below.

    lv2_validate.py LV2_VALIDATE BUNDLE.lv2 PLUGIN_URI

Known findings, each counted and printed:
- lv2:portProperty and pg:group on a parameter: the validator reads these properties' domain
  (ports) strictly, while hosts read a parameter's integer, enumeration, toggled and logarithmic
  hints and its group from them, as they do a port's.
- Statements the framework writes the same way for every plug-in: the project's maintainer and
  release, the editor's extension data and optional features, and the state key of the
  framework's program preset.
"""
import collections
import re
import shutil
import subprocess
import sys
import tempfile


def findings(output):
    """(message, [subject, predicate, object]) for every error and warning block."""
    result = []
    for line in output.splitlines():
        match = re.match(r"^(error|warning): (.*)$", line)
        if match:
            result.append((match.group(2), []))
        elif result and line.startswith(" ") and line.strip():
            result[-1][1].append(line.strip())
    return result


def known(message, terms, uri):
    subject = terms[0] if terms else ""
    predicate = terms[1] if len(terms) > 1 else ""
    lv2 = "http://lv2plug.in/ns/lv2core#"
    if (message == f"Subject not in domain <{lv2}Port>"
            and predicate in (lv2 + "portProperty", "http://lv2plug.in/ns/ext/port-groups#group")
            and subject.startswith(uri + ":")):
        return "hint or group of a parameter"
    if message == "Subject not in domain <http://usefulinc.com/ns/doap#Project>" and subject == uri:
        return "framework: project details"
    if message in (f"Object not in range <{lv2}ExtensionData>", f"Object not in range <{lv2}Feature>") \
            and subject == uri + ":UI":
        return "framework: editor features"
    if message in ("Use of undefined property", f"Property <{uri}:Program> has no label") \
            and predicate == uri + ":Program":
        return "framework: program preset state"
    return None


def main():
    validate, bundle, uri = sys.argv[1:4]
    # The validator script splits its arguments at spaces, and the bundle's name has some.
    with tempfile.TemporaryDirectory() as folder:
        files = [shutil.copy(f"{bundle}/{name}", folder) for name in ("manifest.ttl", "dsp.ttl", "ui.ttl")]
        run = subprocess.run([validate, *files], capture_output=True, text=True)
    output = run.stdout + run.stderr
    # It exits with 1 when it finds anything, so only its summary tells that it ran to the end.
    summary = [line for line in output.splitlines() if line.startswith("Found ")]
    if not summary:
        print(output)
        print(f"FAIL: the validator did not finish (exit {run.returncode})")
        return 1

    kinds = collections.Counter()
    unknown = []
    for message, terms in findings(output):
        kind = known(message, terms, uri)
        if kind is None:
            unknown.append(f"{message}: {' '.join(terms)}")
        else:
            kinds[kind] += 1
    print(summary[-1])
    for kind, count in sorted(kinds.items()):
        print(f"  known, {kind}: {count}")
    for finding in unknown:
        print(f"  NEW: {finding}")
    return 1 if unknown else 0


if __name__ == "__main__":
    sys.exit(main())
