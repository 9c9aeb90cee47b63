# SPDX-License-Identifier: Apache-2.0
"""osmocom_fft (gr-osmosdr's spectrum browser, through its soapy source) on the vorn module, as a user
starts it, under Xvfb:
- defaults: `osmocom_fft -v -a soapy=0,driver=vorn`, nothing else: it takes the lowest rate of the
  module's range and builds its sliders from the module's ranges (bandwidth among them);
- docs: `osmocom_fft -v -a soapy=0,driver=vorn -s 2e6 -f 100e6`, as docs/soapysdr.md gives it.
The spectrum spans the sample rate around the centre frequency, so channel 0's tone, round(P / 16) x
rate / P above the DDC frequency (docs/simulator.md), stands at 0.5 + round(P / 16) / P of the
frequency axis, about 0.5625, and its mirror at 0.4375 must not be there. The test waits until the plot shows
strong peaks, then checks that there is one, at the tone's place; where the docs give a centre,
osmocom_fft must have read back that the card is there. The screen is kept as
osmocom_fft-<case>.png in the directory given.

Run as  osmocom_fft_test.py [--require] OUTPUT_DIRECTORY CASE  (see app_session.py).
"""

import os
import re
import sys

import numpy

import app_session

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "clients"))
import client_checks  # noqa: E402  (the simulated card's tones)

DEADLINE_S = 90
DEVICE = "soapy=0,driver=vorn"
# Per case: osmocom_fft's arguments after the device, the module's decimation at its rate, the centre
# osmocom_fft must report (None: its own choice).
CASES = {
    "defaults": ([], 4096, None),  # 10e3 samples/s, the card at 40.96e6
    "docs": (["-s", "2e6", "-f", "100e6"], 250, 100_000_000),
}
PLACE_TOLERANCE = 0.01  # of the frequency axis: a few pixels
STRONG = 0.4  # a peak reaches into the top 40 % of the plot; the noise lies near its floor


def plot_area(picture):
    """The spectrum plot: the longest run of rows mostly white across the screen's left part, and the
    columns white in most of those rows. (first row, last row, first column, last column)"""
    white = picture.min(axis=2) >= 250
    wide = white.sum(axis=1) >= 500
    edges = numpy.diff(numpy.concatenate(([0], wide.astype(numpy.int8), [0])))
    starts, ends = numpy.flatnonzero(edges == 1), numpy.flatnonzero(edges == -1)
    if len(starts) == 0:
        return None
    longest = int(numpy.argmax(ends - starts))
    first, last = int(starts[longest]), int(ends[longest]) - 1
    columns = numpy.flatnonzero(white[first:last + 1].mean(axis=0) > 0.5)
    if last - first < 100 or len(columns) < 200:
        return None
    return first, last, int(columns.min()), int(columns.max())


def frequency_axis(picture, area):
    """The first and last column of the plot's frequency axis: the longest run of dark (black) columns in
    a row just below the plot's white (above the sliders' lines), within its columns."""
    _, last, left, right = area
    dark = picture[last:last + 60, left:right + 1].max(axis=2) < 60
    longest = (0, 0, 0)
    for row in dark:
        edges = numpy.diff(numpy.concatenate(([0], row.astype(numpy.int8), [0])))
        for start, end in zip(numpy.flatnonzero(edges == 1), numpy.flatnonzero(edges == -1)):
            longest = max(longest, (int(end - start), int(start), int(end) - 1))
    return left + longest[1], left + longest[2]


def peaks(picture):
    """The places of the plot's strong peaks, as fractions of its frequency axis, one per run of columns
    whose trace (blue) reaches into the top STRONG of the plot."""
    area = plot_area(picture)
    if area is None:
        return None
    first, last, left, right = area
    start_column, end_column = frequency_axis(picture, area)
    if end_column - start_column < 200:
        return None
    plot = picture[first:last + 1, left:right + 1].astype(int)
    trace = (plot[:, :, 2] >= 150) & (plot[:, :, 0] <= 80) & (plot[:, :, 1] <= 80)
    strong = trace[:int(STRONG * plot.shape[0])].any(axis=0)
    edges = numpy.diff(numpy.concatenate(([0], strong.astype(numpy.int8), [0])))
    starts, ends = numpy.flatnonzero(edges == 1), numpy.flatnonzero(edges == -1)
    span = end_column + 1 - start_column
    return [(left + (start + end) / 2 - start_column) / span for start, end in zip(starts, ends)]


def inside_for(case):
    arguments, decimation, centre = CASES[case]
    p = client_checks.period(decimation)
    tone_place = 0.5 + client_checks.tone_bin(0, decimation) / p

    def inside(session, output):
        browser = session.start("osmocom_fft", ["osmocom_fft", "-v", "-a", DEVICE, *arguments])
        found = [None]

        def peaks_shown():
            found[0] = peaks(session.capture())
            return found[0]

        session.wait_for("strong peaks in osmocom_fft's spectrum", peaks_shown, interval=0.5, process=browser)
        places = found[0]
        print(f"osmocom_fft ({case}): strong peaks at {[round(place, 4) for place in places]} of the "
              "frequency axis")
        session.screenshot(os.path.join(output, f"osmocom_fft-{case}.png"))
        failures = []
        if len(places) != 1 or abs(places[0] - tone_place) > PLACE_TOLERANCE:
            failures.append(f"peaks at {places} of the frequency axis; channel 0's tone alone is at "
                            f"{tone_place:.4f}")
        told = re.findall(r"Set center frequency to (\S+)", session.log("osmocom_fft"))
        if centre is not None and (not told or float(told[-1]) != centre):
            failures.append(f"osmocom_fft reports the centre at {told}, the card is at {centre}")
        if browser.poll() is not None:
            failures.append(f"osmocom_fft ended ({browser.returncode})")
        return failures

    return inside


if __name__ == "__main__":
    app_session.main(inside_for(sys.argv[-1]), DEADLINE_S)
