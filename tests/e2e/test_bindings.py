#!/usr/bin/python3
"""Rebinding a key in the real kestrava program, as a player would: real clicks and key presses (xdotool)
go from the main menu through the settings screen to the key-binding screen, where the alternative key
of "Toggle engine A" (KeyA) becomes KeyJ; the program is closed and started again with the same data
folder, and in the tutorial KeyJ toggles engine A while KeyA does nothing (read from the script lines
the program logs). Offline: no game server is needed.

Usage: test_bindings.py KESTRAVA (on an X display)."""

import shutil
import sys
import tempfile
import time
import unittest

import kr_e2e
from kr_e2e import request_close, script_line, xdotool

KESTRAVA = sys.argv[1]
del sys.argv[1:2]

# Widget centres at 1280x720 with no account known (the screenshot references show them).
SETTINGS_BUTTON = (640, 324)      # main menu
TUTORIAL_BUTTON = (640, 289)      # main menu
CONTROLS_BUTTON = (640, 315)      # settings screen, no id line
TOGGLE_A_ALTERNATIVE = (611, 440)  # key-binding screen, the cell left of the first "X"
BACK_BUTTON = (640, 254)          # the top "<.." of both screens


class Game(kr_e2e.Game):
    """One run of the program, offline, on a given home folder."""

    def __init__(self, home):
        super().__init__(KESTRAVA, home=home)

    def click(self, window, at):
        xdotool("mousemove", "--window", str(window), str(at[0]), str(at[1]))
        xdotool("click", "1")

    def press(self, key):
        xdotool("keydown", key)
        xdotool("keyup", key)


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
            game.wait_for("settings screen", 60)
            game.click(window, CONTROLS_BUTTON)
            game.wait_for("key-binding screen", 60)
            game.click(window, TOGGLE_A_ALTERNATIVE)
            # The capture starts with the click's frame; a key pressed before it would not count, so
            # the key goes again until the capture reports it.
            deadline = time.monotonic() + 60
            while True:
                game.press("j")
                line = game.next_line("scan of new key result: ", 1.0)
                if line is not None or time.monotonic() > deadline:
                    break
            self.assertIsNotNone(line, "no key capture within 60 s (a last guard):\n" + "".join(game.log[-40:]))
            self.assertIn("NewKeyScan { action: ToggleA, is_alt: true, main: Some(Keyboard(KeyJ)), second: None }",
                          line)
            self.assertIn("Press(Key(Keyboard(KeyJ)))", game.wait_for("matching key combinations: ", 60))
            game.click(window, BACK_BUTTON)
            game.wait_for("settings screen", 60)
            self.close_game(game, window)
        finally:
            game.close()
        self.assertFalse(any("warning" in line and "controls_ui" in line for line in game.log), "".join(game.log))

        game = Game(self.home)
        try:
            game.wait_for("main menu")
            window = game.window()
            game.click(window, TUTORIAL_BUTTON)
            # Keys reach the level once play has started: KeyJ goes again until the first edit shows.
            deadline = time.monotonic() + 120
            while True:
                game.press("j")
                line = game.next_line("=srpt=> ", 1.0)
                if line is not None or time.monotonic() > deadline:
                    break
            self.assertIsNotNone(line, "KeyJ had not edited the script after 120 s (a last guard):\n" + "".join(game.log[-40:]))
            self.assertEqual(script_line(line), "vx10")
            # KeyA no longer toggles engine A: the next edit is KeyD's toggle of engine B alone.
            game.press("a")
            game.press("d")
            self.assertEqual(script_line(game.wait_for("=srpt=> ", 60)), "vv10")
            self.close_game(game, window)
        finally:
            game.close()

    def close_game(self, game, window):
        request_close(int(window))
        game.wait_for("window closed", 60)
        self.assertEqual(game.ended_with(120.0), 0, "".join(game.log[-40:]))
        for line in game.log:
            self.assertNotIn("Sanitizer", line)


if __name__ == "__main__":
    unittest.main(verbosity=2)
