# SPDX-License-Identifier: Apache-2.0
"""vorn-acquire --view as its users meet it: a browser, WebSocket clients and raw sockets against the
built tool recording from the simulated card, all inside a network namespace of the test's own
(unshare -n, loopback up), so that nothing leaves the machine.

    view_test.py --tool VORN_ACQUIRE --case CASE [--require] [--screenshot PATH]

Cases:
  page        chromium loads the page during a run of --length 0 --duration N; each channel's peak, in the
              data the page was sent and in the text it shows, is the simulated card's tone
              (docs/simulator.md); the page shows the run's settings, its share done and time left, the
              waterfall's scales and no debugging text, and fits a 700-pixel window; screenshots
  page-fast   the same while the card delivers as fast as it is taken (RMID_SIM_FAST=1, into /dev/null),
              and the run loses nothing
  stall       a client that stops reading is reset by the view while another one goes on receiving, and
              leaves; the run ends as always
  same-bytes  a run with --view and a client attached writes the same bytes as one without
  same-bytes-fast  the same from the fast card: the watched run writes into a FIFO the test opens only
              once its client is attached, so that the whole run is watched however fast it goes
  bad-input   unknown paths, other methods, oversized and malformed requests, requests naming another
              site (Host, DNS rebinding) or from another site's page (Origin), malformed and oversized
              WebSocket frames, one viewer too many from one client and in all: each gets its error and
              is closed; the run goes on
  limits      one connection more than the view keeps is closed at once, connections that send no
              whole request (nothing, or a byte now and then) are dropped once their time is up, and
              then the view serves again
  flood       one client opening every connection the view keeps keeps its share only: another one is
              served all the while
  other-origin  chromium loads a page of another site (a second server on another port) that opens the
              view's WebSocket: it is refused and reads nothing; the view's own origin is let in
  odd-name    a data file whose name is no UTF-8: the view sends valid UTF-8, and the run ends well
  accept-fails  the tool has no descriptor left to accept a connection with: it waits between tries
              (its CPU time over an interval stays near what recording takes), and serves the
              connection once descriptors are free
  reach       a listen address beyond loopback (0.0.0.0) warns who can read the page, loopback does not;
              the Host names each serves
  port-in-use a port that is taken is refused before the card starts, naming --view
  usage       --view's usage errors

When namespaces are not permitted the test fails with --require (CI) and is otherwise reported skipped.
"""

import argparse
import asyncio
import base64
import filecmp
import functools
import json
import os
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import network_namespace  # noqa: E402

DEADLINE_S = 100  # the whole case, inside the namespace

# The simulated card's settings for every case: 25e6 samples/s, decimation 40 (625,000 frames/s),
# DDC frequency 5 MHz, two channels: 5 MB/s.
SAMPLE_RATE = 25e6
DECIMATION = 40
DDC_FREQUENCY = 5e6
CHANNELS = 2
CARD_OPTIONS = ["--sample-rate", "25M", "--ddc-factor", str(DECIMATION), "--ddc-freq", "5M",
                "--channels", str(CHANNELS)]
TONE_LEVEL_DBFS = -12.2  # amplitude 8000 of 32768
# The simulated card's line at the start, as it delivers with RMID_SIM_FAST=1 (docs/simulator.md).
FAST_CARD_LINE = "as fast as possible"


def expected_tone_hz(channel):
    """Where docs/simulator.md puts channel c's tone at the card's input, for DDC data."""
    period = min(max(2 ** 20 // DECIMATION, 1024), 65536)
    frame_rate = SAMPLE_RATE / DECIMATION
    return DDC_FREQUENCY + round(period * (channel + 1) / 16) * frame_rate / period


def check_peaks(peaks, bin_width, failures, where):
    """peaks: per channel the peak the view sent ({absoluteHz, levelDbfs, ...})."""
    if len(peaks) != CHANNELS:
        failures.append(f"{where}: {len(peaks)} channels, not {CHANNELS}")
        return
    for channel, peak in enumerate(peaks):
        expected = expected_tone_hz(channel)
        if abs(peak["absoluteHz"] - expected) > bin_width:
            failures.append(f"{where}: channel {channel}'s peak at {peak['absoluteHz']:.1f} Hz, "
                            f"not at its tone {expected:.1f} Hz")
        if abs(peak["levelDbfs"] - TONE_LEVEL_DBFS) > 1.0:
            failures.append(f"{where}: channel {channel}'s peak at {peak['levelDbfs']:.2f} dBFS, "
                            f"not near {TONE_LEVEL_DBFS}")


class ToolRun:
    """vorn-acquire as a process, its output in files; the URL it prints for --view. fast: the simulated
    card delivers as fast as it is taken (RMID_SIM_FAST=1), else in real time. Every run started is
    killed at the case's end if it still runs, however the case ended (end_all)."""

    started = []

    def __init__(self, tool, work, name, args, fast=False):
        self.work = work
        self.out_path = os.path.join(work, name + ".out")
        self.err_path = os.path.join(work, name + ".err")
        environment = dict(os.environ, RMID_SIM_FAST="1") if fast else None
        with open(self.out_path, "w") as out, open(self.err_path, "w") as err:
            self.process = subprocess.Popen([tool, *args], cwd=work, stdout=out, stderr=err,
                                            stdin=subprocess.DEVNULL, env=environment)
        ToolRun.started.append(self)

    @classmethod
    def end_all(cls):
        for run in cls.started:
            run.kill()
        cls.started.clear()

    def stderr(self):
        with open(self.err_path, errors="replace") as err:
            return err.read()

    def stdout(self):
        # The driver's settings are in its own code page, not UTF-8.
        with open(self.out_path, errors="replace") as out:
            return out.read()

    def url(self, deadline):
        while time.monotonic() < deadline:
            # Whole lines only: the tool may be midway through writing the one with the address.
            for line in self.stderr().split("\n")[:-1]:
                if line.startswith("vorn-acquire: view at "):
                    return line.split(" at ", 1)[1].strip()
            if self.process.poll() is not None:
                raise RuntimeError(f"vorn-acquire ended ({self.process.returncode}) before its view "
                                   f"started:\n{self.stderr()}")
            time.sleep(0.05)
        raise RuntimeError("vorn-acquire printed no view address")

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
        return self.wait()

    def wait(self):
        try:
            return self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise RuntimeError("vorn-acquire did not end within 60 s")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def host_port(url):
    address = url.split("//", 1)[1].rstrip("/")
    host, port = address.rsplit(":", 1)
    return host, int(port)


def check_ended_well(run, failures, what):
    code = run.stop()
    if code != 0:
        failures.append(f"{what}: vorn-acquire exited {code}:\n{run.stderr()}")


def check_fast_and_lossless(run, failures, what):
    """After the run: the card delivered as fast as it was taken, and the run summary counts no block
    missing or dropped."""
    out = run.stdout()
    if FAST_CARD_LINE not in out:
        failures.append(f"{what}: the card did not run fast:\n{out}")
    if "(0 missing)" not in out or "dropped:  0 blocks" not in out:
        failures.append(f"{what}: blocks were lost:\n{out}")


# --- page ----------------------------------------------------------------------------------------------

# What the page shows of the run's settings (CARD_OPTIONS), as text.
SETTINGS_SHOWN = ["DDC complex 16-bit I/Q", "2 channels", "sample rate 25 MHz", "DDC frequency 5 MHz",
                  "decimation 40 (625 kHz per channel)", "until stopped, stopping after 90 s",
                  "clock internal, trigger internal"]
NARROW_WIDTH = 700


def case_page(tool, work, deadline, screenshot, fast=False):
    import browser

    failures = []
    # The fast card fills a file at memory speed: it records into /dev/null. The run lasts until it is
    # stopped, at most 90 s: the page shows its share done by time.
    recording = "/dev/null" if fast else "run.dat"
    run = ToolRun(tool, work, "page", ["--view", "0", "--length", "0", "--duration", "90", "--file", recording,
                                       *CARD_OPTIONS], fast)
    url = run.url(deadline)
    page = browser.Browser(url)
    # Enough rows for the waterfall to show its history in the screenshot; a few refreshes otherwise.
    # Messages the page has drawn, not a time.
    rows = 3 if fast else 25
    try:
        shown = page.wait_for(f"rows >= {rows} && latest.spectra.length > 0", deadline)
        if not shown:
            failures.append(f"the page drew no {rows} messages with spectra")
        else:
            seen = json.loads(page.evaluate(
                "JSON.stringify({peaks: latest.spectra.map(s => s.peak), "
                "binWidth: latest.spectra[0].binWidth, "
                "labels: [...document.querySelectorAll('.peak')].map(e => e.textContent), "
                "text: document.body.innerText, "
                "settings: document.getElementById('settings').innerText, "
                "progress: document.getElementById('progress').textContent, "
                "bar: document.getElementById('done').style.width, "
                "recording: document.getElementById('recording').textContent, "
                "sent: latest.progress})"))
            check_peaks(seen["peaks"], seen["binWidth"], failures, "the page's data")
            for channel, peak in enumerate(seen["peaks"]):
                if seen["labels"][channel] != peak["label"]:
                    failures.append(f"channel {channel}: the page shows {seen['labels'][channel]!r}, it was "
                                    f"sent {peak['label']!r}")
            if "peak channel=" in seen["text"] or "frequency_hz=" in seen["text"]:
                failures.append(f"the page shows the tools' peak lines:\n{seen['text']}")
            for part in SETTINGS_SHOWN:
                if part not in seen["settings"]:
                    failures.append(f"the page's settings lack {part!r}: {seen['settings']!r}")
            # By time: elapsed of 90 s, and what is left of them.
            if " %, " not in seen["progress"] or " left, " not in seen["progress"] or seen["bar"] in ("", "0"):
                failures.append(f"the page shows no share done and time left for --duration 90: "
                                f"{seen['progress']!r}, bar {seen['bar']!r}")
            if seen["recording"] != recording:
                failures.append(f"the page names the recording {seen['recording']!r}")
            lost = {k: seen["sent"][k] for k in ("droppedBlocks", "missingBlocks") if seen["sent"][k]}
            if fast and lost:  # the fast card waits for the writer: nothing may be lost
                failures.append(f"the page shows blocks lost: {lost}")
            check_waterfall_scales(page, failures)
        page.screenshot(screenshot or os.path.join(work, "view.png"))
        check_narrow_window(page, rows, deadline, failures,
                            os.path.splitext(screenshot or os.path.join(work, "view.png"))[0] + "-700.png")
    finally:
        page.close()
    check_ended_well(run, failures, "the run the browser watched")
    if fast:
        check_fast_and_lossless(run, failures, "the fast run the browser watched")
    return failures


def check_waterfall_scales(page, failures):
    """The waterfall's frequency labels are the spectrum's, and its time axis starts at 0 s and goes back:
    read from the canvas's drawn text by drawing calls recorded while the page redraws once."""
    labels = json.loads(page.evaluate(
        "(() => { const drawn = []; const g = CanvasRenderingContext2D.prototype, fill = g.fillText;"
        " g.fillText = function (text, ...rest) { if (this.canvas === panels[0].waterfall) drawn.push(text);"
        " return fill.call(this, text, ...rest); };"
        " try { draw(latest, false); } finally { g.fillText = fill; }"
        " return JSON.stringify({drawn, ticks: latest.axes.frequencyTicks.map(t => t[1])}); })()"))
    for tick in labels["ticks"]:
        if tick not in labels["drawn"]:
            failures.append(f"the waterfall lacks the frequency label {tick!r}: {labels['drawn']}")
    if not any(text.startswith("Frequency (") for text in labels["drawn"]):
        failures.append(f"the waterfall's frequency axis has no title: {labels['drawn']}")
    if "0 s" not in labels["drawn"] or not any(text.startswith("-") and text.endswith(" s")
                                               for text in labels["drawn"]):
        failures.append(f"the waterfall has no time axis (0 s and earlier): {labels['drawn']}")


def check_narrow_window(page, rows, deadline, failures, screenshot):
    """In a window 700 pixels wide the page's panels narrow to fit: nothing sticks out to the right,
    and the waterfall keeps drawing."""
    page.call("Emulation.setDeviceMetricsOverride", width=NARROW_WIDTH, height=1200, deviceScaleFactor=1,
              mobile=False)
    drawn = page.wait_for(f"window.innerWidth === {NARROW_WIDTH} && panels.length > 0 && "
                          f"panels[0].spectrum.width <= {NARROW_WIDTH} && rows >= {rows + 3}", deadline)
    sizes = json.loads(page.evaluate(
        "JSON.stringify({inner: window.innerWidth, scroll: document.documentElement.scrollWidth, "
        "canvases: [...document.querySelectorAll('canvas')].map(c => c.getBoundingClientRect().right)})"))
    if not drawn or sizes["scroll"] > sizes["inner"] or max(sizes["canvases"]) > sizes["inner"]:
        failures.append(f"the page does not fit a {NARROW_WIDTH}-pixel window: {sizes}")
    page.screenshot(screenshot)


# --- stall ---------------------------------------------------------------------------------------------

TCP_ESTABLISHED = 1


def tcp_state(sock):
    """The connection's state as the kernel has it (struct tcp_info's first byte)."""
    return sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 8)[0]


def connect_from(host, port, source=None):
    """A connection to the view; source: the loopback address it comes from (127.0.0.2, ...), so that
    the view sees another client."""
    if source is None:
        return socket.create_connection((host, port), timeout=20)
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.settimeout(20)
    sock.bind((source, 0))
    sock.connect((host, port))
    return sock


def upgrade_request(host, port, headers=""):
    key = base64.b64encode(os.urandom(16)).decode()
    return (f"GET /ws HTTP/1.1\r\nHost: {host}:{port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n{headers}\r\n")


def open_websocket(host, port, receive_buffer=None, source=None, headers=""):
    """A WebSocket opened by hand on a raw socket: the handshake and nothing else read."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if receive_buffer is not None:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    sock.settimeout(20)
    if source is not None:
        sock.bind((source, 0))
    sock.connect((host, port))
    sock.sendall(upgrade_request(host, port, headers).encode())
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = sock.recv(1)
        if not chunk:
            raise RuntimeError(f"the WebSocket handshake ended early: {head!r}")
        head += chunk
    return sock, head.decode(errors="replace")


async def receive(url, count, on_message):
    import websockets

    async with websockets.connect(url.replace("http://", "ws://") + "ws", max_size=None) as viewer:
        for _ in range(count):
            on_message(json.loads(await asyncio.wait_for(viewer.recv(), 30)))


def case_stall(tool, work, deadline, _):
    failures = []
    run = ToolRun(tool, work, "stall", ["--view", "0", "--length", "0", "--file", "run.dat", *CARD_OPTIONS])
    url = run.url(deadline)
    host, port = host_port(url)
    sequences = []

    def note(message):
        sequences.append(message["sequence"])
        if message["spectra"]:
            check_peaks([s["peak"] for s in message["spectra"]], message["spectra"][0]["binWidth"], failures,
                        f"message {message['sequence']}")

    # A small receive buffer, so that the server's writes to it soon stop going through.
    stalled, head = open_websocket(host, port, receive_buffer=4096)
    if " 101 " not in head.splitlines()[0]:
        failures.append(f"the stalling client was not let in: {head.splitlines()[0]}")

    # Another viewer goes on receiving while the first one takes nothing in, until the view resets the
    # one that stalls; then that one leaves, and the other goes on.
    async def watch_the_stall():
        import websockets

        async with websockets.connect(url.replace("http://", "ws://") + "ws", max_size=None) as viewer:
            while tcp_state(stalled) == TCP_ESTABLISHED and time.monotonic() < deadline:
                note(json.loads(await asyncio.wait_for(viewer.recv(), 30)))

    asyncio.run(watch_the_stall())
    during = len(sequences)
    if tcp_state(stalled) == TCP_ESTABLISHED:
        failures.append("the view did not let go of the client that took nothing in")
    stalled.close()
    asyncio.run(receive(url, 5, note))
    if during < 2:
        failures.append(f"the other viewer got {during} messages while one stalled")
    # Each viewer gets newer messages one after another (the second begins with the latest one sent).
    if sequences != sorted(sequences) or len(set(sequences)) < len(sequences) - 1:
        failures.append(f"the messages' sequence does not go up: {sequences}")
    if run.process.poll() is not None:
        failures.append(f"the run ended while the client stalled ({run.process.returncode})")
    check_ended_well(run, failures, "the run with a stalled client")
    return failures


# --- same-bytes ----------------------------------------------------------------------------------------

def copy_fifo(fifo, path, paced_until):
    """Copies the FIFO into path. Until paced_until (a threading.Event) is set, a little at a time: the
    fast card waits for the file, so the run goes at the test's pace, and the view, which passes over
    what the file is done with, can take a whole snapshot however slowly its thread is scheduled."""
    with open(fifo, "rb") as source, open(path, "wb") as target:
        while not paced_until.is_set():
            chunk = source.read(1 << 16)
            if not chunk:
                return
            target.write(chunk)
            time.sleep(0.01)
        shutil.copyfileobj(source, target)


def case_same_bytes(tool, work, deadline, _, fast=False):
    failures = []
    length = ["--length", "2"]
    watched_file = os.path.join(work, "watched.dat")
    plain_file = os.path.join(work, "plain.dat")
    # The fast card's two seconds take a fraction of one: the tool writes them into a FIFO, and waits
    # for its reader before it starts the card, so the test attaches the client first.
    output = "watched.fifo" if fast else "watched.dat"
    if fast:
        os.mkfifo(os.path.join(work, output))
    watched = ToolRun(tool, work, "watched", ["--view", "0", "--file", output, *length, *CARD_OPTIONS], fast)
    url = watched.url(deadline)
    received = []
    spectrum_shown = threading.Event()
    reader = threading.Thread(target=copy_fifo, args=(os.path.join(work, output), watched_file, spectrum_shown),
                              daemon=True)

    async def watch():
        import websockets

        async with websockets.connect(url.replace("http://", "ws://") + "ws", max_size=None) as viewer:
            if fast:
                received.append(json.loads(await viewer.recv()))
                reader.start()
            async for text in viewer:  # until the view closes at the run's end
                received.append(json.loads(text))
                if received[-1]["spectra"]:
                    spectrum_shown.set()

    asyncio.run(asyncio.wait_for(watch(), max(1.0, deadline - time.monotonic())))
    code = watched.wait()
    if fast:
        reader.join(max(1.0, deadline - time.monotonic()))
    if code != 0:
        failures.append(f"the run with --view exited {code}:\n{watched.stderr()}")
    if not any(m["spectra"] for m in received):
        failures.append("the client attached to the run received no spectrum: the view took no data")
    if not received or not received[-1]["progress"]["ended"]:
        failures.append("the view's last message does not say that the run has ended")
    elif fast:
        # However soon the run ended, the last message shows the tones it recorded.
        last = received[-1]["spectra"]
        if last:
            check_peaks([s["peak"] for s in last], last[0]["binWidth"], failures, "the last message")
        else:
            failures.append("the view's last message holds no spectrum")
        check_fast_and_lossless(watched, failures, "the fast run with --view")
    plain = ToolRun(tool, work, "plain", ["--file", "plain.dat", *length, *CARD_OPTIONS], fast)
    code = plain.wait()
    if code != 0:
        failures.append(f"the run without --view exited {code}:\n{plain.stderr()}")
    if not failures:
        sizes = (os.path.getsize(watched_file), os.path.getsize(plain_file))
        if not filecmp.cmp(watched_file, plain_file, shallow=False):
            failures.append(f"the files differ (with --view {sizes[0]} bytes, without {sizes[1]} bytes)")
        elif sizes[0] != 2 * 625000 * CHANNELS * 4:
            failures.append(f"the files hold {sizes[0]} bytes, not the two seconds asked for")
    return failures


# --- bad-input -----------------------------------------------------------------------------------------

def answer_on(sock):
    """What the server answers on sock, read until it closes (or, for a WebSocket let in, to the end of
    the answer's head)."""
    answer = b""
    while True:
        try:
            chunk = sock.recv(65536)
        except ConnectionResetError:
            break
        if not chunk:
            break
        answer += chunk
        if answer.startswith(b"HTTP/1.1 101 ") and b"\r\n\r\n" in answer:
            break  # a WebSocket let in: its messages would go on
    return answer


def exchange(host, port, request, source=None):
    """Sends request on a new connection; the answer."""
    sock = connect_from(host, port, source)
    try:
        sock.sendall(request)
        return answer_on(sock)
    finally:
        sock.close()


def masked_frame(opcode, payload, declared=None, fin=True, mask=True):
    first = (0x80 if fin else 0) | opcode
    length = len(payload) if declared is None else declared
    if length < 126:
        head = struct.pack("!BB", first, (0x80 if mask else 0) | length)
    elif length < 65536:
        head = struct.pack("!BBH", first, (0x80 if mask else 0) | 126, length)
    else:
        head = struct.pack("!BBQ", first, (0x80 if mask else 0) | 127, length)
    if not mask:
        return head + payload
    key = os.urandom(4)
    return head + key + bytes(b ^ key[i % 4] for i, b in enumerate(payload))


def close_code_after(sock, frame):
    """Sends a frame on an open WebSocket, skips the server's text messages and answers its close frame's
    code (None when it closed without one)."""
    sock.sendall(frame)
    data = b""
    while True:
        while len(data) < 2:
            chunk = sock.recv(65536)
            if not chunk:
                return None
            data += chunk
        length = data[1] & 0x7F
        offset = 2
        if length == 126:
            while len(data) < 4:
                data += sock.recv(65536)
            length = struct.unpack("!H", data[2:4])[0]
            offset = 4
        elif length == 127:
            while len(data) < 10:
                data += sock.recv(65536)
            length = struct.unpack("!Q", data[2:10])[0]
            offset = 10
        while len(data) < offset + length:
            chunk = sock.recv(65536)
            if not chunk:
                return None
            data += chunk
        opcode = data[0] & 0x0F
        payload = data[offset:offset + length]
        data = data[offset + length:]
        if opcode == 0x8:
            return struct.unpack("!H", payload[:2])[0] if len(payload) >= 2 else None


def case_bad_input(tool, work, deadline, _):
    failures = []
    run = ToolRun(tool, work, "bad", ["--view", "0", "--length", "0", "--file", "run.dat", *CARD_OPTIONS])
    url = run.url(deadline)
    host, port = host_port(url)
    get = f"Host: {host}:{port}\r\n"
    # What is sent, and the status line the answer must begin with; each connection is then closed.
    requests = [
        ("an unknown path", f"GET /secret HTTP/1.1\r\n{get}\r\n", "HTTP/1.1 404"),
        ("a path outside the root", f"GET /../../etc/passwd HTTP/1.1\r\n{get}\r\n", "HTTP/1.1 404"),
        ("another method", f"POST / HTTP/1.1\r\n{get}Content-Length: 0\r\n\r\n", "HTTP/1.1 405"),
        ("a request with a body", f"GET / HTTP/1.1\r\n{get}Content-Length: 5\r\n\r\nhello", "HTTP/1.1 413"),
        ("a chunked body", f"GET / HTTP/1.1\r\n{get}Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         "HTTP/1.1 413"),
        ("a head over 8 KiB", f"GET / HTTP/1.1\r\n{get}X-Padding: {'a' * 9000}\r\n\r\n", "HTTP/1.1 431"),
        ("a malformed request line", "GET\r\n\r\n", "HTTP/1.1 400"),
        ("binary noise", "\x00\xff\x16\x03\x01 noise\r\n\r\n", "HTTP/1.1 400"),
        ("a bad header line", f"GET / HTTP/1.1\r\n{get}no colon here\r\n\r\n", "HTTP/1.1 400"),
        ("the WebSocket's path without an upgrade", f"GET /ws HTTP/1.1\r\n{get}\r\n", "HTTP/1.1 426"),
        ("the page", f"GET / HTTP/1.1\r\n{get}\r\n", "HTTP/1.1 200"),
        # Only requests that name the view as its user opened it are answered: a name of another site
        # pointed here (DNS rebinding) or another site's page gets 403.
        ("the page through another site's name", f"GET / HTTP/1.1\r\nHost: evil.example:{port}\r\n\r\n",
         "HTTP/1.1 403"),
        ("the WebSocket through another site's name", upgrade_request("evil.example", port), "HTTP/1.1 403"),
        ("the view's address with another port", f"GET / HTTP/1.1\r\nHost: {host}:{port % 65535 + 1}\r\n\r\n",
         "HTTP/1.1 403"),
        ("the view's address without its port", f"GET / HTTP/1.1\r\nHost: {host}\r\n\r\n", "HTTP/1.1 403"),
        ("no Host", "GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 400"),
        ("two Hosts", f"GET / HTTP/1.1\r\n{get}Host: evil.example:{port}\r\n\r\n", "HTTP/1.1 400"),
        ("the page as localhost", f"GET / HTTP/1.1\r\nHost: LocalHost:{port}\r\n\r\n", "HTTP/1.1 200"),
        ("another site's page opening the WebSocket",
         upgrade_request(host, port, "Origin: http://evil.example\r\n"), "HTTP/1.1 403"),
        ("a page of this machine on another port opening the WebSocket",
         upgrade_request(host, port, f"Origin: http://{host}:{port % 65535 + 1}\r\n"), "HTTP/1.1 403"),
        ("an https page opening the WebSocket",
         upgrade_request(host, port, f"Origin: https://{host}:{port}\r\n"), "HTTP/1.1 403"),
        ("a sandboxed page opening the WebSocket", upgrade_request(host, port, "Origin: null\r\n"),
         "HTTP/1.1 403"),
        ("two Origins",
         upgrade_request(host, port, f"Origin: http://{host}:{port}\r\nOrigin: http://evil.example\r\n"),
         "HTTP/1.1 403"),
        ("another site asking for the page", f"GET / HTTP/1.1\r\n{get}Origin: http://evil.example\r\n\r\n",
         "HTTP/1.1 403"),
    ]
    for what, request, status in requests:
        answer = exchange(host, port, request.encode("latin-1")).decode("latin-1")
        if not answer.startswith(status):
            failures.append(f"{what}: answered {answer.splitlines()[0] if answer else 'nothing'!r}, "
                            f"not {status}")

    # Frames a client must not send: each gets a close frame with the protocol's code, then the end.
    frames = [
        ("an unmasked frame", masked_frame(0x1, b"hello", mask=False), 1002),
        ("a reserved opcode", masked_frame(0x3, b"x"), 1002),
        ("a message over 4 KiB", masked_frame(0x1, b"", declared=1 << 20), 1009),
        ("a message over 4 KiB in two fragments",
         masked_frame(0x1, b"a" * 3000, fin=False) + masked_frame(0x0, b"a" * 3000), 1009),
        ("a fragmented control frame", masked_frame(0x9, b"ping", fin=False), 1002),
        ("text that is not UTF-8", masked_frame(0x1, b"\xff\xfe"), 1007),
    ]
    for what, frame, code in frames:
        sock, _ = open_websocket(host, port)
        try:
            answered = close_code_after(sock, frame)
        finally:
            sock.close()
        if answered != code:
            failures.append(f"{what}: closed with code {answered}, not {code}")

    # One viewer more than the view serves one client, and one more than it serves in all, are refused
    # with a message; the others are served, those from the view's own page (its Origin) too.
    viewers = []
    own_page = f"Origin: http://{host}:{port}\r\n"
    try:
        for client, headers in (("127.0.0.1", own_page), ("127.0.0.2", "")):
            for _ in range(MAX_VIEWERS_PER_CLIENT):
                sock, head = open_websocket(host, port, source=client, headers=headers)
                viewers.append(sock)
                if " 101 " not in head.splitlines()[0]:
                    failures.append(f"viewer {len(viewers)} (from {client}) was refused: "
                                    f"{head.splitlines()[0]}")
            if client == "127.0.0.1":
                answer = exchange(host, port, upgrade_request(host, port, own_page).encode(), client)
                answer = answer.decode(errors="replace")
                if not answer.startswith("HTTP/1.1 503") or "this client watches with" not in answer:
                    failures.append(f"a client's viewer {MAX_VIEWERS_PER_CLIENT + 1} got {answer!r}")
        answer = exchange(host, port, upgrade_request(host, port).encode(), "127.0.0.3").decode(errors="replace")
        if not answer.startswith("HTTP/1.1 503") or "viewers are watching already" not in answer:
            failures.append(f"viewer {MAX_VIEWERS + 1} got {answer!r}")
    finally:
        for sock in viewers:
            sock.close()

    # The run went on through all of it, and a viewer is served as before.
    if run.process.poll() is not None:
        failures.append(f"the run ended ({run.process.returncode}) under bad input:\n{run.stderr()}")
    async def first_spectra():
        import websockets

        async with websockets.connect(url.replace("http://", "ws://") + "ws", max_size=None) as viewer:
            while time.monotonic() < deadline:
                if json.loads(await asyncio.wait_for(viewer.recv(), 30))["spectra"]:
                    return True
        return False

    if not asyncio.run(first_spectra()):
        failures.append("after the bad input, a viewer gets no spectra")
    check_ended_well(run, failures, "the run under bad input")
    return failures


# --- limits --------------------------------------------------------------------------------------------

# view/ViewServer.h: the connections and viewers the view keeps, in all and from one client, and the
# time in which a whole request must come.
MAX_CONNECTIONS = 32
MAX_CONNECTIONS_PER_CLIENT = 8
MAX_VIEWERS = 8
MAX_VIEWERS_PER_CLIENT = 4
REQUEST_SECONDS = 10


def served(host, port, source=None):
    """The first line of the answer to GET / on a new connection ('' when closed without one)."""
    try:
        answer = exchange(host, port, f"GET / HTTP/1.1\r\nHost: {host}:{port}\r\n\r\n".encode(), source)
    except (BrokenPipeError, ConnectionResetError):
        return ""
    return answer.decode("latin-1").split("\r\n", 1)[0]


def case_limits(tool, work, deadline, _):
    failures = []
    run = ToolRun(tool, work, "limits", ["--view", "0", "--length", "0", "--file", "run.dat", *CARD_OPTIONS])
    url = run.url(deadline)
    host, port = host_port(url)
    # As many connections as the view keeps, from as many clients as it takes to fill them, all sending
    # no whole request: one sends nothing, the others the start of one and then a byte of a header now
    # and then, as slow attackers would.
    opened = time.monotonic()
    held = [connect_from(host, port, f"127.0.0.{2 + i // MAX_CONNECTIONS_PER_CLIENT}")
            for i in range(MAX_CONNECTIONS)]
    try:
        for sock in held[1:]:
            sock.sendall(b"GET / HTTP/1.1\r\nX-Slow: ")
        # The view takes connections in their order: the next one, from a client that has none, finds
        # all places taken and is closed without an answer, however long it waits.
        first = served(host, port)
        if first:
            failures.append(f"connection {MAX_CONNECTIONS + 1} was answered {first!r}, not closed")

        # Each held connection is dropped once its time for a request is up, not before.
        open_ones = {sock.fileno(): sock for sock in held}
        early = []  # seconds after which connections were dropped before their time
        give_up = min(deadline, opened + REQUEST_SECONDS + 20)
        while open_ones and time.monotonic() < give_up:
            readable, _, _ = select.select(list(open_ones.values()), [], [], 0.5)
            for sock in readable:
                try:
                    answer = sock.recv(65536)
                except ConnectionResetError:
                    answer = b""
                if answer:
                    failures.append(f"a connection without a whole request was answered {answer[:40]!r}")
                if time.monotonic() - opened < REQUEST_SECONDS:
                    early.append(round(time.monotonic() - opened, 1))
                del open_ones[sock.fileno()]
            for sock in list(open_ones.values())[1:]:
                try:
                    sock.sendall(b"a")
                except (BrokenPipeError, ConnectionResetError):
                    pass  # dropped: the next select sees it
        if early:
            failures.append(f"{len(early)} connections were dropped before their {REQUEST_SECONDS} s were up, "
                            f"after {early} s")
        if open_ones:
            failures.append(f"{len(open_ones)} connections without a request were kept for "
                            f"{time.monotonic() - opened:.0f} s")
    finally:
        for sock in held:
            sock.close()

    # Their places are free again: the page is served, and the run went on.
    again = served(host, port)
    if not again.startswith("HTTP/1.1 200"):
        failures.append(f"after the held connections had gone, GET / was answered {again!r}")
    if run.process.poll() is not None:
        failures.append(f"the run ended ({run.process.returncode}) while connections were held")
    check_ended_well(run, failures, "the run with its connections held")
    return failures


# --- flood ---------------------------------------------------------------------------------------------

def case_flood(tool, work, deadline, _):
    failures = []
    run = ToolRun(tool, work, "flood", ["--view", "0", "--length", "0", "--file", "run.dat", *CARD_OPTIONS])
    try:
        url = run.url(deadline)
        host, port = host_port(url)
        # One client opens every connection the view keeps and sends nothing: it keeps its share, the
        # rest are closed, and another client is served all the while (the flood's connections are all
        # taken in before the requests that come after them).
        flood = [connect_from(host, port, "127.0.0.2") for _ in range(MAX_CONNECTIONS)]
        try:
            answers = [served(host, port) for _ in range(10)]
            refused = [a for a in answers if not a.startswith("HTTP/1.1 200")]
            if refused:
                failures.append(f"while one client held every connection, {len(refused)} of 10 page requests "
                                f"from another were answered {refused[0]!r}")
            try:
                viewer, head = open_websocket(host, port)
                viewer.close()
                status = head.splitlines()[0]
            except (ConnectionResetError, RuntimeError) as error:
                status = str(error)
            if " 101 " not in status:
                failures.append(f"while one client held every connection, a viewer got {status}")
            kept = MAX_CONNECTIONS_PER_CLIENT
            for number, sock in enumerate(flood[kept:], kept + 1):
                try:
                    answer = sock.recv(65536)
                except ConnectionResetError:
                    answer = b""
                if answer != b"":
                    failures.append(f"the flood's connection {number} was answered {answer!r}, not closed")
        finally:
            for sock in flood:
                sock.close()
        check_ended_well(run, failures, "the run under the flood")
    finally:
        run.kill()
    return failures


# --- other-origin --------------------------------------------------------------------------------------

# The page of another site: it opens the view's WebSocket and notes what came of it once the socket
# closes or its first message arrives.
OTHER_SITE_PAGE = """<!DOCTYPE html><html><body><script>
window.outcome = null;
const socket = new WebSocket("ws://127.0.0.1:VIEW_PORT/ws");
let opened = false;
socket.onopen = () => { opened = true; };
socket.onmessage = (event) => { window.outcome = {opened: true, read: event.data.slice(0, 80)}; };
socket.onclose = (event) => {
  window.outcome = window.outcome || {opened: opened, read: null, code: event.code};
};
</script></body></html>"""


class OtherSite:
    """A second local web server, on a port of its own, serving page."""

    def __init__(self, page):
        import http.server

        body = page.encode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()


def case_other_origin(tool, work, deadline, _):
    import browser

    failures = []
    run = ToolRun(tool, work, "origin", ["--view", "0", "--length", "0", "--file", "run.dat", *CARD_OPTIONS])
    site = None
    try:
        url = run.url(deadline)
        host, port = host_port(url)
        site = OtherSite(OTHER_SITE_PAGE.replace("VIEW_PORT", str(port)))
        page = browser.Browser(site.url)
        try:
            outcome = page.wait_for("window.outcome", deadline)
        finally:
            page.close()
        if outcome is None:
            failures.append("the other site's WebSocket neither closed nor read anything")
        elif outcome["opened"] or outcome["read"] is not None:
            failures.append(f"a page of another site ({site.url}) opened the view's WebSocket: {outcome}")
        # The view's own page opens it as before.
        viewer, head = open_websocket(host, port, headers=f"Origin: http://{host}:{port}\r\n")
        viewer.close()
        if " 101 " not in head.splitlines()[0]:
            failures.append(f"the view's own origin was refused: {head.splitlines()[0]}")
        check_ended_well(run, failures, "the run another site tried to read")
    finally:
        if site is not None:
            site.close()
        run.kill()
    return failures


# --- odd-name ------------------------------------------------------------------------------------------

def case_odd_name(tool, work, deadline, _):
    failures = []
    name = os.fsdecode(b"\xb2\xe2.dat")  # bytes that are no UTF-8
    # Without a description, which would refuse to name such a file.
    run = ToolRun(tool, work, "odd", ["--view", "0", "--length", "0", "--no-metadata", "--file", name,
                                      *CARD_OPTIONS])
    try:
        try:
            url = run.url(deadline)
        except RuntimeError as error:
            failures.append(str(error))
            url = None
        if url is not None:
            messages = []
            # The client checks each text message is UTF-8, and fails the connection (1007) if not.
            asyncio.run(receive(url, 2, messages.append))
            if messages[-1]["recording"] != "\ufffd\ufffd.dat":
                failures.append(f"the page names the recording {messages[-1]['recording']!r}")
            check_ended_well(run, failures, "the run with a name that is no UTF-8")
        else:
            run.wait()
        lock = os.path.join(work, "." + name + ".vorn-acquire-lock")
        if os.path.exists(lock):
            failures.append(f"the run left its lock file {lock!r}")
    finally:
        run.kill()
    return failures


# --- accept-fails --------------------------------------------------------------------------------------

# The tool's CPU time is read over this long, once while it records and serves as always and once while
# it has no descriptor left to accept with.
ACCEPT_INTERVAL_S = 3
# Accepting without end when no descriptor is left takes the better part of a core; waiting between
# tries, the tool takes hardly more than while it records. What more it may take, of the interval.
ACCEPT_EXTRA_SHARE = 0.2


def cpu_seconds(pid):
    """The process's user and system time (/proc/PID/stat's utime and stime)."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def cpu_over_interval(pid):
    start = cpu_seconds(pid)
    time.sleep(ACCEPT_INTERVAL_S)
    return cpu_seconds(pid) - start


def case_accept_fails(tool, work, deadline, _):
    import itertools
    import resource

    failures = []
    run = ToolRun(tool, work, "emfile", ["--view", "0", "--length", "0", "--file", "run.dat", *CARD_OPTIONS])
    try:
        url = run.url(deadline)
        host, port = host_port(url)
        pid = run.process.pid
        first = served(host, port)
        if not first.startswith("HTTP/1.1 200"):
            failures.append(f"before the limit, GET / was answered {first!r}")
        usual = cpu_over_interval(pid)
        # The tool's limit on descriptors set to the lowest one free: its next accept fails (EMFILE),
        # and the connection waits in the listen queue.
        limits = resource.prlimit(pid, resource.RLIMIT_NOFILE)
        taken = {int(fd) for fd in os.listdir(f"/proc/{pid}/fd")}
        resource.prlimit(pid, resource.RLIMIT_NOFILE, (next(n for n in itertools.count() if n not in taken),
                                                       limits[1]))
        waiting = connect_from(host, port)
        try:
            waiting.sendall(f"GET / HTTP/1.1\r\nHost: {host}:{port}\r\n\r\n".encode())
            starved = cpu_over_interval(pid)
            answered_early = select.select([waiting], [], [], 0)[0]
            resource.prlimit(pid, resource.RLIMIT_NOFILE, limits)
            # Descriptors free again: the connection that waited is served.
            answer = answer_on(waiting)
        finally:
            waiting.close()
        print(f"CPU time over {ACCEPT_INTERVAL_S} s: {usual:.2f} s recording, {starved:.2f} s with no "
              f"descriptor left")
        if answered_early:
            failures.append("the connection was served though no descriptor was left: the limit did not bite")
        if not answer.startswith(b"HTTP/1.1 200"):
            failures.append(f"once descriptors were free, the waiting connection was answered {answer[:40]!r}")
        if starved - usual > ACCEPT_EXTRA_SHARE * ACCEPT_INTERVAL_S:
            failures.append(f"with no descriptor left the tool took {starved:.2f} s of CPU in "
                            f"{ACCEPT_INTERVAL_S} s, {usual:.2f} s before: it tries to accept without waiting")
        check_ended_well(run, failures, "the run that ran out of descriptors")
    finally:
        run.kill()
    return failures


# --- reach ---------------------------------------------------------------------------------------------

def case_reach(tool, work, deadline, _):
    failures = []
    machine = socket.gethostname()
    # --view's address; whether the warning is printed; Host headers and whether each is served.
    listens = [
        ("0", False, [("127.0.0.1", True), ("localhost", True), (machine, False), ("127.0.0.2", False),
                      ("evil.example", False)]),
        ("localhost:0", False, [("localhost", True), ("evil.example", False)]),
        ("0.0.0.0:0", True, [("127.0.0.1", True), ("127.0.0.2", True), ("localhost", True), (machine, True),
                             ("evil.example", False)]),
    ]
    for view, warned, hosts in listens:
        run = ToolRun(tool, work, "reach",
                      ["--view", view, "--length", "0", "--file", "run.dat", *CARD_OPTIONS])
        try:
            url = run.url(deadline)
            host, port = host_port(url)
            err = run.stderr()
            warning = (f"--view '{view}': anyone who can reach this machine, at any of its addresses, "
                       f"on port {port} can read the page, with no password")
            if warned and warning not in err:
                failures.append(f"--view {view}: no warning of who can read the page:\n{err}")
            if not warned and "warning" in err:
                failures.append(f"--view {view}: a warning where only this machine can read the page:\n{err}")
            for name, answered in hosts:
                request = f"GET / HTTP/1.1\r\nHost: {name}:{port}\r\n\r\n".encode()
                answer = exchange(host, port, request).decode(errors="replace")
                status = answer.split("\r\n", 1)[0]
                if status != ("HTTP/1.1 200 OK" if answered else "HTTP/1.1 403 Forbidden"):
                    failures.append(f"--view {view}: Host {name}:{port} was answered {status!r}")
            check_ended_well(run, failures, f"the run with --view {view}")
        finally:
            run.kill()
    return failures


# --- port-in-use, usage --------------------------------------------------------------------------------

def case_port_in_use(tool, work, deadline, _):
    failures = []
    taken = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    taken.bind(("127.0.0.1", 0))
    taken.listen()
    port = taken.getsockname()[1]
    try:
        run = ToolRun(tool, work, "taken", ["--view", str(port), "--file", "run.dat", *CARD_OPTIONS])
        code = run.wait()
    finally:
        taken.close()
    err = run.stderr()
    if code != 1:
        failures.append(f"exit {code}, not 1")
    if f"--view '{port}'" not in err or "in use" not in err:
        failures.append(f"the message does not name --view and the port in use: {err!r}")
    if "acquisition started" in run.stdout():
        failures.append("the card was started")
    if os.path.exists(os.path.join(work, "run.dat")):
        failures.append("a data file was made")
    return failures


def case_usage(tool, work, deadline, _):
    failures = []
    cases = [
        (["--view", "70000"], "--view '70000': is out of range (at most 65535)"),
        (["--view", "localhost:"], "--view 'localhost:': expects [ADDRESS:]PORT"),
        (["--view", "0", "--no-callback"], "--view: the view shows the data as the tool writes them"),
        (["--view", "203.0.113.300:0"], "--view '203.0.113.300:0': cannot listen on 203.0.113.300"),
    ]
    for args, message in cases:
        run = ToolRun(tool, work, "usage", [*args, "--file", "run.dat"])
        code = run.wait()
        expected_code = 1 if "cannot listen" in message else 2
        if code != expected_code or message not in run.stderr():
            failures.append(f"{args}: exit {code}, {run.stderr()!r}; expected {expected_code} and {message!r}")
    return failures


CASES = {"page": case_page, "page-fast": functools.partial(case_page, fast=True), "stall": case_stall,
         "same-bytes": case_same_bytes, "same-bytes-fast": functools.partial(case_same_bytes, fast=True),
         "bad-input": case_bad_input, "limits": case_limits, "flood": case_flood,
         "other-origin": case_other_origin, "odd-name": case_odd_name, "accept-fails": case_accept_fails,
         "reach": case_reach, "port-in-use": case_port_in_use, "usage": case_usage}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    parser.add_argument("--screenshot")
    parser.add_argument("--require", action="store_true")
    parser.add_argument("--inside", action="store_true")
    arguments = parser.parse_args()
    if not arguments.inside:
        return network_namespace.run_in_namespace([os.path.abspath(__file__), *sys.argv[1:], "--inside"],
                                                  arguments.require, DEADLINE_S + 30)
    network_namespace.bring_loopback_up()
    os.environ.pop("RMID_SIM_FAST", None)  # the card in real time, unless a case's run asks otherwise
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    deadline = time.monotonic() + DEADLINE_S
    with tempfile.TemporaryDirectory(prefix="vorn-view-") as work:
        try:
            failures = CASES[arguments.case](os.path.abspath(arguments.tool), work, deadline, arguments.screenshot)
        finally:
            ToolRun.end_all()
    for failure in failures:
        print("FAIL:", failure)
    print(f"{arguments.case}: {'failed' if failures else 'passed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
