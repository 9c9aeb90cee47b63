# SPDX-License-Identifier: Apache-2.0
"""gqrx (Debian's gqrx-sdr, through gr-osmosdr's soapy source) on the vorn module, as a user starts it:
a configuration that names the device and a sample rate and leaves everything else to gqrx (the
bandwidth among them), under Xvfb with a PulseAudio server for its audio.

The test drives gqrx through its remote control (rigctl's text protocol on 127.0.0.1, inside the
test's network namespace): it starts the DSP, tunes the receiver onto channel 0's tone and then off it,
into the noise, and reads the signal level gqrx reports each time. The tone stands 8000 of 32768 above
noise of +-200: on the tone the level must rise above ON_DBFS, and off it fall at least MARGIN_DB
below the level on it. Each level is awaited until it passes its threshold (gqrx updates it from its
meter a few times a second), so a slow machine only takes longer. A screenshot with the receiver on
the tone, the window made as large as the screen (xdotool), is kept as gqrx.png in the directory
given.

Run as  gqrx_test.py [--require] OUTPUT_DIRECTORY  (see app_session.py).
"""

import os
import socket
import subprocess
import sys
import time

import app_session

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "clients"))
import client_checks  # noqa: E402  (the simulated card's tones)

DEADLINE_S = 90
PORT = 7356  # gqrx's default
RATE = 2e6
DECIMATION = 250  # the module's plan for 2e6 samples/s: the card at 500e6
CENTER = 100_000_000  # the DDC frequency, far from 0: the real input's mirror lies outside the band
TONE = round(client_checks.tone_bin(0, DECIMATION) * RATE / client_checks.period(DECIMATION))
OFF_TONE = -300_000  # noise only: no tone of channel 0 within the AM filter's 10 kHz
ON_DBFS = -30  # the tone at 8000 of 32768 is about -12 dBFS
MARGIN_DB = 20  # below the tone's level: the noise in 10 kHz of 2 MHz is far weaker (about -90 dBFS)
PICTURE_S = 5  # of waterfall in the screenshot

CONFIGURATION = f"""[General]
configversion=2
crashed=false

[input]
device="soapy=0,driver=vorn"
sample_rate={int(RATE)}
frequency={CENTER}

[remote_control]
enabled=true
allowed_hosts=127.0.0.1
port={PORT}
"""


class RemoteControl:
    """gqrx's remote control: one command a line, one answer a line (two for a few commands)."""

    def __init__(self, session, gqrx):
        self.session = session
        self.connection = session.wait_for("gqrx's remote control on 127.0.0.1", self._connect, process=gqrx)
        self.lines = self.connection.makefile("r", encoding="ascii", newline="\n")

    def _connect(self):
        try:
            return socket.create_connection(("127.0.0.1", PORT), timeout=max(1, self.session.left()))
        except OSError:
            return None

    def ask(self, command):
        self.connection.sendall(f"{command}\n".encode("ascii"))
        answer = self.lines.readline()
        if not answer:
            raise app_session.Failure(f"gqrx closed its remote control after {command!r}")
        return answer.strip()

    def do(self, command):
        answer = self.ask(command)
        if answer != "RPRT 0":
            raise app_session.Failure(f"gqrx answered {answer!r} to {command!r}")

    def level(self):
        return float(self.ask("l STRENGTH"))


def inside(session, output):
    directory = os.path.join(session.home, ".config", "gqrx")
    os.makedirs(directory)
    with open(os.path.join(directory, "default.conf"), "w") as configuration:
        configuration.write(CONFIGURATION)
    gqrx = session.start("gqrx", ["gqrx"])
    remote = RemoteControl(session, gqrx)
    print(remote.ask("_"))
    # The window at the screen's size (there is no window manager to maximise it), for the screenshot.
    subprocess.run(["xdotool", "search", "--sync", "--name", "^Gqrx", "windowsize", "%@", "100%", "100%"],
                   env=session.environment, check=True, timeout=max(5, session.left()))
    remote.do("U DSP 1")
    remote.do("M AM")

    def level_after(frequency, passed, what):
        remote.do(f"F {frequency}")
        levels = []

        def settled():
            levels.append(remote.level())
            return passed(levels[-1])

        try:
            session.wait_for(what, settled, process=gqrx)
        except app_session.Failure as failure:
            raise app_session.Failure(f"{failure}; the last levels: {levels[-5:]} dBFS") from None
        print(f"receiver at {frequency} Hz: {levels[-1]} dBFS")
        return levels[-1]

    on = level_after(CENTER + TONE, lambda level: level > ON_DBFS,
                     f"a level above {ON_DBFS} dBFS on the tone at {CENTER + TONE} Hz")
    time.sleep(PICTURE_S)
    session.screenshot(os.path.join(output, "gqrx.png"))
    off = level_after(CENTER + OFF_TONE, lambda level: level < on - MARGIN_DB,
                      f"a level {MARGIN_DB} dB below the tone's {on} dBFS off the tone, at {CENTER + OFF_TONE} Hz")
    if gqrx.poll() is not None:
        return [f"gqrx ended ({gqrx.returncode})"]
    print(f"gqrx: the tone at {on} dBFS, the noise beside it at {off} dBFS")
    return []


if __name__ == "__main__":
    app_session.main(inside, DEADLINE_S)
