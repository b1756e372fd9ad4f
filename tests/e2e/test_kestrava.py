#!/usr/bin/python3
"""The real kestrava program, driven as a player would: started with a private data folder against the
loopback game server (and against a closed port), it must reach the main menu, show the connection
state, survive resizes to 180x120 and 2560x720, and end with code 0 within 2 s of a real click on
"Exit" or of the window's close request.

Usage: test_kestrava.py KESTRAVA SERVER_PROCESS REFERENCE_DIR SHOT_DIR (on an X display)."""

import ctypes
import os
import queue
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

KESTRAVA, SERVER, REFERENCES, SHOTS = sys.argv[1:5]
del sys.argv[1:5]
SANITIZED = bool(os.environ.get("KR_GAME_PRELOAD"))

# Where the main menu's "Exit" button sits at 1280x720 (the reference pictures show it).
EXIT_BUTTON = (640, 385)


def closed_port_url():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    return f"https://127.0.0.1:{port}"


def xdotool(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True, timeout=30).stdout


def rgb(path):
    """Raw RGB bytes of a picture file."""
    return subprocess.run(["convert", path, "rgb:-"], check=True, capture_output=True, timeout=60).stdout


def differing_share(a, b, tolerance=40):
    if len(a) != len(b):
        return 1.0
    differing = 0
    for i in range(0, len(a), 3):
        if max(abs(a[i] - b[i]), abs(a[i + 1] - b[i + 1]), abs(a[i + 2] - b[i + 2])) > tolerance:
            differing += 1
    return differing / (len(a) // 3)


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
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


class Game:
    """One run of the program with its own data folder; its log lines arrive on a queue."""

    def __init__(self, url, ca_file=""):
        self.home = tempfile.mkdtemp(prefix="kr-e2e-")
        env = dict(os.environ, HOME=self.home, XDG_DATA_HOME=os.path.join(self.home, "data"),
                   KESTRAVA_SERVER_URL=url, KESTRAVA_SERVER_CA_FILE=ca_file)
        if os.environ.get("KR_GAME_PRELOAD"):
            env["LD_PRELOAD"] = os.environ["KR_GAME_PRELOAD"]
        self.lines = queue.Queue()
        self.log = []
        # A pointer left on a button by an earlier run would show that button highlighted.
        xdotool("mousemove", "0", "0")
        self.proc = subprocess.Popen([KESTRAVA], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, errors="replace")
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.log.append(line)
            self.lines.put(line)
        self.lines.put(None)

    def wait_for(self, text, limit=90.0):
        deadline = time.monotonic() + limit
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no log line with {text!r} within {limit} s:\n" + "".join(self.log[-40:]))
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                raise AssertionError(f"the program ended before {text!r}:\n" + "".join(self.log[-40:]))
            if text in line:
                return line

    def window(self):
        return int(xdotool("search", "--sync", "--name", "^Kestrava$").split()[0])

    def resize(self, window, w, h):
        xdotool("windowsize", str(window), str(w), str(h))
        self.wait_for(f"window resized to {w}x{h}", 30)

    def exit_code_within(self, seconds):
        seconds = max(seconds, 0.01)
        try:
            return self.proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError(f"still running {seconds} s later:\n" + "".join(self.log[-40:]))

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        shutil.rmtree(self.home, ignore_errors=True)


class Server:
    def __init__(self, api_version="2.2408.0200"):
        self.proc = subprocess.Popen([SERVER, api_version], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.url, self.ca_file = self.proc.stdout.readline().split()

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)
        self.proc.stdout.close()


class EndToEnd(unittest.TestCase):
    def menu_matches(self, game, reference):
        # The pointer off every widget, then pictures of the screen until one matches the screenshot
        # test's reference (the logo image may still be on its way when the menu first shows).
        xdotool("mousemove", "2", "2")
        xdotool("mousemove", "0", "0")
        os.makedirs(SHOTS, exist_ok=True)
        shot = os.path.join(SHOTS, f"e2e-{self.id().split('.')[-1]}.png")
        expected = rgb(os.path.join(REFERENCES, reference))
        deadline = time.monotonic() + 20.0
        while True:
            subprocess.run(["import", "-window", "root", shot], check=True, timeout=60)
            share = differing_share(rgb(shot), expected)
            if share <= 0.005 or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        self.assertLessEqual(share, 0.005, f"{shot} differs from {reference} in {share:.2%} of the pixels")

    def play(self, url, ca_file, reference, ending):
        game = Game(url, ca_file)
        try:
            game.wait_for("main menu")
            window = game.window()
            self.menu_matches(game, reference)
            game.resize(window, 180, 120)
            game.resize(window, 2560, 720)
            game.resize(window, 1280, 720)
            self.assertIsNone(game.proc.poll(), "the program ended during the resizes")
            if ending == "click":
                xdotool("mousemove", "--window", str(window), str(EXIT_BUTTON[0]), str(EXIT_BUTTON[1]))
                started = time.monotonic()
                xdotool("click", "1")
            else:
                started = time.monotonic()
                request_close(window)
            game.wait_for("window closed", 2.0)
            self.assertLess(time.monotonic() - started, 2.0)
            # The sanitized builds check the whole heap for leaks as the process ends, which alone can
            # take seconds on a busy machine; everywhere else the process is gone within the 2 s.
            code = game.exit_code_within(30.0 if SANITIZED else 2.0 - (time.monotonic() - started))
            self.assertEqual(code, 0, "".join(game.log[-40:]))
            if not SANITIZED:
                self.assertLess(time.monotonic() - started, 2.0)
            for line in game.log:
                self.assertNotIn("Sanitizer", line)
            self.assertTrue(os.path.exists(os.path.join(game.home, "data")), "the settings store was not written")
        finally:
            game.close()

    def test_online_exit_button(self):
        server = Server()
        try:
            self.play(server.url, server.ca_file, "menu-en-online.png", "click")
        finally:
            server.close()

    def test_online_close_request(self):
        server = Server()
        try:
            self.play(server.url, server.ca_file, "menu-en-online.png", "close")
        finally:
            server.close()

    def test_offline(self):
        self.play(closed_port_url(), "", "menu-en-offline.png", "click")


if __name__ == "__main__":
    unittest.main(verbosity=2)
