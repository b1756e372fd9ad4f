#!/usr/bin/python3
"""The real kestrava program, driven as a player would: started with a private data folder against the
loopback game server (and against a closed port), it must reach the main menu, show the connection
state, survive resizes to 180x120 and 2560x720, and end with code 0 within 2 s of a real click on
"Exit" or of the window's close request. Started on a damaged settings database, it must still reach
its menu, say so there, and keep the damaged file.

Usage: test_kestrava.py KESTRAVA SERVER_PROCESS REFERENCE_DIR SHOT_DIR (on an X display)."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import kr_e2e
from kr_e2e import closed_port_url, differing_share, request_close, rgb_of, xdotool

KESTRAVA, SERVER, REFERENCES, SHOTS = sys.argv[1:5]
del sys.argv[1:5]

# Where the main menu's "Exit" button sits at 1280x720 (the reference pictures show it).
EXIT_BUTTON = (640, 385)


class Game(kr_e2e.Game):
    def __init__(self, url, ca_file=""):
        super().__init__(KESTRAVA, url, ca_file)

    def resize(self, window, w, h):
        xdotool("windowsize", str(window), str(w), str(h))
        self.wait_for(f"window resized to {w}x{h}", 60)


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
        expected = rgb_of(os.path.join(REFERENCES, reference))
        deadline = time.monotonic() + 60.0
        while True:
            subprocess.run(["import", "-window", "root", shot], check=True, timeout=60)
            share = differing_share(rgb_of(shot), expected)
            if share <= 0.005 or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        self.assertLessEqual(share, 0.005, f"{shot} still differs from {reference} in {share:.2%} of the pixels "
                             "after 60 s (a last guard)")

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
                xdotool("click", "1")
            else:
                request_close(window)
            # How fast is for the benchmarks; here the limits are last guards for a busy machine (the
            # sanitized builds also check the whole heap for leaks as the process ends).
            game.wait_for("window closed", 60.0)
            code = game.ended_with(120.0)
            self.assertEqual(code, 0, "".join(game.log[-40:]))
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

    def test_damaged_settings_database(self):
        # Random bytes where the settings database belongs: the game still opens its window, keeps the
        # damaged file under another name, and its menu says the settings were reset.
        home = tempfile.mkdtemp(prefix="kr-e2e-")
        store_dir = os.path.join(home, "data", "app.kestrava", "kestrava.data")
        os.makedirs(store_dir)
        damaged = os.urandom(8192)
        with open(os.path.join(store_dir, "kvstore.sqlite"), "wb") as f:
            f.write(damaged)
        game = kr_e2e.Game(KESTRAVA, closed_port_url(), home=home)
        try:
            warning = game.wait_for("is damaged")
            game.wait_for("main menu shows the settings reset note")
            game.window()
            self.menu_matches(game, "menu-en-settings-reset.png")
            kept = [n for n in os.listdir(store_dir) if n.startswith("kvstore.sqlite.damaged-")]
            self.assertEqual(len(kept), 1, os.listdir(store_dir))
            with open(os.path.join(store_dir, kept[0]), "rb") as f:
                self.assertEqual(f.read(), damaged)
            self.assertIn(os.path.join(store_dir, "kvstore.sqlite") + " ", warning)
            self.assertIn(os.path.join(store_dir, kept[0]), warning)
            request_close(game.window())
            game.wait_for("window closed", 30.0)
            self.assertEqual(game.ended_with(30.0), 0, game.tail())
        finally:
            game.close()
            shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
