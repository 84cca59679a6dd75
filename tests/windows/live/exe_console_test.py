#!/usr/bin/env python3
"""The console modes of "ZBVELMORA Live.exe" under Wine, against the test's own PulseAudio server
(scripts/pulse-env.sh): what "--list" prints is compared with what the server itself reports, and "--test"
runs the real engine between a 44.1 kHz monitor and a 48 kHz sink, into a feedback loop, towards a name
that does not exist, and into a sink that is unloaded while the test runs.

Usage: console_test.py EXE   (WINEPREFIX and PULSE_SERVER set; exit 77 without a PulseAudio server)
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

EXE = None

# Text-table rows the modes print (the failure texts follow the language; the fixed lines are German).
FEEDBACK = {"en": "Feedback: the input is the loopback of the output",
            "de": "R\u00fcckkopplung: Der Eingang ist das Loopback des Ausgangs"}
INVALIDATED = {"en": "Device was disconnected or changed", "de": "Ger\u00e4t wurde getrennt oder ge\u00e4ndert"}
CHANNELS = {"en": "channels", "de": "Kan\u00e4le"}


def run(args, lang="en", timeout=60, during=None):
    """Runs the program; returns (exit code, stdout as text, seconds). during(path, proc) may act while it
    runs, watching the output file grow."""
    env = dict(os.environ, ZBRILLO_NO_STATE="1", ZBVM_LANG=lang)
    env.setdefault("WINEDEBUG", "-all")
    env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
    with tempfile.NamedTemporaryFile(prefix="zblive", suffix=".txt", delete=False) as f:
        path = f.name
    try:
        with open(path, "wb") as out:
            t0 = time.monotonic()
            # Output to a file, never a pipe: Wine services started by the program would keep a pipe open.
            p = subprocess.Popen(["wine", EXE] + args, stdin=subprocess.DEVNULL, stdout=out,
                                 stderr=subprocess.DEVNULL, env=env)
            if during:
                during(path, p)
            rc = p.wait(timeout=timeout)
            seconds = time.monotonic() - t0
        with open(path, "rb") as f:
            raw = f.read()
    finally:
        os.unlink(path)
    return rc, raw.decode("utf-8"), seconds  # strict: the modes write UTF-8


def pactl_json(*what):
    return json.loads(subprocess.run(["pactl", "-f", "json"] + list(what), check=True, capture_output=True,
                                     text=True).stdout)


def spec(entry):
    # pactl names the field after its "Sample Spec..." line; match it by its stem.
    text = next(v for k, v in entry.items() if k.startswith("sample_spec"))
    m = re.match(r"\S+ (\d+)ch (\d+)Hz", text)
    return int(m.group(1)), int(m.group(2))


def display(name, channels, lang, loopback=False):
    suffix = "  (%d %s)" % (channels, CHANNELS[lang]) if channels > 2 else ""
    return ("Loopback: " if loopback else "") + name + suffix


def expected_lists(lang):
    """EIN and AUS lines as the server describes its devices: every source (the sinks' monitors) is a capture
    endpoint, every sink a render endpoint with a loopback input, plus Wine's default entry of each kind."""
    info = pactl_json("info")
    sinks = pactl_json("list", "sinks")
    sources = pactl_json("list", "sources")
    default_sink = next(s for s in sinks if s["name"] == info["default_sink_name"])
    default_source = next(s for s in sources if s["name"] == info["default_source_name"])
    renders = [("PulseAudio",) + spec(default_sink)] + [(s["description"],) + spec(s) for s in sinks]
    captures = [("PulseAudio",) + spec(default_source)] + [(s["description"],) + spec(s) for s in sources]

    def line(kind, name, ch, rate, loop=False):
        return "%s  %s  [%d Kan., %d Hz]" % (kind, display(name, ch, lang, loop), ch, rate)

    ein = [line("EIN", *c) for c in captures] + [line("EIN", *r, loop=True) for r in renders]
    aus = [line("AUS", *r) for r in renders]
    return ein, aus


SECOND = re.compile(r"^  +(\d+) s: Ein-Pakete (\d+), Aus-R\u00fcckrufe (\d+), Aussetzer (\d+), "
                    r"L\u00fccken (\d+), Ring (\d+\.\d) ms, Latenz (\d+\.\d) ms, DSP (\d+\.\d) %$")
FINAL = re.compile(r"^Test: (OK|FEHLER) \(Aussetzer (\d+), h\u00f6chste DSP-Last (\d+\.\d) %(.*)\)$")

# The 44.1 kHz monitor into the 48 kHz sink, 10 ms asked: the input period is 441 frames, the output buffer
# 1440 frames; both streams report 20 ms of stream latency and the core 1.11 ms, so the total less the ring
# is 10 + 20 + 30 + 20 + 1.11 ms. The ring holds 1.5 x (1440 x 44100 / 48000 + 441) + 66 input frames.
RING_TARGET_MS = (1.5 * (1440 * 44100 / 48000 + 441) + 66) / 44100 * 1000
RING_RESYNC_MS = RING_TARGET_MS + 2 * (1440 * 44100 / 48000 + 441) / 44100 * 1000


def parse_test(text):
    lines = text.split("\n")
    assert lines[-1] == "", "output must end with a line feed"
    lines = lines[:-1]
    seconds = [SECOND.match(l) for l in lines[2:-1]]
    return lines[:2], [tuple(float(g) for g in m.groups()) if m else l for m, l in zip(seconds, lines[2:-1])], \
        lines[-1]


class ConsoleModes(unittest.TestCase):
    def test_list_every_device_in_both_languages(self):
        for lang in ("en", "de"):
            with self.subTest(lang=lang):
                rc, out, secs = run(["--list"], lang)
                self.assertEqual(rc, 0)
                self.assertTrue(out.endswith("\n") and "\r" not in out)
                lines = out.split("\n")[:-1]
                ein, aus = expected_lists(lang)
                got_ein = [l for l in lines if l.startswith("EIN  ")]
                got_aus = [l for l in lines if l.startswith("AUS  ")]
                self.assertEqual(len(got_ein) + len(got_aus), len(lines), out)
                # The system's order is not stable: compared as sets, with the count.
                self.assertEqual(sorted(got_ein), sorted(ein))
                self.assertEqual(sorted(got_aus), sorted(aus))
                # Inputs first, capture endpoints before the loopback entries, then the outputs.
                kinds = ["A" if l.startswith("AUS") else "L" if l.startswith("EIN  Loopback: ") else "C"
                         for l in lines]
                self.assertEqual(kinds, sorted(kinds, key="CLA".index), out)
                eight = [l for l in lines if "ZB_Eight" in l]
                self.assertEqual(len(eight), 3)
                for l in eight:
                    self.assertIn("ZB_Eight  (8 %s)  [8 Kan., 48000 Hz]" % CHANNELS[lang], l)
                print("--list (%s): %d inputs, %d outputs, %.1f s" % (lang, len(got_ein), len(got_aus), secs))

    def test_endpoint_test_44k_monitor_into_48k_sink(self):
        # Wine's start-up (first capture packets up to 1.4 s late, render wake-ups missing in the first second)
        # leaves the ring 40 to 75 ms above its target, close to the fill at which it resynchronises. One such
        # resync (one dropout) is tolerated; what a loaded machine can move (rates, dropouts, DSP peaks) gets
        # up to three runs.
        for attempt in (1, 2, 3):
            problems = self.one_test_run()
            if not problems:
                return
            print("attempt %d: %s" % (attempt, "; ".join(problems)))
        self.fail("; ".join(problems))

    def one_test_run(self):
        rc, out, secs = run(["--test", "Monitor of ZB_C", "ZB_A", "5"])
        print(out, end="")
        header, seconds, final = parse_test(out)
        # Format faults fail at once; only figures that Wine's timing moves count for a second attempt.
        self.assertEqual(header, ["Ein: Monitor of ZB_C (44100 Hz, Periode 441, float)",
                                  "Aus: ZB_A (48000 Hz, Puffer 1440)"])
        for s in seconds:
            self.assertIsInstance(s, tuple, "per-second line not understood: %r" % (s,))
        self.assertTrue(4 <= len(seconds) <= 6, "%d per-second lines" % len(seconds))
        m = FINAL.match(final)
        self.assertIsNotNone(m, final)
        problems = []
        check = lambda ok, what: ok or problems.append(what)
        check(rc == 0, "exit code %d" % rc)
        check(m.group(1) == "OK" and int(m.group(2)) <= 1 and m.group(4) == "", "final line %r" % final)
        # The closing line's peak is the largest of the per-second peaks.
        self.assertAlmostEqual(float(m.group(3)), max(s[7] for s in seconds), delta=0.051)
        self.assertTrue(1 <= seconds[0][0] <= 2)
        for k, s in enumerate(seconds):
            t, packets, render, dropouts, gaps, ring, latency, dsp = s
            check(dropouts <= 1 and gaps == 0, "second %d: dropouts %d, gaps %d" % (t, dropouts, gaps))
            self.assertAlmostEqual(latency - ring, 81.11, delta=0.5, msg="second %d" % t)
            check(dsp < 50.0, "second %d: DSP %.1f %%" % (t, dsp))
            if k:
                self.assertTrue(1 <= t - seconds[k - 1][0] <= 2, "seconds %s" % [x[0] for x in seconds])
                # Counted from the third line: the first packets may come 1.4 s after the start. A starved
                # thread on a loaded machine costs a few wake-ups in one second; a wrong period halves or
                # doubles them all.
                if k >= 2:
                    for name, i in (("packets", 1), ("render callbacks", 2)):
                        step = s[i] - seconds[k - 1][i]
                        check(50 <= step <= 150, "second %d: %s up %d" % (t, name, step))
        for name, i in (("packets", 1), ("render callbacks", 2)):
            mean = (seconds[-1][i] - seconds[1][i]) / (len(seconds) - 2)
            check(80 <= mean <= 120, "%s up %.1f per line from the third" % (name, mean))
        ring = seconds[-1][5]
        # The ring either sits at its target or still works off Wine's start-up backlog (at most 0.5 % per
        # second), below the level at which it would resynchronise.
        check(0.8 * RING_TARGET_MS <= ring <= RING_RESYNC_MS,
              "ring %.1f ms, target %.1f, resync above %.1f" % (ring, RING_TARGET_MS, RING_RESYNC_MS))
        check(5.0 <= secs <= 15.0, "ran %.1f s" % secs)
        print("--test 5 s: %d lines, ring %.1f ms (target %.1f), latency less ring %.2f ms, peak DSP %s %%, "
              "dropouts %s, %.1f s in all" % (len(seconds), ring, RING_TARGET_MS, seconds[-1][6] - ring, m.group(3),
                                              m.group(2), secs))
        return problems

    def test_zero_seconds_gives_header_and_verdict_only(self):
        rc, out, secs = run(["--test", "Monitor of ZB_A", "ZB_B", "0"])
        header, seconds, final = parse_test(out)
        self.assertEqual(header, ["Ein: Monitor of ZB_A (48000 Hz, Periode 480, float)",
                                  "Aus: ZB_B (48000 Hz, Puffer 1440)"])
        self.assertEqual(seconds, [])
        m = FINAL.match(final)
        self.assertIsNotNone(m, final)
        # Whether a packet and a callback came already decides; the verdict and the exit code agree.
        self.assertEqual(rc, 0 if m.group(1) == "OK" else 1)
        self.assertEqual(m.group(4), "")
        self.assertLess(secs, 5.0)

    def test_refusals(self):
        cases = [  # (what, args, lang, exit code, output)
            ("unknown input", ["--test", "no such device", "ZB_A", "5"], "en", 2,
             "Ger\u00e4t nicht gefunden (siehe --list)\n"),
            ("unknown output, input found", ["--test", "ZB_A", "ZB_Q", "5"], "en", 2,
             "Ger\u00e4t nicht gefunden (siehe --list)\n"),
            ("loopback of the output itself", ["--test", "loop:ZB_B", "ZB_B", "5"], "en", 1,
             "Start fehlgeschlagen: %s\n" % FEEDBACK["en"]),
            ("the same in German", ["--test", "loop:zb_b", "ZB_B", "5", "20"], "de", 1,
             "Start fehlgeschlagen: %s\n" % FEEDBACK["de"]),
        ]
        for what, args, lang, code, text in cases:
            with self.subTest(what=what):
                rc, out, secs = run(args, lang)
                self.assertEqual((rc, out), (code, text))
                self.assertLess(secs, 10.0, "refused without running")

    def test_output_sink_unloaded_while_testing(self):
        idx = subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=zbGone", "rate=48000",
                              "channels=2", "sink_properties=device.description=ZB_Gone"],
                             check=True, capture_output=True, text=True).stdout.strip()
        unloaded, flowing = [], []

        def unload_when_running(path, proc):
            # Once a per-second line shows packets and render callbacks, both streams carry data: the sink goes
            # 1.5 s later. (Wine's first packets may come seconds after the header on a loaded machine.)
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and proc.poll() is None and not flowing:
                with open(path, "rb") as f:
                    lines = f.read().decode("utf-8", "replace").split("\n")
                flowing.extend(int(m.group(1)) for m in map(SECOND.match, lines)
                               if m and int(m.group(2)) > 0 and int(m.group(3)) > 0)
                time.sleep(0.05)
            time.sleep(1.5)
            subprocess.run(["pactl", "unload-module", idx], check=True)
            unloaded.append(time.monotonic())

        try:
            rc, out, secs = run(["--test", "Monitor of ZB_A", "ZB_Gone", "20"], during=unload_when_running)
        finally:
            if not unloaded:
                subprocess.run(["pactl", "unload-module", idx])
        print(out, end="")
        header, seconds, final = parse_test(out)
        self.assertEqual(header[1], "Aus: ZB_Gone (48000 Hz, Puffer 1440)")
        self.assertEqual(rc, 1)
        m = FINAL.match(final)
        self.assertIsNotNone(m, final)
        self.assertEqual(m.group(1), "FEHLER")
        self.assertEqual(m.group(4), ", " + INVALIDATED["en"])
        # The failure ends the run at once, long before the 20 s asked for: a few seconds of its own clock after
        # the streams flowed.
        self.assertTrue(flowing, "no per-second line with packets and render callbacks")
        last = max((s[0] for s in seconds if isinstance(s, tuple)), default=0)
        self.assertLessEqual(last, flowing[0] + 6, "per-second lines %s" % seconds)
        self.assertLess(secs, 19.0)
        print("sink unloaded: exit %d after %.1f s, %d per-second lines" % (rc, secs, len(seconds)))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    EXE = sys.argv.pop(1)
    if not os.environ.get("PULSE_SERVER") or subprocess.run(["pactl", "info"], capture_output=True).returncode:
        print("no test PulseAudio server")
        sys.exit(77)
    unittest.main(verbosity=2)
