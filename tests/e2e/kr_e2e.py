"""What every end-to-end test of the real kestrava program needs: a run of the program with its own data
folder whose log lines arrive on a queue, X events through xdotool, the window manager's close request,
picture comparison with the screenshot tests' tolerance, and the step form of a script."""

import ctypes
import os
import queue
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

# Set when the program runs under the sanitizers' runtime, which slows its start and its exit.
SANITIZED = bool(os.environ.get("KR_GAME_PRELOAD"))


def closed_port_url():
    """An https origin on a loopback port nobody listens on: the game then plays offline."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    return f"https://127.0.0.1:{port}"


def xdotool(*args):
    if os.environ.get("KR_E2E_TRACE"):
        print(time.strftime("%H:%M:%S"), f"{time.time() % 1:.3f}", "xdotool", *args, file=sys.stderr)
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True, timeout=30).stdout


def rgb_of(path):
    """Raw 8-bit RGB bytes of a picture file."""
    return subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True, capture_output=True,
                          timeout=60).stdout


def differing_share(a, b, tolerance=40):
    """The share of pixels of two raw RGB pictures that differ by more than `tolerance` in a channel."""
    if len(a) != len(b):
        return 1.0
    differing = 0
    for i in range(0, len(a), 3):
        if max(abs(a[i] - b[i]), abs(a[i + 1] - b[i + 1]), abs(a[i + 2] - b[i + 2])) > tolerance:
            differing += 1
    return differing / (len(a) // 3)


def step_form(norm):
    """The step form ("vx26xv29"), as the game logs a script, of one in the normalized form ("!a26ab29"),
    whose letters toggle engines A and B before each wait."""
    assert norm.startswith("!"), norm
    steps = re.findall(r"(a?)(b?)(\d+)", norm[1:])
    assert "".join(a + b + n for a, b, n in steps) == norm[1:], norm
    engines = [False, False]
    out = ""
    for a, b, ticks in steps:
        engines = [engines[0] != bool(a), engines[1] != bool(b)]
        out += "".join("v" if on else "x" for on in engines) + ticks
    return out


def script_line(line):
    """The script of a log line "=srpt=> ...", in the step form."""
    return line.split("=srpt=> ", 1)[1].strip()


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def request_close(window):
    """Sends WM_DELETE_WINDOW, as a window manager does for the close button."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    assert display, "no X display"
    event = XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = int(window)
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def wait_until(condition, what, limit=60.0):
    deadline = time.monotonic() + limit
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"{what}: not within {limit} s (a last guard)")
        time.sleep(0.1)


class Game:
    """One run of the program against the server at `url` (offline when none is given), in `home` or in a
    data folder of its own that `close` removes; its log lines arrive on a queue."""

    def __init__(self, program, url=None, ca_file="", home=None, extra_env=None):
        self.own_home = home is None
        self.home = tempfile.mkdtemp(prefix="kr-e2e-") if home is None else home
        env = dict(os.environ, HOME=self.home, XDG_DATA_HOME=os.path.join(self.home, "data"),
                   KESTRAVA_SERVER_URL=url or closed_port_url(), KESTRAVA_SERVER_CA_FILE=ca_file)
        if SANITIZED:
            env["LD_PRELOAD"] = os.environ["KR_GAME_PRELOAD"]
        env.update(extra_env or {})
        self.lines = queue.Queue()
        self.log = []
        # A pointer left on a button by an earlier run would show that button highlighted.
        xdotool("mousemove", "0", "0")
        self.proc = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, errors="replace")
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.log.append(line)
            self.lines.put(line)
        self.lines.put(None)

    def tail(self):
        return "".join(self.log[-40:])

    def next_line(self, text, limit):
        """The next log line holding `text` within `limit` seconds (without its line end), or None."""
        deadline = time.monotonic() + limit
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                return None
            if line is None:
                raise AssertionError(f"the program ended before {text!r}:\n" + self.tail())
            if text in line:
                return line.rstrip("\n")

    def wait_for(self, text, limit=90.0):
        line = self.next_line(text, limit)
        if line is None:
            raise AssertionError(f"no log line with {text!r} within {limit} s (a last guard):\n" + self.tail())
        return line

    def window(self):
        return int(xdotool("search", "--sync", "--name", "^Kestrava$").split()[0])

    def ended_with(self, seconds):
        """The exit code, once the program has ended within `seconds`."""
        try:
            return self.proc.wait(timeout=max(seconds, 0.01))
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError(f"still running {seconds} s later (a last guard):\n" + self.tail())

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        if self.own_home:
            shutil.rmtree(self.home, ignore_errors=True)
