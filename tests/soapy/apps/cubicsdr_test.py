# SPDX-License-Identifier: Apache-2.0
"""CubicSDR (Debian's cubicsdr 0.2.7) on the vorn module, as a user starts it: no configuration of its
own, under Xvfb with a PulseAudio server for its audio.

CubicSDR opens its device dialog at every start: nothing preselects a device (its command line takes
a configuration name and a module path only, and its configuration keeps the settings of a device,
not a choice of one). The test double-clicks the card in the dialog's tree, as a user does, with
xdotool, as long as the dialog is open. CubicSDR then streams at its own default rate and frequency.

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
# The card's line in the dialog's tree (Devices, Local, then the local devices), relative to the
# dialog's window, with Debian's fonts.
CARD_IN_DIALOG = (208, 64)
LINE_ROWS = 30  # about a second of waterfall lines
TONE_PLACE = 0.5 + 1 / 16
PLACE_TOLERANCE = 0.01  # of the waterfall's width: 25 kHz at 2.5e6 samples/s, the tone 156 kHz from the centre
OBSERVE_S = 5


def xdotool(session, *arguments):
    return subprocess.run(["xdotool", *arguments], env=session.environment, capture_output=True, text=True,
                          timeout=max(5, session.left())).stdout.split()


def tone_line(picture):
    """Where picture shows a vertical line of a strong signal's colours (red to yellow in CubicSDR's
    theme: much red, little blue) at least LINE_ROWS long: (its middle column, its first and last row),
    or None."""
    strong = (picture[:, :, 0] >= 200) & (picture[:, :, 2] <= 100)
    lines = []
    for column in numpy.flatnonzero(strong.sum(axis=0) >= LINE_ROWS):
        edges = numpy.diff(numpy.concatenate(([0], strong[:, column].astype(numpy.int8), [0])))
        starts, ends = numpy.flatnonzero(edges == 1), numpy.flatnonzero(edges == -1)
        longest = int(numpy.argmax(ends - starts))
        if ends[longest] - starts[longest] >= LINE_ROWS:
            lines.append((column, starts[longest], ends[longest] - 1))
    if not lines:
        return None
    columns = [line[0] for line in lines]
    return (min(columns) + max(columns)) / 2, max(line[1] for line in lines), min(line[2] for line in lines)


def place_in_waterfall(picture, line):
    """The line's place as a fraction of the waterfall's width: the waterfall is the run of coloured
    pixels (not grey, white or black) around the line in its middle row."""
    column, first, last = line
    row = picture[(first + last) // 2].astype(int)
    coloured = row.max(axis=1) - row.min(axis=1) > 30
    left = right = int(column)
    while left > 0 and coloured[left - 1]:
        left -= 1
    while right + 1 < len(coloured) and coloured[right + 1]:
        right += 1
    return (column + 0.5 - left) / (right + 1 - left), left, right


def start_on_the_card(session, cubicsdr):
    """Double-clicks the card in CubicSDR's device dialog until the dialog has closed."""

    opened = []

    def dialog_closed():
        windows = xdotool(session, "search", "--name", f"^{DIALOG}$")
        if windows:
            opened.append(windows[0])
            xdotool(session, "mousemove", "--window", windows[0], *map(str, CARD_IN_DIALOG), "click", "--repeat", "2",
                    "1")
        return opened and not windows

    session.wait_for("CubicSDR's device dialog opened and closed on the card", dialog_closed, interval=1,
                     process=cubicsdr)


def inside(session, arguments):
    output = os.path.abspath(arguments[0])
    cubicsdr = session.start("CubicSDR", ["CubicSDR"])
    start_on_the_card(session, cubicsdr)
    pictures = []

    def line_shown():
        pictures.append(session.capture())
        return tone_line(pictures[-1])

    line = session.wait_for(f"a vertical line of at least {LINE_ROWS} rows in the waterfall", line_shown,
                            process=cubicsdr)
    place, left, right = place_in_waterfall(pictures[-1], line)
    print(f"CubicSDR: the tone's line at column {line[0]}, rows {line[1]} to {line[2]}, in the waterfall's "
          f"columns {left} to {right}: at {place:.4f} of its width")
    failures = []
    if abs(place - TONE_PLACE) > PLACE_TOLERANCE:
        failures.append(f"the tone is at {place:.4f} of the waterfall's width, not at {TONE_PLACE:.4f}")
    seen = pictures[-1][line[1]:line[2] + 1, left:right + 1]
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
