#!/usr/bin/python3
"""The script panel and the tutorial in the real kestrava program, driven with real X events: the tutorial
entered by a click in the main menu, the script edited with the keys, mouse buttons and wheel of the
default bindings (each edit read back from the log line "=srpt=> "), the script copied to the clipboard
and pasted from it, and the tutorial's reference script pasted and flown to its finish tick, then left
with Escape and found in the settings database once the program has ended.

Usage: test_script_panel.py KESTRAVA REFERENCE_DIR SHOT_DIR SOLUTION_DIR (on an X display).
KR_UPDATE_REFERENCES=1 writes the panel pictures instead of comparing them."""

import json
import os
import shutil
import sqlite3
import subprocess
import sys
import time
import unittest

import kr_e2e
from kr_e2e import differing_share, request_close, rgb_of, script_line, step_form, wait_until, xdotool

KESTRAVA, REFERENCES, SHOTS, SOLUTIONS = sys.argv[1:5]
del sys.argv[1:5]
UPDATE = os.environ.get("KR_UPDATE_REFERENCES") == "1"

TUTORIAL_ID = "2WhtPhjVtV1qbvmxDwoCot"
# Where things sit at 1280x720 (the screenshot tests' pictures show them).
TUTORIAL_BUTTON = (640, 288)
PANEL = (980, 0, 300, 720)  # x, y, width, height of the script panel at its default width
SCRIPT_BUTTON = (1129, 27)
# The script window opens at the GUI's default place: view mode's buttons, then edit mode's.
COPY_BUTTON = (428, 155)
PASTE_BUTTON = (497, 155)
PASTE_CLIPBOARD_BUTTON = (309, 272)
OK_BUTTON = (510, 272)
LEVEL_SPOT = (640, 420)  # over the level, clear of every GUI window
LIST_BUTTON_X = 420  # the level list's buttons, left of their labels
LIST_MARGIN = (1100, 400)  # the level list's page beside its column
BUTTON_COLOUR = (42, 76, 116)
BUTTON_HOVERED_COLOUR = (66, 150, 250)


def screen_rgb(x, y, w, h):
    """Raw RGB bytes of a region of the screen."""
    return subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "-depth", "8", "rgb:-"],
                          check=True, capture_output=True, timeout=60).stdout


def pixel(x, y):
    return tuple(screen_rgb(x, y, 1, 1)[:3])


def close_to(a, b, tolerance=40):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def clipboard_text():
    # Empty while nobody holds the clipboard yet.
    return subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True, text=True,
                          timeout=30).stdout


def set_clipboard(text):
    # xclip stays in the background serving the selection until another client takes it.
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text, text=True, check=True, timeout=30,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Game(kr_e2e.Game):
    """One run of the program, offline, with its own data folder."""

    def __init__(self):
        super().__init__(KESTRAVA)

    def wait_script(self, limit=60.0):
        """The script of the next edit's log line, in the step form."""
        return script_line(self.wait_for("=srpt=> ", limit))


def button_pixel(x, y):
    """A pixel of the button centred at x, y above its label."""
    return pixel(x, y - 11)


def point_at(x, y):
    """Moves the pointer. SDL reads the pointer's place for the GUI from its cached global state, which
    a synthetic motion under Xvfb does not refresh, while any button event does: the unbound mouse
    button "Back" (X button 8) refreshes it without touching the script."""
    xdotool("mousemove", str(x), str(y))
    xdotool("click", "8")


def click_gui_button(x, y, done):
    """A click on a GUI button once the GUI shows the pointer on it, as a player's pointer rests on a
    button before the click: the game then counts the click as the GUI's, not as an engine toggle. The
    pointer stays until `done` shows the click's effect: moved on within the frame of the release, it
    would take the click with it."""
    point_at(x, y)
    wait_until(lambda: close_to(button_pixel(x, y), BUTTON_HOVERED_COLOUR),
               f"the button at {x},{y} shown under the pointer", 60)
    xdotool("click", "1")
    wait_until(done, f"the click on the button at {x},{y} taking effect", 60)
    point_at(*LEVEL_SPOT)


def script_window_open():
    # Its title bar, dark or blue, where the level's light background shows while it is closed.
    return max(pixel(100, 66)) < 150


def edit_mode():
    return close_to(button_pixel(*PASTE_CLIPBOARD_BUTTON), BUTTON_COLOUR) or \
        close_to(button_pixel(*PASTE_CLIPBOARD_BUTTON), BUTTON_HOVERED_COLOUR)


def text_box_filled():
    region = screen_rgb(72, 102, 60, 20)
    return any(min(region[i:i + 3]) > 200 for i in range(0, len(region), 3))


def lowest_button():
    """The middle row of the lowest button of the level list's column on screen (a band of the button
    colour at least 20 rows tall, so no thin line of that colour counts), or None."""
    column = screen_rgb(LIST_BUTTON_X, 0, 1, 720)
    bands, start = [], None
    for y in range(721):
        inside = y < 720 and close_to(tuple(column[3 * y:3 * y + 3]), BUTTON_COLOUR)
        if inside and start is None:
            start = y
        elif not inside and start is not None:
            bands.append((start, y - 1))
            start = None
    bands = [(top, bottom) for top, bottom in bands if bottom - top >= 20]
    return (bands[-1][0] + bands[-1][1]) // 2 if bands else None


def paste_from_clipboard():
    """Script window, "Paste", "Paste from clipboard", "Ok": the clipboard's script replaces the panel's."""
    if not script_window_open():
        click_gui_button(*SCRIPT_BUTTON, script_window_open)
    click_gui_button(*PASTE_BUTTON, edit_mode)
    click_gui_button(*PASTE_CLIPBOARD_BUTTON, text_box_filled)
    click_gui_button(*OK_BUTTON, lambda: not script_window_open())


class ScriptPanel(unittest.TestCase):
    def setUp(self):
        self.game = Game()
        os.makedirs(SHOTS, exist_ok=True)

    def tearDown(self):
        self.game.close()

    def enter_tutorial(self):
        game = self.game
        game.wait_for("main menu")
        self.window = game.window()
        # The menu's buttons are drawn once "Tutorial" shows its button colour.
        wait_until(lambda: close_to(button_pixel(*TUTORIAL_BUTTON), BUTTON_COLOUR), "the main menu drawn")
        xdotool("mousemove", "--window", str(self.window), *map(str, TUTORIAL_BUTTON))
        xdotool("click", "1")
        point_at(*LEVEL_SPOT)
        # The panel's buttons appear 1.5 s into the level.
        wait_until(lambda: close_to(button_pixel(*SCRIPT_BUTTON), BUTTON_COLOUR), "the script panel drawn")

    def screen_matches(self, name):
        """The whole screen against the screenshot test's reference NAME.png, retried for a while."""
        path = os.path.join(REFERENCES, name + ".png")
        shot = os.path.join(SHOTS, "e2e-" + name + ".png")
        expected = rgb_of(path)
        deadline = time.monotonic() + 60.0
        while True:
            subprocess.run(["import", "-window", "root", shot], check=True, timeout=60)
            share = differing_share(rgb_of(shot), expected)
            if share <= 0.005 or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        self.assertLessEqual(share, 0.005,
                             f"{shot} still differs from {path} in {share:.2%} of the pixels after 60 s (a last guard)")

    def panel_matches(self, name):
        """The script panel against tests/gui/reference/NAME.png (the panel is opaque: the level behind
        it does not show); retried for a while, as the next frame may still be on its way."""
        path = os.path.join(REFERENCES, name + ".png")
        shot = os.path.join(SHOTS, name + ".png")
        x, y, w, h = PANEL
        deadline = time.monotonic() + 60.0
        while True:
            subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", shot], check=True,
                           timeout=60)
            if UPDATE:
                shutil.copyfile(shot, path)
                return
            share = differing_share(rgb_of(shot), rgb_of(path))
            if share <= 0.005 or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        self.assertLessEqual(share, 0.005,
                             f"{shot} still differs from {path} in {share:.2%} of the pixels after 60 s (a last guard)")

    def expect_script(self, expected, send):
        send()
        self.assertEqual(self.game.wait_script(), expected, self.game.tail())

    def test_keys_buttons_wheel_and_clipboard(self):
        game = self.game
        self.enter_tutorial()
        # The tutorial starts with one step of 10 ticks, both engines off: "xx10". Every edit changes
        # the last step, except "add step", which adds none while the last two steps fire the same engines.
        edits = [
            ("vx10", lambda: xdotool("key", "a")),  # toggle engine A
            ("vx10xx10", lambda: xdotool("key", "e")),  # add a step (on the release of E)
            ("vx10xv10", lambda: xdotool("key", "d")),  # toggle engine B
            ("vx10xv11", lambda: xdotool("click", "4")),  # wheel up: one tick more
            ("vx10xv10", lambda: xdotool("click", "5")),  # wheel down: one tick less
            ("vx10xx10", lambda: xdotool("click", "3")),  # mouse Right toggles B on its release
            ("vx10vx10", lambda: xdotool("click", "1")),  # mouse Left toggles A
            ("vx10vx10", lambda: xdotool("click", "2")),  # mouse Middle: no step after two alike
            ("vx10xx10", lambda: xdotool("key", "a")),
            ("vx10xx10xx10", lambda: xdotool("click", "2")),  # mouse Middle adds a step
        ]
        for expected, send in edits:
            self.expect_script(expected, send)
        # The chord hold E + W removes the last step, and E's release then adds none.
        xdotool("keydown", "e")
        self.expect_script("vx10xx10", lambda: xdotool("key", "w"))
        xdotool("keyup", "e")
        # Hold mouse Right + Middle removes a step too, and Right's release toggles nothing: the next line
        # is the toggle of A alone.
        xdotool("mousedown", "3")
        self.expect_script("vx10", lambda: xdotool("click", "2"))
        xdotool("mouseup", "3")
        self.expect_script("xx10", lambda: xdotool("key", "a"))
        self.expect_script("xx10xx10", lambda: xdotool("key", "e"))
        self.expect_script("xx10xv10", lambda: xdotool("key", "d"))
        self.expect_script("xx10xv10xx10", lambda: xdotool("key", "e"))
        self.panel_matches("e2e-panel-keys")

        # Copy: the clipboard holds the script in the step form.
        click_gui_button(*SCRIPT_BUTTON, script_window_open)
        click_gui_button(*COPY_BUTTON, lambda: clipboard_text() == "xx10xv10xx10")

        # Round trip: pasting the copied text back gives the same script.
        self.expect_script("xx10xv10xx10", paste_from_clipboard)

        # Paste: a script from elsewhere replaces the panel's steps.
        set_clipboard("xv20vv30vx40")
        self.expect_script("xv20vv30vx40", paste_from_clipboard)
        self.panel_matches("e2e-panel-pasted")
        for line in game.log:
            self.assertNotIn("Sanitizer", line)

    def test_tutorial_reference_run_is_stored(self):
        game = self.game
        # The file as it is, line end and all, as a player copies it from an editor or a terminal.
        with open(os.path.join(SOLUTIONS, TUTORIAL_ID + ".txt")) as f:
            pasted = f.read()
        self.assertTrue(pasted.endswith("\n"), "the reference file no longer ends in a line break")
        solution = pasted.strip()
        with open(os.path.join(SOLUTIONS, TUTORIAL_ID + ".tick")) as f:
            tick = int(f.read().strip())
        self.enter_tutorial()
        set_clipboard(pasted)
        self.expect_script(step_form(solution), paste_from_clipboard)
        # The paste rewinds the run to its start; it then flies to the exit at the reference tick.
        finish = game.wait_for("finish time ", 120)
        self.assertTrue(finish.endswith(f"finish time {tick // 100}.{tick % 100:02d}s"), finish)

        # Escape held: back to the level list, the picture of its screenshot test.
        point_at(2, 2)
        xdotool("keydown", "Escape")
        try:
            self.screen_matches("levels-en-offline")
        finally:
            xdotool("keyup", "Escape")

        # The list's bottom "<.." leads back to the main menu as its top one does.
        point_at(*LIST_MARGIN)
        for _ in range(40):
            xdotool("click", "5")
        seen = []

        def scrolled_to_end():
            seen.append(lowest_button())
            return len(seen) >= 5 and seen[-1] is not None and seen[-1] > 600 and len(set(seen[-5:])) == 1

        wait_until(scrolled_to_end, "the level list scrolled to its end", 30)
        logged = len(game.log)
        click_gui_button(LIST_BUTTON_X, seen[-1], lambda: any("main menu" in line for line in game.log[logged:]))
        game.wait_for("main menu", 30)

        started = time.monotonic()
        request_close(self.window)
        game.wait_for("window closed", 60)
        try:
            code = game.proc.wait(timeout=120)
        except subprocess.TimeoutExpired:
            self.fail(f"still running {time.monotonic() - started:.0f} s after the close request:\n" + game.tail())
        self.assertEqual(code, 0, game.tail())
        for line in game.log:
            self.assertNotIn("Sanitizer", line)

        paths = [line.split("kvstore path: ", 1)[1].strip() for line in game.log if "kvstore path: " in line]
        self.assertTrue(paths, game.tail())
        with sqlite3.connect(f"file:{paths[0]}?mode=ro", uri=True) as db:
            rows = db.execute("SELECT value FROM kv_pairs WHERE id = ?", (f"level.{TUTORIAL_ID}.script",)).fetchall()
        self.assertEqual(len(rows), 1)
        self.assertEqual(json.loads(rows[0][0]), step_form(solution))


if __name__ == "__main__":
    unittest.main(verbosity=2)
