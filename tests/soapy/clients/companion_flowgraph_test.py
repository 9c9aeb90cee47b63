# SPDX-License-Identifier: Apache-2.0
"""Flowgraphs as GNU Radio Companion saves them, compiled by grcc and run; each channel's file holds its
channel's tone:
- two_channels.grc, the flowgraph of docs/soapysdr.md: the Soapy Custom Source with driver vorn, two
  channels, each through a head block into a file;
- one_channel_defaults.grc: the block as Companion places it, only its driver named, every other
  parameter the block's default (automatic DC removal on, gain 10, antenna "RX", bandwidth 0) and the
  rate Companion's new flowgraph gives, 32000 samples/s.
The card delivers as fast as the module takes its blocks (RMID_SIM_FAST): its ring of a second holds
what the files take (0.26 s, 0.5 s) however slowly the flowgraph runs, so a gap (which would spoil the
tones) is the module's fault, never the machine's.

Usage: companion_flowgraph_test.py GRCC WORK_DIRECTORY FLOWGRAPH_NAME
"""

import os
import shutil
import subprocess
import sys

import numpy

import client_checks

# Per flowgraph: its channels, the module's decimation for its rate, the samples of each file.
FLOWGRAPHS = {
    "two_channels": ([0, 1], 256, 500000),  # 500e6 / 256
    "one_channel_defaults": ([0], 4096, 16000),  # 32000: the card at 131.072e6
}


def main():
    grcc, work, name = sys.argv[1], sys.argv[2], sys.argv[3]
    channels, decimation, samples = FLOWGRAPHS[name]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    flowgraph = os.path.join(os.path.dirname(os.path.abspath(__file__)), f"{name}.grc")
    # grcc does not load the module: without the runtime a sanitizer build preloads for its hosts.
    environment = {key: value for key, value in os.environ.items() if key != "LD_PRELOAD"}
    subprocess.run([grcc, "-o", work, flowgraph], check=True, timeout=60, env=environment)
    subprocess.run([sys.executable, os.path.join(work, f"{name}.py"), f"--directory={work}"], check=True,
                   timeout=60, env=dict(os.environ, RMID_SIM_FAST="1"))
    buffers = [numpy.fromfile(os.path.join(work, f"channel{c}.cf32"), numpy.complex64) for c in channels]
    failures = client_checks.check_lengths(buffers, channels, samples)
    failures += client_checks.check_tones(buffers, channels, decimation, full_scale=1.0)
    shutil.rmtree(work, ignore_errors=True)
    client_checks.finish(failures, f"{name}.grc: {len(channels)} channel(s) of {samples} samples, every tone in place")


if __name__ == "__main__":
    main()
