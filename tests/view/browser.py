# SPDX-License-Identifier: Apache-2.0
"""Debian's chromium, headless, driven over its DevTools pipe (--remote-debugging-pipe): loads a page,
evaluates script in it and takes screenshots, so that a test waits for what the page has shown instead
of for a time.

The page is opened on about:blank, attached to, and only then sent to the URL, so the session always
belongs to the page that loads it. While a page navigates, an evaluation can fail because the
document it was sent to has gone ("Inspected target navigated or closed", "Execution context was
destroyed"): that is the browser's state for a moment, not an answer, so such a call is made again
until the caller's deadline, and only then reported with the browser's last reason."""

import base64
import json
import os
import shlex
import shutil
import subprocess
import tempfile
import time

# The browser's answers that mean the page was between documents when the call reached it.
TRANSIENT_ERRORS = ("Inspected target navigated or closed", "Execution context was destroyed",
                    "Cannot find context with specified id", "Cannot find default execution context")
EVALUATE_DEADLINE_S = 30  # for a call that names no deadline: it only ends one that would hang


class ProtocolError(RuntimeError):
    """An error the browser answered a call with."""

    def __init__(self, method, error):
        super().__init__(f"{method}: {error}")
        self.transient = any(text in str(error.get("message", "")) for text in TRANSIENT_ERRORS)


class Browser:
    def __init__(self, url, width=1000, height=1200):
        self.profile = tempfile.mkdtemp(prefix="vorn-view-chromium-")
        commands_read, self.commands = os.pipe()
        self.replies, replies_write = os.pipe()
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 f"--user-data-dir={self.profile}", "--remote-debugging-pipe", f"--window-size={width},{height}",
                 "--hide-scrollbars"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # chromium refuses to run as root with its sandbox

        # The DevTools pipe is chromium's descriptors 3 (commands) and 4 (replies).
        command = " ".join(shlex.quote(word) for word in ["chromium", *flags, "about:blank"])
        self.process = subprocess.Popen(["sh", "-c", f"exec {command} 3<&{commands_read} 4>&{replies_write}"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        pass_fds=(commands_read, replies_write))
        os.close(commands_read)
        os.close(replies_write)
        self.pending = b""
        self.next_id = 0
        self.session = None
        try:
            self._open(url, time.monotonic() + EVALUATE_DEADLINE_S)
        except BaseException:
            self.close()
            raise

    def _open(self, url, deadline):
        page = None
        while page is None:
            targets = self.call("Target.getTargets")["targetInfos"]
            page = next((t for t in targets if t["type"] == "page"), None)
            if page is None:
                if time.monotonic() >= deadline:
                    raise RuntimeError("chromium opened no page")
                time.sleep(0.05)
        self.session = self.call("Target.attachToTarget", targetId=page["targetId"], flatten=True)["sessionId"]
        navigation = self.call("Page.navigate", url=url)
        if "errorText" in navigation:
            raise RuntimeError(f"chromium could not open {url}: {navigation['errorText']}")
        if not self.wait_for("document.readyState === 'complete' && location.href !== 'about:blank'", deadline):
            raise RuntimeError(f"{url} did not finish loading")

    def call(self, method, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if self.session is not None:
            message["sessionId"] = self.session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        while True:
            while b"\0" not in self.pending:
                chunk = os.read(self.replies, 1 << 20)
                if not chunk:
                    raise RuntimeError("chromium ended")
                self.pending += chunk
            text, self.pending = self.pending.split(b"\0", 1)
            reply = json.loads(text)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise ProtocolError(method, reply["error"])
                return reply["result"]

    def evaluate(self, expression, deadline=None):
        """The expression's value in the page (None where it threw). A call that met the page between
        documents is made again until the deadline (by default EVALUATE_DEADLINE_S from now)."""
        if deadline is None:
            deadline = time.monotonic() + EVALUATE_DEADLINE_S
        while True:
            try:
                result = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
                break
            except ProtocolError as error:
                if not error.transient or time.monotonic() >= deadline:
                    raise
                time.sleep(0.05)
        if "exceptionDetails" in result:
            return None
        return result["result"].get("value")

    def wait_for(self, expression, deadline):
        """The expression's value once it is truthy; None when the deadline passes first."""
        delay = 0.02
        while time.monotonic() < deadline:
            value = self.evaluate(expression, deadline)
            if value:
                return value
            time.sleep(delay)
            delay = min(delay * 2, 0.2)
        return None

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", format="png", captureBeyondViewport=False)["data"]
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))

    def close(self):
        self.session = None  # a browser's command, not the page's
        try:
            self.call("Browser.close")
        except (RuntimeError, OSError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.commands)
        os.close(self.replies)
        shutil.rmtree(self.profile, ignore_errors=True)
