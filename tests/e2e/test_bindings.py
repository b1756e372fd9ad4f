#!/usr/bin/python3
"""Rebinding a key in the real kestrava program, as a player would: real clicks and key presses (xdotool)
go from the main menu through the settings screen to the key-binding screen, where the alternative key
of "Toggle engine A" (KeyA) becomes KeyJ; the program is closed and started again with the same data
folder, and in the tutorial KeyJ toggles engine A while KeyA does nothing (read from the script lines
the program logs). Offline: no game server is needed.

Usage: test_bindings.py KESTRAVA (on an X display)."""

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

KESTRAVA = sys.argv[1]
del sys.argv[1:2]
SANITIZED = bool(os.environ.get("KR_GAME_PRELOAD"))

# Widget centres at 1280x720 with no account known (the screenshot references show them).
SETTINGS_BUTTON = (640, 324)      # main menu
TUTORIAL_BUTTON = (640, 289)      # main menu
CONTROLS_BUTTON = (640, 315)      # settings screen, no id line
TOGGLE_A_ALTERNATIVE = (611, 440)  # key-binding screen, the cell left of the first "X"
BACK_BUTTON = (640, 254)          # the top "<.." of both screens


def closed_port_url():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    return f"https://127.0.0.1:{port}"


def xdotool(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True, timeout=30).stdout


class Game:
    """One run of the program on a given home folder; its log lines arrive on a queue."""

    def __init__(self, home):
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                   KESTRAVA_SERVER_URL=closed_port_url(), KESTRAVA_SERVER_CA_FILE="")
        if os.environ.get("KR_GAME_PRELOAD"):
            env["LD_PRELOAD"] = os.environ["KR_GAME_PRELOAD"]
        self.lines = queue.Queue()
        self.log = []
        xdotool("mousemove", "0", "0")
        self.proc = subprocess.Popen([KESTRAVA], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, errors="replace")
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.log.append(line)
            self.lines.put(line)
        self.lines.put(None)

    def next_line(self, text, limit):
        """The next log line holding `text` within `limit` seconds, or None."""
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
                raise AssertionError(f"the program ended before {text!r}:\n" + "".join(self.log[-40:]))
            if text in line:
                return line

    def wait_for(self, text, limit=90.0):
        line = self.next_line(text, limit)
        if line is None:
            raise AssertionError(f"no log line with {text!r} within {limit} s:\n" + "".join(self.log[-40:]))
        return line

    def window(self):
        return xdotool("search", "--sync", "--name", "^Kestrava$").split()[0]

    def click(self, window, at):
        xdotool("mousemove", "--window", window, str(at[0]), str(at[1]))
        xdotool("click", "1")

    def press(self, key):
        xdotool("keydown", key)
        xdotool("keyup", key)

    def ended_with(self, seconds):
        try:
            return self.proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError(f"still running {seconds} s later:\n" + "".join(self.log[-40:]))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()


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


def script_line(line):
    return line.split("=srpt=> ", 1)[1].strip()


class Bindings(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="kr-e2e-bindings-")

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def test_rebound_key_survives_a_restart(self):
        game = Game(self.home)
        try:
            game.wait_for("main menu")
            window = game.window()
            game.click(window, SETTINGS_BUTTON)
            game.wait_for("settings screen", 30)
            game.click(window, CONTROLS_BUTTON)
            game.wait_for("key-binding screen", 30)
            game.click(window, TOGGLE_A_ALTERNATIVE)
            # The capture starts with the click's frame; a key pressed before it would not count, so
            # the key goes again until the capture reports it.
            deadline = time.monotonic() + 30
            while True:
                game.press("j")
                line = game.next_line("scan of new key result: ", 1.0)
                if line is not None or time.monotonic() > deadline:
                    break
            self.assertIsNotNone(line, "".join(game.log[-40:]))
            self.assertIn("NewKeyScan { action: ToggleA, is_alt: true, main: Some(Keyboard(KeyJ)), second: None }",
                          line)
            self.assertIn("Press(Key(Keyboard(KeyJ)))", game.wait_for("matching key combinations: ", 10))
            game.click(window, BACK_BUTTON)
            game.wait_for("settings screen", 30)
            self.close_game(game, window)
        finally:
            game.stop()
        self.assertFalse(any("warning" in line and "controls_ui" in line for line in game.log), "".join(game.log))

        game = Game(self.home)
        try:
            game.wait_for("main menu")
            window = game.window()
            game.click(window, TUTORIAL_BUTTON)
            # Keys reach the level once play has started: KeyJ goes again until the first edit shows.
            deadline = time.monotonic() + 60
            while True:
                game.press("j")
                line = game.next_line("=srpt=> ", 1.0)
                if line is not None or time.monotonic() > deadline:
                    break
            self.assertIsNotNone(line, "KeyJ never edited the script:\n" + "".join(game.log[-40:]))
            self.assertEqual(script_line(line), "vx10")
            # KeyA no longer toggles engine A: the next edit is KeyD's toggle of engine B alone.
            game.press("a")
            game.press("d")
            self.assertEqual(script_line(game.wait_for("=srpt=> ", 10)), "vv10")
            self.close_game(game, window)
        finally:
            game.stop()

    def close_game(self, game, window):
        request_close(int(window))
        game.wait_for("window closed", 30)
        self.assertEqual(game.ended_with(60.0 if SANITIZED else 10.0), 0, "".join(game.log[-40:]))
        for line in game.log:
            self.assertNotIn("Sanitizer", line)


if __name__ == "__main__":
    unittest.main(verbosity=2)
