# SPDX-License-Identifier: Apache-2.0
"""SoapyRemote: SoapySDRServer serves the card and a client streams from it, both inside a network
namespace of their own (unshare -n, loopback up), so that no packet, SoapyRemote's discovery
announcements included, leaves it. The client, which does not load the vorn module, streams a second
of two channels over loopback at the card's own pace, as a remote client would.

A client on a slow or busy machine falls behind and loses data: the module tells it as an overflow,
which the server passes on, and datagrams lost over UDP go untold (SoapyRemote does not check their
sequence; the next one's time has moved on). What arrives must still be the stream at its time: each
frame is checked against those a whole number of periods away (the stream repeats), and the period
the frames fill carries each channel's tone. How much was lost is printed, not judged; the test fails
when nothing, too little to fill a period, altered data or data at a wrong time arrive.

Run as  remote_stream_test.py [--require]  it makes the namespace and runs itself inside it; when
namespaces are not permitted it fails with --require (CI) and is otherwise reported skipped.
"""

import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

import numpy

import client_checks

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import network_namespace  # noqa: E402

PORT = 55132
RATE = 2e6
DDC_FREQUENCY = 100e6  # far from 0: the real input's mirror lies outside the band
CHANNELS = [2, 0]
DEADLINE_S = 40  # the whole test, inside the namespace


def start_bus(directory):
    """A private D-Bus, which SoapyRemote's server needs to start; no mDNS daemon answers on it."""
    bus = subprocess.Popen(["dbus-daemon", "--session", f"--address=unix:path={directory}/bus", "--nofork",
                            "--nopidfile", "--print-address"], stdout=subprocess.PIPE, text=True,
                           preexec_fn=client_checks.end_with_parent)
    address = bus.stdout.readline().strip()
    if not address:
        raise RuntimeError("dbus-daemon did not start")
    return bus, address


def wait_for_port(server, log, deadline):
    while time.monotonic() < deadline:
        if server.poll() is not None:
            raise RuntimeError(f"SoapySDRServer ended ({server.returncode})")
        try:
            socket.create_connection(("127.0.0.1", PORT), timeout=1).close()
            return
        except OSError:
            time.sleep(0.1)
    raise RuntimeError("SoapySDRServer does not listen")


def stream_over_the_network(deadline):
    # The client loads the system's modules only (SoapyRemote's among them), not this build's.
    os.environ.pop("SOAPY_SDR_PLUGIN_PATH", None)
    import SoapySDR

    if any("vornSupport" in module for module in SoapySDR.listModules()):
        raise RuntimeError("the client loaded the vorn module itself")
    # Calls answered within 10 s rather than SoapyRemote's 0.1 s: an activation waits for the card
    # to start (the simulated card first synthesises its signal), slowly in a sanitizer build.
    device = SoapySDR.Device(f"driver=remote,remote=tcp://127.0.0.1:{PORT},remote:driver=vorn,"
                             "remote:timeout=10000000")
    stream, decimation = client_checks.start_stream(SoapySDR, device, CHANNELS, RATE, DDC_FREQUENCY, {})
    periods, report, failures = client_checks.read_folded(SoapySDR, device, stream, len(CHANNELS), int(RATE),
                                                          RATE, decimation, deadline)
    client_checks.stop_stream(device, stream)
    print(f"channels {CHANNELS} over SoapyRemote: {report}")
    # Four copies of the period: check_tones takes whole periods, four at least.
    return failures or client_checks.check_tones([numpy.tile(p, 4) for p in periods], CHANNELS, decimation,
                                                 full_scale=1.0)


def inside():
    deadline = time.monotonic() + DEADLINE_S
    network_namespace.bring_loopback_up()
    with tempfile.TemporaryDirectory() as directory:
        bus, address = start_bus(directory)
        log = os.path.join(directory, "server.log")
        server = None
        try:
            with open(log, "w") as output:
                server = subprocess.Popen(["SoapySDRServer", f"--bind=127.0.0.1:{PORT}"], stdout=output,
                                          stderr=subprocess.STDOUT, preexec_fn=client_checks.end_with_parent,
                                          env=dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=address))
            wait_for_port(server, log, deadline)
            failures = stream_over_the_network(deadline)
        finally:
            if server is not None and server.poll() is None:
                server.send_signal(signal.SIGINT)
                try:
                    server.wait(timeout=max(1, deadline - time.monotonic()))
                except subprocess.TimeoutExpired:
                    server.kill()
                    print("SoapySDRServer did not end on SIGINT")
            bus.terminate()
            bus.wait()
            print(open(log, errors="replace").read())
    client_checks.finish(failures, f"channels {CHANNELS} over SoapyRemote: what arrived is the stream at its "
                         "time, every tone in place")


if __name__ == "__main__":
    if sys.argv[1:] == ["--inside"]:
        inside()
    sys.exit(network_namespace.run_in_namespace([os.path.abspath(__file__), "--inside"], "--require" in sys.argv[1:],
                                                DEADLINE_S + 10))
