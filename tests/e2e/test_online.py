#!/usr/bin/python3
"""The real kestrava program online, driven as a player would against the loopback game server: a real
click on the first level, its reference script pasted from the clipboard, the run finishes and is
submitted once (level id, script text, tick count) and answered with the record badge; then from the
level's top list a real click on ">" downloads that solution and watches it to the same finish. With the
server stopped once the top list is shown, the download fails and the game is back on the top list,
usable, with its error line, instead of hanging.

Usage: test_online.py KESTRAVA SERVER_PROCESS SOLUTIONS_DIR SHOT_DIR (on an X display)."""

import json
import os
import subprocess
import sys
import time
import unittest

import kr_e2e
from kr_e2e import step_form, xdotool

KESTRAVA, SERVER, SOLUTIONS, SHOTS = sys.argv[1:5]
del sys.argv[1:5]

# The first level of the list and its reference run.
LEVEL = "0y2eiDKGcm39Dr2u5rz5Bt"
SUBMIT_PATH = "/api/v1/submit-solution"

# Where things sit at 1280x720 (the screenshot tests' reference pictures show them).
MENU_PLAY = (640, 253)
LIST_FIRST_LEVEL = (629, 315)
LIST_FIRST_RANK = (629, 350)  # the first level's rank button, then its "Top" button in its place
# The same two under the list's error line, when its ranks could not be loaded
LIST_FIRST_LEVEL_UNDER_ERROR = (629, 342)
LIST_FIRST_RANK_UNDER_ERROR = (629, 377)
LIST_SECOND_LEVEL = (629, 413)
LIST_SECOND_LEVEL_UNDER_OVERVIEW = (629, 448)
TOP_BACK = (640, 253)
TOP_FIRST_WATCH = (854, 342)  # ">" of the first row
TOP_FIRST_WATCH_UNDER_ERROR = (854, 369)  # the same with the download's error line above it
# ... and with the list's own error line too, once the refresh of the list has failed as well
TOP_FIRST_WATCH_UNDER_ERRORS = (854, 396)
PANEL_SCRIPT = (1130, 27)
# The script window: "Paste", then in edit mode "Paste from clipboard" and "Ok".
WINDOW_PASTE = (497, 155)
WINDOW_PASTE_CLIPBOARD = (308, 272)
WINDOW_OK = (510, 272)

BUTTON = (41, 75, 116)
BUTTON_HOVERED = (66, 150, 250)
BADGE_GOLD = (255, 214, 0)
ERROR_RED = (255, 102, 102)

RANKS_PATH = "/api/v1/leaderboard/overview/ranks"
OVERVIEW_PATH = "/api/v1/leaderboard/overview/rank"
TOP_PATH = "/api/v1/leaderboard/top"
SCRIPT_PATH = "/api/v1/script"


def screen():
    """The screen as raw RGB bytes, 1280x720."""
    return subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], check=True, capture_output=True,
                          timeout=60).stdout


def pixel(rgb, x, y):
    i = (y * 1280 + x) * 3
    return rgb[i], rgb[i + 1], rgb[i + 2]


def near(a, b, tolerance=40):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def count_near(rgb, colour, box, tolerance=40):
    x0, y0, x1, y1 = box
    n = 0
    for y in range(y0, y1):
        for x in range(x0, x1):
            n += near(pixel(rgb, x, y), colour, tolerance)
    return n


def hovered_at(rgb, at):
    """The button at `at` in the GUI's colour for the one under the pointer."""
    x, y = at
    return count_near(rgb, BUTTON_HOVERED, (x - 10, y - 4, x + 10, y + 4), 20) >= 60


def script_text_filled(rgb):
    """The script window's text box holds a script (white letters on its dark field)."""
    return count_near(rgb, (255, 255, 255), (72, 102, 132, 122), 55) > 0


def overview_open(rgb):
    """The first level's overview: its top-list row pushes the second level's button down a line."""
    return button_at(rgb, LIST_SECOND_LEVEL_UNDER_OVERVIEW) and not button_at(rgb, LIST_SECOND_LEVEL)


def button_at(rgb, at):
    """A button's face fills most of a small box around the point (its text may sit there too)."""
    x, y = at
    return count_near(rgb, BUTTON, (x - 10, y - 4, x + 10, y + 4), 20) >= 60


def reference(name):
    with open(os.path.join(SOLUTIONS, name)) as f:
        return f.read().strip()


def steps(norm):
    """The steps (engine A, engine B, ticks) of a script in the normalized form ("!100ab57...")."""
    a = b = False
    out = []
    i = 1
    while i < len(norm):
        letters = ""
        while norm[i].isalpha():
            letters += norm[i]
            i += 1
        digits = ""
        while i < len(norm) and norm[i].isdigit():
            digits += norm[i]
            i += 1
        a ^= "a" in letters
        b ^= "b" in letters
        out.append((a, b, int(digits)))
    return out


class Server:
    """The loopback server as its own process; asked for what it received over its standard input."""

    def __init__(self):
        self.proc = subprocess.Popen([SERVER], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.url, self.ca_file = self.proc.stdout.readline().split()

    def requests(self, path=None):
        self.proc.stdin.write("requests\n")
        self.proc.stdin.flush()
        received = json.loads(self.proc.stdout.readline())
        return [r for r in received if path is None or r["path"] == path]

    def wait_for_request(self, path, count=1, limit=60.0):
        deadline = time.monotonic() + limit
        while len(self.requests(path)) < count:
            if time.monotonic() > deadline:
                raise AssertionError(f"the server did not receive {count} request(s) to {path} within {limit} s")
            time.sleep(0.1)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            self.proc.wait(timeout=30)
            self.proc.stdout.close()


class Clipboard:
    """Owns the X clipboard with a text until closed (xclip in the foreground)."""

    def __init__(self, text):
        self.proc = subprocess.Popen(["xclip", "-selection", "clipboard", "-quiet", "-i"], stdin=subprocess.PIPE,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True)
        self.proc.stdin.write(text)
        self.proc.stdin.close()
        deadline = time.monotonic() + 60.0
        while self.read() != text:
            if time.monotonic() > deadline:
                raise AssertionError("the clipboard does not hold the script after 60 s (a last guard)")
            time.sleep(0.05)

    @staticmethod
    def read():
        return subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True, text=True,
                              timeout=10).stdout

    def close(self):
        self.proc.kill()
        self.proc.wait()


class Game(kr_e2e.Game):
    """One run of the program against the loopback server, with its own data folder."""

    def __init__(self, url, ca_file):
        super().__init__(KESTRAVA, url, ca_file)
        self.window = None

    def find_window(self):
        self.window = int(xdotool("search", "--sync", "--name", "^Kestrava$").split()[0])
        # No window manager hands out the focus here; the GUI follows the pointer only in a focused window.
        xdotool("windowfocus", "--sync", str(self.window))

    def click(self, at):
        """A click on a GUI button. The pointer arrives first, as a player's does, and rests until the GUI
        shows the button under it: the game tells a click on its GUI from one on the level by where the
        pointer was in the frames before. Callers wait for the click's effect before the pointer moves
        on, as moved away within the frame of the release it would take the click with it."""
        xdotool("mousemove", "--sync", str(at[0]), str(at[1]))
        # A warp alone leaves SDL's idea of the pointer where it was (it hears of pointer moves from
        # the device's raw motion); a nudge through the XTEST device is a move like a real mouse's.
        xdotool("mousemove_relative", "--sync", "1", "0")
        xdotool("mousemove_relative", "--sync", "--", "-1", "0")
        self.wait_for_screen(f"the button at {at[0]},{at[1]} under the pointer", lambda rgb: hovered_at(rgb, at))
        xdotool("click", "1")

    def wait_for_screen(self, what, ready, limit=60.0):
        """Pictures of the screen until `ready(rgb)` holds; keeps the last one in SHOT_DIR."""
        deadline = time.monotonic() + limit
        while True:
            rgb = screen()
            if ready(rgb):
                return rgb
            if time.monotonic() > deadline:
                os.makedirs(SHOTS, exist_ok=True)
                path = os.path.join(SHOTS, f"e2e-online-{what.replace(' ', '-')}.png")
                subprocess.run(["convert", "-size", "1280x720", "-depth", "8", "rgb:-", path], input=rgb, check=True,
                               timeout=60)
                raise AssertionError(f"the screen did not show {what} within {limit} s (a last guard); see {path}:\n" +
                                     "".join(self.log[-40:]))
            time.sleep(0.1)


class Online(unittest.TestCase):
    def setUp(self):
        self.script = reference(LEVEL + ".txt")
        self.ticks = int(reference(LEVEL + ".tick"))
        self.finish_line = f"finish time {self.ticks / 100:.2f}s"
        self.server = Server()
        self.game = Game(self.server.url, self.server.ca_file)
        self.clipboard = None

    def tearDown(self):
        if self.clipboard:
            self.clipboard.close()
        self.game.close()
        self.server.stop()

    def fly_first_level(self):
        """From the main menu to a finished run of the first level under its pasted reference script."""
        game, server = self.game, self.server
        game.wait_for("main menu")
        game.find_window()
        game.click(MENU_PLAY)
        server.wait_for_request(RANKS_PATH)
        game.wait_for_screen("the level list", lambda rgb: button_at(rgb, LIST_FIRST_LEVEL))
        game.click(LIST_FIRST_LEVEL)
        # The panel shows its buttons 1.5 s into the level.
        game.wait_for_screen("the script panel", lambda rgb: button_at(rgb, PANEL_SCRIPT))
        self.clipboard = Clipboard(self.script)
        game.click(PANEL_SCRIPT)
        game.wait_for_screen("the script window", lambda rgb: button_at(rgb, WINDOW_PASTE))
        game.click(WINDOW_PASTE)
        game.wait_for_screen("the script window's edit mode", lambda rgb: button_at(rgb, WINDOW_PASTE_CLIPBOARD))
        game.click(WINDOW_PASTE_CLIPBOARD)
        game.wait_for_screen("the pasted script in the script window", script_text_filled)
        game.click(WINDOW_OK)
        # The pasted script replaces the panel's, and the run starts over under it.
        game.wait_for("=srpt=> " + step_form(self.script))
        game.wait_for(self.finish_line, 120.0)

    def submissions(self):
        return [json.loads(r["body"]) for r in self.server.requests(SUBMIT_PATH)]

    def open_top_list(self):
        """Escape back to the level list, the first level's overview, then its top list."""
        game, server = self.game, self.server
        ranks = len(server.requests(RANKS_PATH))
        xdotool("keydown", "Escape")
        try:
            server.wait_for_request(RANKS_PATH, ranks + 1)
        finally:
            xdotool("keyup", "Escape")
        game.wait_for_screen("the level list again", lambda rgb: button_at(rgb, LIST_FIRST_RANK))
        game.click(LIST_FIRST_RANK)
        server.wait_for_request(OVERVIEW_PATH)
        game.wait_for_screen("the first level's overview", overview_open)
        game.click(LIST_FIRST_RANK)  # "Top", where the rank button was
        server.wait_for_request(TOP_PATH)
        game.wait_for_screen("the top list's row", lambda rgb: button_at(rgb, TOP_FIRST_WATCH))

    def test_a_finished_run_is_submitted_once_and_its_solution_watched_from_the_top_list(self):
        game, server = self.game, self.server
        self.fly_first_level()
        server.wait_for_request(SUBMIT_PATH)
        # The badge: the reply's new rank in gold in the middle of the view.
        game.wait_for_screen("the record badge",
                             lambda rgb: count_near(rgb, BADGE_GOLD, (390, 330, 890, 390), 50) >= 400, 30.0)
        sent = self.submissions()
        self.assertEqual(len(sent), 1, sent)
        solution = sent[0]["request"]
        self.assertEqual(solution["level"], LEVEL)
        self.assertEqual(solution["tick-count"], self.ticks)
        # The run as played, cut at its finish: the same steps, but for a last one with both engines off,
        # which changes nothing and is left out.
        played = steps(self.script)
        while played and played[-1][:2] == (False, False):
            played.pop()
        self.assertEqual(steps(solution["norm-script"]), played, solution)

        self.open_top_list()
        game.click(TOP_FIRST_WATCH)
        game.wait_for("loading solution script")
        server.wait_for_request(SCRIPT_PATH)
        game.wait_for(self.finish_line, 120.0)
        self.assertIsNone(game.proc.poll())

    def test_with_the_server_stopped_a_download_returns_to_the_top_list(self):
        game = self.game
        self.fly_first_level()
        self.server.wait_for_request(SUBMIT_PATH)
        self.open_top_list()
        self.server.stop()
        started = time.monotonic()
        game.click(TOP_FIRST_WATCH)
        game.wait_for("loading solution script")
        game.wait_for("request failed: ", 60.0)
        # Back on the top list, its error line under the back button, and usable: "<.." leads on.
        game.wait_for_screen("the top list with its error line",
                             lambda rgb: (button_at(rgb, TOP_FIRST_WATCH_UNDER_ERROR) or
                                          button_at(rgb, TOP_FIRST_WATCH_UNDER_ERRORS)) and
                             count_near(rgb, ERROR_RED, (415, 270, 865, 300), 40) >= 100)
        self.assertLess(time.monotonic() - started, 60.0)
        game.click(TOP_BACK)
        # With the server gone the list's ranks fail too, and it says so above its rows.
        game.wait_for_screen("the level list", lambda rgb: (button_at(rgb, LIST_FIRST_LEVEL) and
                                                            button_at(rgb, LIST_FIRST_RANK)) or
                             (button_at(rgb, LIST_FIRST_LEVEL_UNDER_ERROR) and
                              button_at(rgb, LIST_FIRST_RANK_UNDER_ERROR)))
        self.assertIsNone(game.proc.poll())


if __name__ == "__main__":
    unittest.main(verbosity=2)
