# SPDX-License-Identifier: Apache-2.0
"""SoapySDRUtil with the vorn module: soapysdrutil_test.py SOAPYSDRUTIL find|probe|rate.

find:  the card is listed with its label and serial, and not listed when no card answers.
probe: the device is described: 4 RX channels, no TX, CS16 (full scale 32768) and CF32, the clock
       sources, the trigger setting, the sample rate range.
rate:  --rate runs until SIGINT (it then exits 1 whatever happened) and prints a rate line every
       5 s, each over the whole run so far, the stream's start included. It runs past the second
       line and is stopped; the rate between the two lines (twice the second less the first, the
       lines coming at 5 s and 10 s) leaves out the start, which takes seconds in a sanitizer build
       or on a loaded machine, and must be near the rate asked, with no overflow. A reader that was
       behind at the first line catches up before the second, so the margin above the rate is wider
       than below it; a rate off by a factor of the decimation still fails.
"""

import os
import re
import signal
import subprocess
import sys
import time

import client_checks

RATE = 2e6
RATE_RUN_S = 11.5


def run(util, *arguments, env=None):
    done = subprocess.run([util, *arguments], capture_output=True, timeout=30, env=env)
    return done.stdout.decode(errors="replace") + done.stderr.decode(errors="replace")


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
        "Sample rates: [2.44141e-10, 250] MSps",
        "DDC freq range: [0, 250] MHz",
    ])


def rate(util):
    process = subprocess.Popen(
        [util, "--args=driver=vorn", f"--rate={RATE:g}", "--direction=RX", "--channels=0, 2"],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, preexec_fn=client_checks.end_with_parent)
    time.sleep(RATE_RUN_S)
    process.send_signal(signal.SIGINT)
    try:
        output, _ = process.communicate(timeout=15)
    except subprocess.TimeoutExpired:
        process.kill()
        output, _ = process.communicate()
        return output.decode(errors="replace"), ["SoapySDRUtil did not end after SIGINT"]
    text = output.decode(errors="replace")
    lines = [line for line in text.replace("\b", "\n").splitlines() if "Msps\t" in line]
    if len(lines) < 2:
        return text, ["fewer than two rate lines"]
    failures = []
    first, second = (float(re.search(r"([0-9.e+-]+) Msps", line).group(1)) * 1e6 for line in lines[:2])
    measured = 2 * second - first
    if not 0.8 * RATE <= measured <= 1.25 * RATE:
        failures.append(f"{measured:g} samples/s measured between the rate lines, {RATE:g} asked")
    if "Overflows" in lines[-1]:
        failures.append(f"overflows: {lines[-1].strip()}")
    if "0 lost" not in text:
        failures.append("the card's end line does not report 0 lost")
    return text, failures


def main():
    util, mode = sys.argv[1], sys.argv[2]
    text, failures = {"find": find, "probe": probe, "rate": rate}[mode](util)
    print(text)
    for failure in failures:
        print(failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
