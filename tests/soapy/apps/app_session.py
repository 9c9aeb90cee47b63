# SPDX-License-Identifier: Apache-2.0
"""What the tests of the SDR applications share: a desktop of their own for a GUI application on the
vorn module, inside a network namespace of the test's own.

A test script runs itself again under `unshare -n` (loopback up, nothing else), so that whatever the
applications and SoapySDR's other modules send (SoapyRemote's discovery, a remote control server)
stays in it. Inside, an Xvfb server (its display number chosen by Xvfb itself) and a PulseAudio server
with a null sink on a socket of the test's directory stand in for the user's desktop; HOME is that
directory, so no user's configuration is read and each run starts from the files the test writes.
Every process starts in a process group of its own and is killed with its whole group at the end,
however the test ends. Waits are for events (a line, a port, a value), each bounded by the test's one
deadline, never a time a fast machine needs.
"""

import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import time
import traceback

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import network_namespace  # noqa: E402

SCREEN = "1280x800x24"


def main(inside, deadline_s):
    """The entry point of a test script run as  SCRIPT [--require] OUTPUT_DIRECTORY: inside(session,
    output directory) in the namespace, the namespace outside. inside returns the failures found; the
    script exits 1 with them, after printing the programs' output and keeping the screen as
    SCRIPT-failure.png in the output directory, and 0 without."""
    arguments = sys.argv[1:]
    if arguments[:1] == ["--inside"]:
        output = os.path.abspath(arguments[1])
        network_namespace.bring_loopback_up()
        with Session(deadline_s) as session:
            try:
                failures = inside(session, output)
            except Failure as failure:
                failures = [str(failure)]
            except Exception:  # a program's error or a broken connection: the same logs help
                failures = [traceback.format_exc()]
            if failures:
                session.print_logs()
                name = os.path.splitext(os.path.basename(sys.argv[0]))[0]
                try:
                    session.screenshot(os.path.join(output, f"{name}-failure.png"))
                except (subprocess.SubprocessError, OSError) as error:
                    print(f"no screenshot of the failure: {error}")
        for failure in failures:
            print(failure)
        sys.exit(1 if failures else 0)
    require = "--require" in arguments
    arguments = [argument for argument in arguments if argument != "--require"]
    sys.exit(network_namespace.run_in_namespace([os.path.abspath(sys.argv[0]), "--inside", *arguments], require,
                                                deadline_s + 15))


class Failure(Exception):
    """A verdict that ends the test: what was awaited and did not happen."""


class Session:
    """The desktop of one test: its directory (HOME), Xvfb, PulseAudio and the processes started."""

    def __init__(self, deadline_s):
        self.deadline = time.monotonic() + deadline_s
        self._directory = tempfile.TemporaryDirectory(prefix="vorn-app-")
        self.home = self._directory.name
        self._processes = []  # (name, Popen, log path)
        self.environment = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                                XDG_RUNTIME_DIR=self.home, PULSE_RUNTIME_PATH=os.path.join(self.home, "pulse"))
        self.environment.pop("XAUTHORITY", None)
        self.environment.pop("DBUS_SESSION_BUS_ADDRESS", None)

    def __enter__(self):
        try:
            self._start_display()
            self._start_audio()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *_):
        for _, process, _ in reversed(self._processes):
            try:
                os.killpg(process.pid, signal.SIGKILL)  # the program and whatever it started
            except ProcessLookupError:
                pass
            process.wait()
        self._directory.cleanup()

    def left(self):
        """Seconds left before the test's deadline."""
        return self.deadline - time.monotonic()

    def start(self, name, argv, pass_fds=()):
        """Starts a program of the session, its output in a log of its own. Returns its Popen."""
        log = os.path.join(self.home, f"{name}.log")
        with open(log, "wb") as output:
            process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                                       env=self.environment, cwd=self.home, pass_fds=pass_fds,
                                       preexec_fn=network_namespace.own_group_ended_with_parent)
        self._processes.append((name, process, log))
        return process

    def log(self, name):
        """What the program started as name has printed so far."""
        for started, _, path in self._processes:
            if started == name:
                with open(path, errors="replace") as log:
                    return log.read()
        raise KeyError(name)

    def print_logs(self):
        for name, process, path in self._processes:
            state = "running" if process.poll() is None else f"ended with {process.returncode}"
            with open(path, errors="replace") as log:
                text = log.read()
            print(f"----- {name} ({state}), its output:\n{text[-6000:]}")

    def wait_for(self, what, check, interval=0.2, process=None):
        """Calls check until it returns something true, which it returns; a Failure naming what was
        awaited at the deadline, or as soon as process (a Popen) has ended."""
        while True:
            result = check()
            if result:
                return result
            if process is not None and process.poll() is not None:
                raise Failure(f"{what}: the program ended first (status {process.returncode})")
            if self.left() <= 0:
                raise Failure(f"{what}: not within the test's deadline")
            time.sleep(interval)

    def screenshot(self, path):
        """The whole screen as a picture file at path, in the format its suffix names (.png)."""
        self._import(path)

    def capture(self):
        """The whole screen as an array of rows of RGB pixels (numpy.uint8, height x width x 3)."""
        picture = self._import("ppm:-", "-depth", "8")
        # A binary PPM: "P6", width, height and the largest value, one whitespace byte, then the pixels.
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", picture)
        if not header:
            raise Failure(f"import wrote a picture of another kind: {picture[:20]!r}")
        width, height = int(header[1]), int(header[2])
        return numpy.frombuffer(picture, numpy.uint8, offset=header.end()).reshape(height, width, 3)

    def _import(self, destination, *options):
        """ImageMagick's import of the root window to destination; its standard output."""
        return subprocess.run(["import", "-display", self.environment["DISPLAY"], "-window", "root", *options,
                               destination],
                              check=True, capture_output=True, timeout=max(5, self.left()),
                              env=self.environment).stdout

    def _start_display(self):
        read_end, write_end = os.pipe()
        try:
            self.start("Xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0", SCREEN, "-nolisten", "tcp",
                                "-noreset"], pass_fds=[write_end])
        finally:
            os.close(write_end)
        with os.fdopen(read_end) as numbers:
            # Written once the server accepts connections; it closes the pipe if it fails.
            ready, _, _ = select.select([numbers], [], [], max(0, self.left()))
            number = numbers.readline().strip() if ready else ""
        if not number:
            raise Failure("Xvfb did not start")
        self.environment["DISPLAY"] = f":{number}"

    def _start_audio(self):
        socket_path = os.path.join(self.home, "pulse.socket")
        self.start("PulseAudio", ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                                  "-n", "--use-pid-file=no", "--log-target=stderr", "-L", "module-null-sink",
                                  "-L", f"module-native-protocol-unix socket={socket_path} auth-anonymous=1"])
        self.environment["PULSE_SERVER"] = f"unix:{socket_path}"
        self.wait_for("PulseAudio's socket", lambda: os.path.exists(socket_path))
