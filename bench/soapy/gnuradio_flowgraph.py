# SPDX-License-Identifier: Apache-2.0
"""One run of a headless GNU Radio flowgraph, source -> head -> null sink, for soapy_gnuradio_bench.

    gnuradio_flowgraph.py card|null ITEMS

card: gr-soapy's source with driver=vorn, one channel of sc16 at 250e6 samples/s (the card's 500e6
decimated by 2), the simulated card in fast mode; null: GNU Radio's null source of the same item size.
Prints one line, `seconds=S first_seconds=F first_items=N last_seconds=L`, each counted from the
flowgraph's start: the end of its run; the first look that found items through the head block, and how
many it found then; the first look that found all of them through it. Between the last two the flowgraph
streams; after the last it stops. The interpreter's start, the imports and the device's making are
outside the times.
"""

import os
import sys
import time

from gnuradio import blocks, gr, soapy

ITEM_BYTES = 4  # sc16: two 16-bit integers
SAMPLE_RATE = 250e6
DDC_FREQUENCY = 100e6
LOOK_INTERVAL = 0.0005  # seconds between looks at the head block's count


def main():
    kind, items = sys.argv[1], int(sys.argv[2])
    top = gr.top_block("bench")
    if kind == "card":
        os.environ["RMID_SIM_FAST"] = "1"  # read by the card as the flowgraph starts the stream
        source = soapy.source("driver=vorn", "sc16", 1, "", "", [""], [""])
        source.set_sample_rate(0, SAMPLE_RATE)
        source.set_frequency(0, DDC_FREQUENCY)
    else:
        source = blocks.null_source(ITEM_BYTES)
    head = blocks.head(ITEM_BYTES, items)
    top.connect(source, head, blocks.null_sink(ITEM_BYTES))
    start = time.monotonic()
    top.start()
    first_items = 0
    while first_items == 0:
        time.sleep(LOOK_INTERVAL)
        first_items = head.nitems_written(0)
    first = time.monotonic()
    while head.nitems_written(0) < items:
        time.sleep(LOOK_INTERVAL)
    last = time.monotonic()
    top.wait()
    end = time.monotonic()
    print(f"seconds={end - start:.6f} first_seconds={first - start:.6f} first_items={first_items} "
          f"last_seconds={last - start:.6f}")


if __name__ == "__main__":
    main()
