# SPDX-License-Identifier: Apache-2.0
"""SoapySDRUtil with the vorn module: soapysdrutil_test.py SOAPYSDRUTIL find|probe|rate.

find:  the card is listed with its label and serial, and not listed when no card answers.
probe: the device is described: 4 RX channels, no TX, CS16 (full scale 32768) and CF32, the clock
       sources, the trigger setting, the sample rate range.
rate:  --rate reads the card in real time, prints a rate line every 5 s, each over the whole run so
       far, and runs until SIGINT (it then exits 1 whatever happened). The test waits for two rate
       lines and stops it. A reader cannot get more samples than the card made in real time, so each
       rate must be above 0 and at most the rate asked: a module that makes up data, or sets the card
       to a higher rate than asked, fails. How far below the rate it is, and how many
       overflows it counts, are the machine's: a reader on a busy machine (two cores, a sanitizer)
       falls behind and loses blocks, which the module tells as overflows and SoapySDRUtil counts;
       that they are not silent is judged by the device tests, which control when the reader stalls.
       It runs with SOAPY_SDR_LOG_LEVEL=DEBUG: the plug-in's summary and the driver's lines show.
Every run's output must be valid UTF-8, and show the plug-in's summary only at debug level.
"""

import os
import re
import select
import signal
import subprocess
import sys
import time

import client_checks

RATE = 2e6
# Until the second rate line: 10 s of streaming after a start that takes seconds in a sanitizer build.
RATE_DEADLINE_S = 35
# SoapySDRUtil's clock against the card's over 10 s, and the rate line's rounding.
RATE_MARGIN = 1.01
RATE_LINE = re.compile(r"([0-9.e+-]+) Msps\t[^\n]*\n")


# What every run's console got wrong, judged after the mode's own checks.
CONSOLE_FAILURES = []


def console(data, shown):
    """The run's output as text; its console failures are kept in CONSOLE_FAILURES."""
    text = data.decode(errors="replace")
    CONSOLE_FAILURES.extend(client_checks.utf8_failures("SoapySDRUtil's output", data))
    CONSOLE_FAILURES.extend(client_checks.summary_failures(text, shown))
    return text


def run(util, *arguments, env=None):
    env = dict(env or os.environ)
    env.pop("SOAPY_SDR_LOG_LEVEL", None)
    done = subprocess.run([util, *arguments], capture_output=True, timeout=30, env=env)
    return console(done.stdout + done.stderr, shown=False)


def missing(text, wanted):
    return [f"no {line!r} in the output" for line in wanted if line not in text]


def find(util):
    text = run(util, "--find=driver=vorn")
    failures = missing(text, ["driver = vorn", "label = VornCarder digitizer, 4 channels with DDC",
                              "serial = 0"])
    absent = run(util, "--find=driver=vorn", env=dict(os.environ, RMID_SIM_FAULTS="no-device"))
    if "driver = vorn" in absent or "No devices found" not in absent:
        failures.append("a card is listed although none answers")
    if "no card answers" not in absent:
        failures.append("the reason no card is listed is not logged")
    return text + absent, failures


def probe(util):
    text = run(util, "--probe=driver=vorn")
    return text, missing(text, [
        "driver=vorn",
        "Channels: 4 Rx, 0 Tx",
        "Clock sources: internal, external, reference",
        "[key=trigger, default=internal, type=string, options=(internal, external)]",
        "-- RX Channel 3",
        "Stream formats: CS16, CF32",
        "Native format: CS16 [full-scale=32768]",
        "Sample rates: [0.01, 250] MSps",
        "Filter bandwidths: [0.009, 225] MHz",
        "Corrections: DC removal",
        "RF freq range: [0.5, 249.5] MHz",
    ])


def rate_lines(text):
    return RATE_LINE.findall(text.replace("\b", "\n"))


def rate(util):
    process = subprocess.Popen(
        [util, "--args=driver=vorn", f"--rate={RATE:g}", "--direction=RX", "--channels=0, 2"],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, preexec_fn=client_checks.end_with_parent,
        env=dict(os.environ, SOAPY_SDR_LOG_LEVEL="DEBUG"))
    # Its output as it comes: the spinner flushes it every 300 ms.
    output = b""
    deadline = time.monotonic() + RATE_DEADLINE_S
    while len(rate_lines(output.decode(errors="replace"))) < 2 and time.monotonic() < deadline:
        if select.select([process.stdout], [], [], 1)[0]:
            chunk = os.read(process.stdout.fileno(), 65536)
            if not chunk:
                break
            output += chunk
    process.send_signal(signal.SIGINT)
    try:
        rest, _ = process.communicate(timeout=15)
    except subprocess.TimeoutExpired:
        process.kill()
        rest, _ = process.communicate()
        return (output + rest).decode(errors="replace"), ["SoapySDRUtil did not end after SIGINT"]
    text = console(output + rest, shown=True)
    rates = [float(value) * 1e6 for value in rate_lines(text)]
    failures = []
    if len(rates) < 2:
        failures.append(f"{len(rates)} rate lines in {RATE_DEADLINE_S} s, two expected")
    for measured in rates:
        if not 0 < measured <= RATE_MARGIN * RATE:
            failures.append(f"{measured:g} samples/s read, {RATE:g} asked: more than the card made, or none")
    if "Unexpected stream error" in text:
        failures.append("SoapySDRUtil ended on a stream error")
    if "acquisition ended, stopped by the host" not in text:
        failures.append("the card's acquisition did not end with the stream")
    return text, failures


def main():
    util, mode = sys.argv[1], sys.argv[2]
    text, failures = {"find": find, "probe": probe, "rate": rate}[mode](util)
    failures += CONSOLE_FAILURES
    print(text)
    for failure in failures:
        print(failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
