# SPDX-License-Identifier: Apache-2.0
# Opens a SigMF recording from its description alone, as any SigMF reader does: checks its digest when it
# names one, and prints the number of frames and each channel's strongest tone in absolute frequency,
#   frames=N
#   channel=C frequency_hz=F
# Usage: python3 sigmf_tones.py RECORDING.sigmf-meta
import hashlib
import json
import os
import sys

import numpy as np

FFT_SIZE = 65536

meta_path = sys.argv[1]
with open(meta_path, encoding="utf-8") as meta_file:
    meta = json.load(meta_file)
if sorted(meta) != ["annotations", "captures", "global"]:
    sys.exit(f"top-level members {sorted(meta)}")
description = meta["global"]
stem = os.path.basename(meta_path)[: -len(".sigmf-meta")]
data_name = description.get("core:dataset", stem + ".sigmf-data")
data_path = os.path.join(os.path.dirname(meta_path), data_name)

if "core:sha512" in description:
    digest = hashlib.sha512()
    with open(data_path, "rb") as data_file:
        for piece in iter(lambda: data_file.read(1 << 20), b""):
            digest.update(piece)
    if digest.hexdigest() != description["core:sha512"]:
        sys.exit("core:sha512 does not match " + data_name)

datatype = description["core:datatype"]
channels = description.get("core:num_channels", 1)
rate = description["core:sample_rate"]
centre = meta["captures"][0].get("core:frequency", 0.0)
values = np.fromfile(data_path, dtype="<i2").astype(np.float64)
if datatype == "ci16_le":
    samples = values[0::2] + 1j * values[1::2]
elif datatype == "ri16_le":
    samples = values
else:
    sys.exit("unexpected datatype " + datatype)
frames = samples.reshape(-1, channels)
print(f"frames={frames.shape[0]}")

frequencies = np.fft.fftfreq(FFT_SIZE, 1.0 / rate)
window = np.hanning(FFT_SIZE)
for channel in range(channels):
    spectrum = np.abs(np.fft.fft(frames[:FFT_SIZE, channel] * window))
    if datatype.startswith("r"):
        spectrum[frequencies <= 0] = 0  # a real signal's mirror image
    peak = int(np.argmax(spectrum))
    print(f"channel={channel} frequency_hz={centre + frequencies[peak]:.1f}")
