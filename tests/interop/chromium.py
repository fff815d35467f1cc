"""Headless Chromium driven through its DevTools protocol on a pipe, for
the tests of orbilla's web page: load a file, evaluate script in it, move
the pointer, take a screenshot.

The browser talks on descriptors 3 (commands in) and 4 (replies and
events out), one JSON message per NUL-terminated record, so that no port
is opened and nothing but the standard library is needed. It runs with a
fresh profile in a scratch folder and without anything that reaches the
network by itself (updates, sync, QUIC).

Not a test itself (no test_ prefix): the test_*.py scripts import it."""
import base64
import fcntl
import json
import os
import shutil
import subprocess
import sys
import tempfile

FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--remote-debugging-pipe", "--hide-scrollbars"]


def executable():
    """Chromium on the PATH, or None."""
    return shutil.which("chromium") or shutil.which("chromium-browser")


def high(fd):
    """`fd` moved to a number of 10 or more."""
    moved = fcntl.fcntl(fd, fcntl.F_DUPFD, 10)
    os.close(fd)
    return moved


class ProtocolError(RuntimeError):
    pass


class Browser:
    """One browser with one page of `width` x `height` CSS pixels."""

    def __init__(self, width=1200, height=900, timeout=120):
        self.timeout = timeout
        self.profile = tempfile.mkdtemp(prefix="orbilla-chromium-")
        to_browser, self._send = os.pipe()
        self._recv, from_browser = os.pipe()
        # The browser expects its ends at exactly 3 and 4: moved above them
        # first, so that moving one there cannot close the other.
        to_browser, from_browser = (high(to_browser), high(from_browser))
        place = (f"import os, sys; os.dup2({to_browser}, 3); os.dup2({from_browser}, 4); "
                 "os.execv(sys.argv[1], sys.argv[1:])")
        flags = FLAGS + [f"--user-data-dir={self.profile}", f"--window-size={width},{height}"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")   # the sandbox refuses to start as root
        self.process = subprocess.Popen([sys.executable, "-c", place, executable(), *flags, "about:blank"],
                                        pass_fds=(to_browser, from_browser), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser)
        os.close(from_browser)
        self._buffer = b""
        self._next = 0
        self.events = []
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        for domain in ("Page", "Runtime"):
            self.call(f"{domain}.enable", session=True)
        self.call("Emulation.setDeviceMetricsOverride", session=True, width=width, height=height,
                  deviceScaleFactor=1, mobile=False)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        try:
            self.call("Browser.close")
        except (ProtocolError, OSError):
            pass
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self._send)
        os.close(self._recv)
        shutil.rmtree(self.profile, ignore_errors=True)

    def _message(self):
        while b"\0" not in self._buffer:
            chunk = os.read(self._recv, 1 << 20)
            if not chunk:
                raise ProtocolError("chromium closed its pipe")
            self._buffer += chunk
        record, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(record)

    def call(self, method, session=False, **params):
        """Sends one command (to the page when `session`) and returns its result."""
        self._next += 1
        message = {"id": self._next, "method": method, "params": params}
        if session:
            message["sessionId"] = self.session
        os.write(self._send, json.dumps(message).encode() + b"\0")
        while True:
            reply = self._message()
            if reply.get("id") == self._next:
                if "error" in reply:
                    raise ProtocolError(f"{method}: {reply['error']}")
                return reply.get("result", {})
            self.events.append(reply)

    def wait_event(self, method):
        """The first event `method` seen since the last call that waited for it."""
        while True:
            for k, event in enumerate(self.events):
                if event.get("method") == method:
                    del self.events[: k + 1]
                    return event.get("params", {})
            self.events.append(self._message())

    def load(self, path):
        """Opens the file at `path` and waits until it has loaded."""
        self.events.clear()
        self.call("Page.navigate", session=True, url="file://" + os.path.abspath(path))
        self.wait_event("Page.loadEventFired")

    def evaluate(self, expression):
        """The value of a script expression in the page (awaited if a promise)."""
        result = self.call("Runtime.evaluate", session=True, expression=expression, returnByValue=True,
                           awaitPromise=True)
        if "exceptionDetails" in result:
            raise ProtocolError(f"{expression[:60]}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def pointer(self, x, y):
        """Moves the mouse to (x, y) in CSS pixels of the viewport."""
        self.call("Input.dispatchMouseEvent", session=True, type="mouseMoved", x=x, y=y)

    def wheel(self, x, y, delta):
        self.call("Input.dispatchMouseEvent", session=True, type="mouseWheel", x=x, y=y, deltaX=0, deltaY=delta)

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", session=True, format="png")["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))
