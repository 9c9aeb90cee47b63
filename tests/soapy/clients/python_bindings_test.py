# SPDX-License-Identifier: Apache-2.0
"""SoapySDR's Python bindings with numpy: a second of two channels, in the order asked, each with
its own tone, with contiguous times; a refused setting arrives as ValueError. The stream is set up
with the device's arguments beside its own, as clients pass them: the module ignores them. Run as a
host whose console is checked: with SoapySDR's default log level it is UTF-8 and shows nothing of the
plug-in's summary, nor of the ignored arguments.

The card delivers as fast as the module takes its blocks (RMID_SIM_FAST), into a ring of two seconds:
the first second is all there, however slowly this reader runs, so a time that does not follow on is
the module's fault, never the machine's.
"""

import os
import time

import SoapySDR
from SoapySDR import SOAPY_SDR_RX

import client_checks

RATE = 2e6
DDC_FREQUENCY = 100e6  # far from 0: the real input's mirror lies outside the band
CHANNELS = [3, 1]
DEVICE_ARGS = {"driver": "vorn"}
STREAM_ARGS = dict(DEVICE_ARGS, buffer_seconds="2")


def main():
    os.environ["RMID_SIM_FAST"] = "1"  # read by the card as the stream is activated
    device = SoapySDR.Device(DEVICE_ARGS)
    try:
        device.setSampleRate(SOAPY_SDR_RX, 0, 0)
        client_checks.finish(["a sample rate of 0 was accepted"], "")
    except ValueError as error:
        print(f"refused: {error}")
    deadline = time.monotonic() + 20
    failures = client_checks.stream_a_second(SoapySDR, device, CHANNELS, RATE, DDC_FREQUENCY, deadline,
                                             STREAM_ARGS)
    client_checks.finish(failures, f"channels {CHANNELS}: {int(RATE)} samples each, every tone in place")


if __name__ == "__main__":
    client_checks.as_host(main, log_level=None)
