# SPDX-License-Identifier: Apache-2.0
"""A headless GNU Radio flowgraph: gr-soapy's source with driver=vorn, four channels, each through a
head block into a vector sink; each sink holds its channel's tone. Run as a host whose console is
checked: with SOAPY_SDR_LOG_LEVEL=DEBUG it shows the plug-in's summary, in UTF-8.

The card delivers as fast as the module takes its blocks (RMID_SIM_FAST): its ring of a second holds
the 0.26 s the sinks take however slowly the flowgraph runs, so a gap (which would spoil the tones) is
the module's fault, never the machine's.
"""

import os

import numpy
from gnuradio import blocks, gr, soapy

import client_checks

# The card at its fastest, 500e6 samples/s, decimated by 256: the module's plan for this rate. (The
# block's read_setting crashes in the Python bindings of GNU Radio 3.10.5, so it is not asked.)
DECIMATION = 256
RATE = 500e6 / DECIMATION
DDC_FREQUENCY = 100e6  # far from 0: the real input's mirror lies outside the band
CHANNELS = [0, 1, 2, 3]
SAMPLES = 500000


def main():
    os.environ["RMID_SIM_FAST"] = "1"  # read by the card as the flowgraph starts the stream
    top = gr.top_block("vorn")
    source = soapy.source("driver=vorn", "fc32", len(CHANNELS), "", "", [""], [""])
    # gr-soapy's channels are 0 to nchan - 1; the DDC frequency is one for all of them.
    for channel in CHANNELS:
        source.set_sample_rate(channel, RATE)
        source.set_frequency(channel, DDC_FREQUENCY)
    sinks = []
    for channel in CHANNELS:
        head = blocks.head(gr.sizeof_gr_complex, SAMPLES)
        sink = blocks.vector_sink_c()
        top.connect((source, channel), head, sink)
        sinks.append(sink)
    top.run()
    buffers = [numpy.array(sink.data(), numpy.complex64) for sink in sinks]
    failures = client_checks.check_lengths(buffers, CHANNELS, SAMPLES)
    failures += client_checks.check_tones(buffers, CHANNELS, DECIMATION, full_scale=1.0)
    client_checks.finish(failures, f"{len(CHANNELS)} channels of {SAMPLES} samples, every tone in place")


if __name__ == "__main__":
    client_checks.as_host(main, log_level="DEBUG")
