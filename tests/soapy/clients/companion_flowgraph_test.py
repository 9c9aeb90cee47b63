# SPDX-License-Identifier: Apache-2.0
"""The flowgraph of docs/soapysdr.md as GNU Radio Companion saves it (two_channels.grc: the Soapy
Custom Source with driver vorn, two channels, each through a head block into a file), compiled by
grcc and run; each file holds its channel's tone. The card delivers as fast as the module takes its
blocks (RMID_SIM_FAST): its ring of a second holds the 0.26 s the files take however slowly the
flowgraph runs, so a gap (which would spoil the tones) is the module's fault, never the machine's.

Usage: companion_flowgraph_test.py GRCC WORK_DIRECTORY
"""

import os
import shutil
import subprocess
import sys

import numpy

import client_checks

DECIMATION = 256  # the module's plan for the flowgraph's rate, 500e6 / 256
SAMPLES = 500000


def main():
    grcc, work = sys.argv[1], sys.argv[2]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    flowgraph = os.path.join(os.path.dirname(os.path.abspath(__file__)), "two_channels.grc")
    # grcc does not load the module: without the runtime a sanitizer build preloads for its hosts.
    environment = {key: value for key, value in os.environ.items() if key != "LD_PRELOAD"}
    subprocess.run([grcc, "-o", work, flowgraph], check=True, timeout=60, env=environment)
    subprocess.run([sys.executable, os.path.join(work, "two_channels.py"), f"--directory={work}"], check=True,
                   timeout=60, env=dict(os.environ, RMID_SIM_FAST="1"))
    buffers = [numpy.fromfile(os.path.join(work, f"channel{c}.cf32"), numpy.complex64) for c in (0, 1)]
    failures = client_checks.check_lengths(buffers, [0, 1], SAMPLES)
    failures += client_checks.check_tones(buffers, [0, 1], DECIMATION, full_scale=1.0)
    client_checks.finish(failures, f"two_channels.grc: 2 channels of {SAMPLES} samples, every tone in place")


if __name__ == "__main__":
    main()
