"""Tests of the level tool: the emitted form, the checks that catch broken designs, traces and
pictures, and that every committed level text is what its design emits."""

import copy
import json
import os
import re
import tempfile
import unittest
import xml.etree.ElementTree as ET

import leveltool
import table

REPO = os.path.normpath(os.path.join(leveltool.HERE, "..", ".."))
FIRST = table.LEVELS[0].id


def first_design():
    return leveltool.load_design(FIRST)


class CommittedLevelsTest(unittest.TestCase):
    def test_every_design_checks_clean_and_matches_its_committed_text(self):
        for entry in table.LEVELS:
            with self.subTest(level=entry.name):
                d = leveltool.load_design(entry.id)
                self.assertEqual(leveltool.check_design(d), [])
                path = os.path.join(REPO, "krlevels", "levels", entry.id + ".json")
                with open(path) as f:
                    self.assertEqual(f.read(), leveltool.level_text(d) + "\n")


class EmittedFormTest(unittest.TestCase):
    def test_text_is_one_sorted_compact_line(self):
        text = leveltool.level_text(first_design())
        self.assertNotIn("\n", text)
        self.assertNotIn(" ", text.replace("Chemical plant", ""))
        self.assertEqual(text, json.dumps(json.loads(text), sort_keys=True, separators=(",", ":")))

    def test_segments_join_their_own_points_and_counts_are_met(self):
        value = leveltool.level_value(first_design())
        platforms = [it for it in value["items"] if it["_t"] == "platform"]
        self.assertEqual(sum(len(p["indices"]) for p in platforms), 134)
        for p in platforms:
            self.assertEqual(len(p["points"]), 2 * len(p["indices"]))
            for k, s in enumerate(p["indices"]):
                self.assertEqual((s["a"], s["b"]), (2 * k, 2 * k + 1))
        self.assertEqual(value["items"][-1], {"_t": "level-exit", "x": {"value": 4619}, "y": {"value": 1000}})

    def test_split_segments_follow_the_outline_without_gaps(self):
        outline = leveltool.Outline([(0, 0), (10, 0), (10, 1), (0, 1)], segments=23)
        segs = leveltool.collision_segments(outline)
        self.assertEqual(len(segs), 23)
        for (_, b), (c, _) in zip(segs, segs[1:]):
            self.assertAlmostEqual(b[0], c[0])
            self.assertAlmostEqual(b[1], c[1])
        self.assertEqual(segs[-1][1], (0, 0))
        self.assertEqual(leveltool.split_counts([10, 1, 10, 1], 23), [10, 2, 9, 2])  # largest remainder
        self.assertEqual(leveltool.split_counts([5, 5, 5], 3), [1, 1, 1])

    def test_open_line_collides_along_the_line_and_draws_a_band(self):
        outline = leveltool.Outline([(0, 0), (4, 0), (6, 1)], closed=False, segments=3, band=(0, -2))
        self.assertEqual(leveltool.collision_segments(outline),
                         [((0.0, 0.0), (2.0, 0.0)), ((2.0, 0.0), (4.0, 0.0)), ((4.0, 0.0), (6.0, 1.0))])
        self.assertEqual(leveltool.visual_polygon(outline), [(0, 0), (4, 0), (6, 1), (6, -1), (4, -2), (0, -2)])

    def test_too_few_segments_for_the_outline_is_refused(self):
        d = first_design()
        d.outlines[0].segments = 3
        self.assertIn("more than its 3 segments", leveltool.check_design(d)[0])


class ChecksTest(unittest.TestCase):
    def errors_after(self, change):
        d = first_design()
        change(d)
        return "\n".join(leveltool.check_design(d))

    def test_broken_designs_are_reported(self):
        cases = [
            ("trap inside the start pad", lambda d: d.traps.__setitem__(0, (-2.3, 4.3)), "trap 0 at (-2.3, 4.3) overlaps box 0"),
            ("crystal inside a tank", lambda d: d.crystals.__setitem__(0, (-9.0, 1.5)), "crystal 0 at (-9.0, 1.5) overlaps platform 0"),
            ("crystal grazing the floor", lambda d: d.crystals.__setitem__(0, (0.0, 0.5)), "crystal 0 at (0.0, 0.5) overlaps platform 0"),
            ("exit out of view", lambda d: d.exits.__setitem__(0, (17.6, 3.0)), "exit 0 at (17.6, 3.0) is not fully in view"),
            ("crystal beside a trap", lambda d: d.crystals.__setitem__(0, (-15.5, 6.6)), "crystal 0 lies too close to trap 0"),
            ("exit beside a trap", lambda d: d.traps.__setitem__(1, (4.619, 2.2)), "exit 0 lies too close to trap 1"),
            ("start on its pad", lambda d: d.boxes.__setitem__(0, leveltool.Box(-2.3, 4.6, 1.2, 0.3)), "rocket start is"),
            ("start in a trap", lambda d: d.traps.__setitem__(2, (-2.3, 6.3)), "rocket start touches trap 2"),
            ("start moved", lambda d: setattr(d, "rocket", (-2.0, 5.4, 0)), "rocket start (-2000, 5400, 0), table says"),
            ("tilted start without room", lambda d: setattr(d, "rocket", (-2.3, 5.4, 0.001)), "needs 2.00"),
            ("name changed", lambda d: setattr(d, "name", "Chemical Plant"), "name 'Chemical Plant'"),
            ("a crystal too many", lambda d: d.crystal(0.0, 4.0), "11 crystals, table says 10"),
            ("a segment too few", lambda d: setattr(d.outlines[1], "segments", 63), "133 segments, table says 134"),
            ("box out of view", lambda d: d.box(17.5, 5.0, 0.5, 0.5), "box 1 runs out of view"),
            ("outer wall beyond the set's bounds", lambda d: d.outlines[0].points.__setitem__(0, (-23, -11)), "beyond the level set's bounds"),
            ("outline crossing itself", lambda d: d.outlines[1].points.insert(2, (17.5, 12)), "outline crosses itself"),
        ]
        for what, change, message in cases:
            with self.subTest(what):
                self.assertIn(message, self.errors_after(change))

    def test_outer_walls_may_run_out_of_view(self):
        d = first_design()
        d.outlines[0].outer = False
        self.assertIn("platform 0 runs out of view and is not an outer wall", "\n".join(leveltool.check_design(d)))

    def test_stored_text_with_foreign_indices_is_reported(self):
        value = leveltool.level_value(first_design())
        broken = copy.deepcopy(value)
        platform = next(it for it in broken["items"] if it["_t"] == "platform")
        platform["indices"][3] = {"a": 0, "b": 7}
        platform["indices"][4] = {"a": 8, "b": 9999}
        errors = "\n".join(leveltool.check_stored(leveltool.Stored(broken)))
        self.assertIn("segment 3 joins 0-7", errors)
        self.assertIn("segment 4 joins 8-9999", errors)
        self.assertEqual(leveltool.check_stored(leveltool.Stored(value)), [])

    def test_unknown_id_is_reported(self):
        value = leveltool.level_value(first_design())
        value["id"] = "x" * 22
        self.assertEqual(leveltool.check_stored(leveltool.Stored(value)), ["id %s is not in the level table" % ("x" * 22)])


class SimRunTest(unittest.TestCase):
    def test_the_runners_exit_codes_decide_the_outcome(self):
        with open(os.path.join(REPO, "tools", "kestrava_sim", "kestrava_sim.hpp")) as f:
            codes = dict(re.findall(r"constexpr int kExit(\w+) = (\d+);", f.read()))
        self.assertEqual((codes["Finished"], codes["Crashed"], codes["StillFlying"]),
                         tuple(str(c) for c in (leveltool.SIM_FINISHED, leveltool.SIM_CRASHED, leveltool.SIM_STILL_FLYING)))
        with tempfile.TemporaryDirectory() as d:
            fake = os.path.join(d, "sim")
            with open(fake, "w") as f:
                f.write("#!/bin/sh\necho why >&2\nexit $1\n")
            os.chmod(fake, 0o755)
            self.assertTrue(leveltool.run_sim([fake, codes["Finished"]]))
            self.assertFalse(leveltool.run_sim([fake, codes["Crashed"]]))
            self.assertFalse(leveltool.run_sim([fake, codes["StillFlying"]]))
            for code in (codes["BadInput"], codes["Usage"], "134"):
                with self.subTest(code=code), self.assertRaisesRegex(RuntimeError, "exit %s\\): why" % code):
                    leveltool.run_sim([fake, code])


class PictureTest(unittest.TestCase):
    def test_trace_lines(self):
        poses = leveltool.read_trace(["# tick x y angle", "", "0 -2.3 5.4 0", "1 -2.3 5.39 -0.01\n"])
        self.assertEqual(poses, [(0, -2.3, 5.4, 0.0), (1, -2.3, 5.39, -0.01)])
        for bad in (["0 1 2"], ["0 1 2 3 4"], ["x 1 2 3"], ["0 1 two 3"]):
            with self.subTest(bad=bad), self.assertRaisesRegex(ValueError, "trace line 1"):
                leveltool.read_trace(bad)

    def test_svg_is_well_formed_and_shows_the_path(self):
        st = leveltool.Stored(leveltool.level_value(first_design()))
        trace = [(t, -2.3 + 0.01 * t, 5.4, 0.0) for t in range(201)]
        root = ET.fromstring(leveltool.svg(st, trace))
        self.assertTrue(root.tag.endswith("svg"))
        self.assertEqual(len(root.findall("{http://www.w3.org/2000/svg}polyline")), 1)
        plain = ET.fromstring(leveltool.svg(st))
        self.assertEqual(len(plain.findall("{http://www.w3.org/2000/svg}polyline")), 0)


if __name__ == "__main__":
    unittest.main()
