# SPDX-License-Identifier: Apache-2.0
"""Debian's chromium, headless, driven over its DevTools pipe (--remote-debugging-pipe): loads a page,
evaluates script in it and takes screenshots, so that a test waits for what the page has shown instead
of for a time."""

import base64
import json
import os
import shlex
import shutil
import subprocess
import tempfile
import time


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
        command = " ".join(shlex.quote(word) for word in ["chromium", *flags, url])
        self.process = subprocess.Popen(["sh", "-c", f"exec {command} 3<&{commands_read} 4>&{replies_write}"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        pass_fds=(commands_read, replies_write))
        os.close(commands_read)
        os.close(replies_write)
        self.pending = b""
        self.next_id = 0
        self.session = None
        targets = self.call("Target.getTargets")["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        self.session = self.call("Target.attachToTarget", targetId=page["targetId"], flatten=True)["sessionId"]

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
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply["result"]

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        if "exceptionDetails" in result:
            return None
        return result["result"].get("value")

    def wait_for(self, expression, deadline):
        """The expression's value once it is truthy; None when the deadline passes first."""
        while time.monotonic() < deadline:
            value = self.evaluate(expression)
            if value:
                return value
            time.sleep(0.1)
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
