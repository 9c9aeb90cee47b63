# SPDX-License-Identifier: Apache-2.0
"""CubicSDR (Debian's cubicsdr 0.2.7) on the vorn module, as a user starts it: no configuration of its
own, under Xvfb with a PulseAudio server for its audio.

CubicSDR opens its device dialog at every start: nothing preselects a device (its command line takes
a configuration name and a module path only, and its configuration keeps the settings of a device,
not a choice of one). The test clicks the card in the dialog's tree and Start, as a user does, with
xdotool, once CubicSDR has listed the devices, until the dialog closes. CubicSDR then streams at its
own default rate and frequency.

What CubicSDR shows is read from screenshots. Channel 0's tone lies at 1/16 of the sample rate above
the DDC frequency (within half a bin of the card's period), whatever the rate, so in the waterfall,
which spans the rate, it draws a vertical line in the colours of a strong signal at 0.5 + 1/16 of the
waterfall's width from its left edge. The test waits for that line, then, OBSERVE_S seconds later,
for the waterfall to have moved on from the picture in which the line was found (new lines: the data
still come), with CubicSDR still running. The last screenshot is kept as cubicsdr.png in the directory
given.

Run as  cubicsdr_test.py [--require] OUTPUT_DIRECTORY  (see app_session.py).
"""

import os
import subprocess
import time

import numpy

import app_session

DEADLINE_S = 90
DIALOG = "CubicSDR :: SDR Devices"
# In the dialog's window, with Debian's fonts: the card's line in its tree (Devices, Local, then the
# local devices) and its Start button.
CARD_IN_DIALOG = (208, 64)
START_IN_DIALOG = (288, 412)
LINE_ROWS = 30  # about a second of waterfall lines
TONE_PLACE = 0.5 + 1 / 16
PLACE_TOLERANCE = 0.01  # of the waterfall's width: 25 kHz at 2.5e6 samples/s, the tone 156 kHz from the centre
OBSERVE_S = 5
CLICK_AGAIN_S = 10


def xdotool(session, *arguments):
    return subprocess.run(["xdotool", *arguments], env=session.environment, capture_output=True, text=True,
                          timeout=max(5, session.left())).stdout.split()


def tone_line(picture):
    """Where picture shows a vertical line of a strong signal's colours (red to yellow in CubicSDR's
    theme: much red, little blue) at least LINE_ROWS long: (its middle column, its first and last row),
    or None. The line is the longest such run and the runs beside it that overlap it."""
    strong = (picture[:, :, 0] >= 200) & (picture[:, :, 2] <= 100)
    runs = {}  # column: (first row, last row) of its longest run
    for column in numpy.flatnonzero(strong.sum(axis=0) >= LINE_ROWS):
        edges = numpy.diff(numpy.concatenate(([0], strong[:, column].astype(numpy.int8), [0])))
        starts, ends = numpy.flatnonzero(edges == 1), numpy.flatnonzero(edges == -1)
        longest = int(numpy.argmax(ends - starts))
        if ends[longest] - starts[longest] >= LINE_ROWS:
            runs[int(column)] = (int(starts[longest]), int(ends[longest]) - 1)
    if not runs:
        return None
    middle = max(runs, key=lambda column: runs[column][1] - runs[column][0])
    first, last = runs[middle]
    left = right = middle
    while left - 1 in runs and runs[left - 1][0] <= last and runs[left - 1][1] >= first:
        left -= 1
        first, last = max(first, runs[left][0]), min(last, runs[left][1])
    while right + 1 in runs and runs[right + 1][0] <= last and runs[right + 1][1] >= first:
        right += 1
        first, last = max(first, runs[right][0]), min(last, runs[right][1])
    return (left + right) / 2, first, last


def place_in_waterfall(picture, line):
    """The line's place as a fraction of the waterfall's width, and the waterfall's first and last
    column: the waterfall is the run of columns around the line that are coloured (not grey, white
    or black) in most of the line's rows."""
    column, first, last = line
    rows = picture[first:last + 1].astype(int)
    coloured = numpy.mean(rows.max(axis=2) - rows.min(axis=2) > 30, axis=0) > 0.5
    left = right = int(column)
    while left > 0 and coloured[left - 1]:
        left -= 1
    while right + 1 < len(coloured) and coloured[right + 1]:
        right += 1
    return (column + 0.5 - left) / (right + 1 - left), left, right


def start_on_the_card(session, cubicsdr):
    """Clicks the card in CubicSDR's device dialog, then Start, once CubicSDR has listed the devices,
    and again each CLICK_AGAIN_S while the dialog stays open (clicks before the list is filled do
    nothing), until the dialog has closed; then moves the pointer off CubicSDR's window. (Not a
    double-click on the card: the dialog closes on the second press, and the release that follows,
    in the waterfall then, adds a demodulator there.)"""
    opened = []

    def dialog_open():
        # Visible only: a closed dialog's window can outlive it for a while, unmapped.
        return xdotool(session, "search", "--onlyvisible", "--name", f"^{DIALOG}$")

    def dialog_closed():
        windows = dialog_open()
        if windows and "enumeration complete" in session.log("CubicSDR"):
            opened.append(windows[0])
            for place in CARD_IN_DIALOG, START_IN_DIALOG:
                xdotool(session, "mousemove", "--window", windows[0], *map(str, place), "click", "1")
            # Clicks after the dialog has closed would land in the waterfall and add a demodulator
            # there: the next ones only after the dialog had time to close.
            closing = time.monotonic() + CLICK_AGAIN_S
            while dialog_open() and time.monotonic() < closing:
                time.sleep(0.2)
            windows = dialog_open()
        return opened and not windows

    session.wait_for("CubicSDR's device dialog opened and closed on the card", dialog_closed, process=cubicsdr)
    xdotool(session, "mousemove", "0", "0")


def inside(session, output):
    cubicsdr = session.start("CubicSDR", ["CubicSDR"])
    start_on_the_card(session, cubicsdr)
    pictures = [None]  # the last screenshot taken

    def line_shown():
        pictures[0] = session.capture()
        return tone_line(pictures[0])

    line = session.wait_for(f"a vertical line of at least {LINE_ROWS} rows in the waterfall", line_shown,
                            process=cubicsdr)
    place, left, right = place_in_waterfall(pictures[0], line)
    print(f"CubicSDR: the tone's line at column {line[0]}, rows {line[1]} to {line[2]}, in the waterfall's "
          f"columns {left} to {right}: at {place:.4f} of its width")
    failures = []
    if abs(place - TONE_PLACE) > PLACE_TOLERANCE:
        failures.append(f"the tone is at {place:.4f} of the waterfall's width, not at {TONE_PLACE:.4f}")
    seen = pictures[0][line[1]:line[2] + 1, left:right + 1]
    time.sleep(OBSERVE_S)  # how long CubicSDR runs on; what it must show then is awaited below

    def moved_on():
        picture = session.capture()
        return tone_line(picture) and not numpy.array_equal(picture[line[1]:line[2] + 1, left:right + 1], seen)

    session.wait_for(f"the waterfall moved on, with the tone, {OBSERVE_S} s later", moved_on, process=cubicsdr)
    session.screenshot(os.path.join(output, "cubicsdr.png"))
    if cubicsdr.poll() is not None:
        failures.append(f"CubicSDR ended ({cubicsdr.returncode})")
    return failures


if __name__ == "__main__":
    app_session.main(inside, DEADLINE_S)
