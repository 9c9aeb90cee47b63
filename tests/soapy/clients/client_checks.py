# SPDX-License-Identifier: Apache-2.0
"""What the SoapySDR client tests share: the simulated card's test tones (docs/simulator.md) checked
in the buffers a client received, a stream read with contiguous times or folded onto its period where
data may be lost, and their end.

Channel c carries a tone on the grid rate / P, P = clamp(floor(2^20 / D), 1024, 65536) frames, at
bin round(P (c + 1) / 16), amplitude 8000 of full scale 32768, with noise of +-200. Over a whole
number of periods every tone falls on one FFT bin, so the bin of a channel's peak is exact.
"""

import ctypes
import os
import signal
import subprocess
import sys
import time

import numpy

PR_SET_PDEATHSIG = 1
FULL_SCALE = 32768.0
AMPLITUDE = 8000.0
CHANNEL_COUNT = 4


def period(decimation):
    return min(max((1 << 20) // decimation, 1024), 65536)


def tone_bin(channel, decimation):
    """The tone's bin in a DFT of one period."""
    return int(numpy.floor(period(decimation) * (channel + 1) / 16 + 0.5))


def check_tones(buffers, channels, decimation, full_scale):
    """Checks that buffer k (complex samples of that full scale) carries the tone of channels[k], at
    its amplitude, and no other channel's tone. Returns the failures found, as text."""
    p = period(decimation)
    failures = []
    for samples, channel in zip(buffers, channels):
        periods = len(samples) // p
        if periods < 4:
            failures.append(f"channel {channel}: {len(samples)} samples, fewer than four periods of {p}")
            continue
        # The bins of one period, summed over every whole period received.
        n = periods * p
        values = numpy.asarray(samples[:n], dtype=numpy.complex128) * (FULL_SCALE / full_scale)
        spectrum = numpy.abs(numpy.fft.fft(values)) / n
        peak = int(numpy.argmax(spectrum))
        own = tone_bin(channel, decimation) * periods
        if peak != own:
            failures.append(f"channel {channel}: peak in bin {peak}, its tone is in bin {own} of {n}")
        if abs(spectrum[own] - AMPLITUDE) > 0.05 * AMPLITUDE:
            failures.append(f"channel {channel}: tone amplitude {spectrum[own]:.0f}, "
                            f"expected about {AMPLITUDE:.0f}")
        for other in range(CHANNEL_COUNT):
            level = spectrum[tone_bin(other, decimation) * periods]
            if other != channel and level > AMPLITUDE / 30:
                failures.append(f"channel {channel}: holds the tone of channel {other} at {level:.0f}")
    return failures


def read_contiguous(soapy, device, stream, channel_count, frames, rate, deadline):
    """Reads frames of channel_count CF32 channels through SoapySDR's bindings (module soapy), each
    read with a time that follows on the one before, from 0. Returns the buffers and the failures."""
    buffers = [numpy.zeros(frames, numpy.complex64) for _ in range(channel_count)]
    mtu = device.getStreamMTU(stream)
    done = 0
    while done < frames:
        if time.monotonic() > deadline:
            return buffers, [f"only {done} samples in time"]
        result = device.readStream(stream, [buffer[done:] for buffer in buffers], min(mtu, frames - done),
                                   timeoutUs=1000000)
        if result.ret == soapy.SOAPY_SDR_TIMEOUT:
            continue
        if result.ret <= 0:
            return buffers, [f"readStream after {done} samples: {soapy.errToStr(result.ret)}"]
        if not result.flags & soapy.SOAPY_SDR_HAS_TIME or abs(result.timeNs - done * 1e9 / rate) > 1:
            return buffers, [f"time {result.timeNs} ns (flags {result.flags}) after {done} samples: "
                             "data lost"]
        done += result.ret
    return buffers, []


def check_lengths(buffers, channels, samples):
    """The failures of buffers that do not hold that many samples."""
    return [f"channel {channel}: {len(buffer)} samples of {samples}"
            for channel, buffer in zip(channels, buffers) if len(buffer) != samples]


def read_folded(soapy, device, stream, channel_count, frames, rate, decimation, deadline):
    """Reads CF32 frames of channel_count channels through SoapySDR's bindings (module soapy) until the
    stream's time has passed frames, where data may be lost on the way: told by SOAPY_SDR_OVERFLOW, or
    not told (SoapyRemote does not report datagrams lost over UDP; the next one's time has moved on).
    The stream repeats every period, so each frame that arrives is put at its place in one period (its
    frame number modulo the period) and must equal every frame that arrived for that place before: data
    at a wrong time, altered or out of order fail, whatever was lost. Returns one period per channel,
    what arrived and was lost (as text), and the failures."""
    p = period(decimation)
    folded = [numpy.zeros(p, numpy.complex64) for _ in range(channel_count)]
    seen = numpy.zeros(p, bool)
    mtu = device.getStreamMTU(stream)
    buffers = [numpy.zeros(mtu, numpy.complex64) for _ in range(channel_count)]
    next_frame = received = overflows = 0

    def report():
        return (f"{received} frames arrived, {next_frame - received} lost "
                f"({overflows} overflows reported)")

    while next_frame < frames:
        if time.monotonic() > deadline:
            return folded, report(), [f"the stream's time reached only frame {next_frame} of {frames} in time"]
        result = device.readStream(stream, buffers, mtu, timeoutUs=1000000)
        if result.ret == soapy.SOAPY_SDR_TIMEOUT:
            continue
        if result.ret == soapy.SOAPY_SDR_OVERFLOW:
            overflows += 1
            continue
        if result.ret <= 0:
            return folded, report(), [f"readStream at frame {next_frame}: {soapy.errToStr(result.ret)}"]
        frame = round(result.timeNs * rate / 1e9)
        if not result.flags & soapy.SOAPY_SDR_HAS_TIME or abs(frame * 1e9 / rate - result.timeNs) > 1:
            return folded, report(), [f"time {result.timeNs} ns (flags {result.flags}) at frame {next_frame}: "
                                      "not the time of a frame"]
        if frame < next_frame:
            return folded, report(), [f"frame {frame} arrived after frame {next_frame - 1}"]
        places = (frame + numpy.arange(result.ret)) % p
        known = seen[places]
        for k in range(channel_count):
            samples = buffers[k][:result.ret]
            if numpy.any(folded[k][places[known]] != samples[known]):
                return folded, report(), [f"buffer {k}: frames {frame} to {frame + result.ret - 1} differ "
                                          "from those a whole number of periods away"]
            folded[k][places] = samples
        seen[places] = True
        next_frame = frame + result.ret
        received += result.ret
    missing = int(numpy.count_nonzero(~seen))
    if missing:
        return folded, report(), [f"{missing} of the {p} frames of a period never arrived"]
    return folded, report(), []


def start_stream(soapy, device, channels, rate, ddc_frequency, args):
    """Sets the sample rate and DDC frequency, then sets up and activates a CF32 stream of the channels
    with those stream arguments. Returns the stream and the decimation the module chose."""
    device.setSampleRate(soapy.SOAPY_SDR_RX, 0, rate)
    device.setFrequency(soapy.SOAPY_SDR_RX, 0, ddc_frequency)
    decimation = int(device.readSetting("decimation"))
    stream = device.setupStream(soapy.SOAPY_SDR_RX, soapy.SOAPY_SDR_CF32, channels, args)
    device.activateStream(stream)
    return stream, decimation


def stop_stream(device, stream):
    device.deactivateStream(stream)
    device.closeStream(stream)


def stream_a_second(soapy, device, channels, rate, ddc_frequency, deadline, args):
    """Streams a second of the channels in CF32 from the device (SoapySDR's bindings: module soapy)
    at that sample rate and DDC frequency, with those stream arguments, every read following on the one
    before. Returns the failures: of the times, or of the tones."""
    stream, decimation = start_stream(soapy, device, channels, rate, ddc_frequency, args)
    buffers, failures = read_contiguous(soapy, device, stream, len(channels), int(rate), rate, deadline)
    stop_stream(device, stream)
    return failures or check_tones(buffers, channels, decimation, full_scale=1.0)


def finish(failures, success):
    """Prints the failures and exits 1, or prints success and exits 0."""
    for failure in failures:
        print(failure)
    if failures:
        sys.exit(1)
    print(success)
    sys.exit(0)


# The summary's first line, as SoapySDR's logger shows the module's debug lines.
SUMMARY_LINE = "[DEBUG] vorn: 触发模式:\t内触发"
CONSOLE_CHILD = "VORN_CLIENT_CONSOLE_CHILD"


def utf8_failures(what, data):
    """The failure of output bytes that are not valid UTF-8, naming where, or none."""
    try:
        data.decode("utf-8")
        return []
    except UnicodeDecodeError as error:
        return [f"{what}: not UTF-8 at byte {error.start}: {data[max(0, error.start - 20):error.end + 20]!r}"]


def summary_failures(text, shown):
    """The failure of a console that shows the plug-in's summary when it should not, or the reverse."""
    if (SUMMARY_LINE in text) == shown:
        return []
    return [f"the plug-in's summary {'is missing at' if shown else 'shows above'} debug level"]


def as_host(main, log_level):
    """Runs main() as a SoapySDR host whose console is checked: this script again, as a child with
    SOAPY_SDR_LOG_LEVEL set to log_level (None: SoapySDR's default) and its output captured. The
    child's output must be valid UTF-8 and show the plug-in's summary at debug level only. Exits with
    the child's failure or the console's."""
    if os.environ.get(CONSOLE_CHILD):
        main()
        return
    env = dict(os.environ, **{CONSOLE_CHILD: "1"})
    env.pop("SOAPY_SDR_LOG_LEVEL", None)
    if log_level:
        env["SOAPY_SDR_LOG_LEVEL"] = log_level
    done = subprocess.run([sys.executable, sys.argv[0], *sys.argv[1:]], capture_output=True, env=env,
                          timeout=50, preexec_fn=end_with_parent)
    text = done.stdout.decode(errors="replace") + done.stderr.decode(errors="replace")
    print(text)
    failures = [] if done.returncode == 0 else [f"the host exited with {done.returncode}"]
    failures += utf8_failures("standard output", done.stdout) + utf8_failures("standard error", done.stderr)
    failures += summary_failures(text, log_level == "DEBUG")
    finish(failures, f"the host's console is UTF-8 (SOAPY_SDR_LOG_LEVEL {log_level or 'unset'})")


def end_with_parent():
    """preexec_fn of a test's child process: killed when the test ends, however it ends."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
