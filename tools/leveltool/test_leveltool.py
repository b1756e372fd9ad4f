"""Tests of the level tool: the emitted form, the checks that catch broken designs, traces and
pictures, and that every committed level text is what its design emits."""

import copy
import json
import os
import re
import sys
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


class RobustnessTest(unittest.TestCase):
    SCRIPT = "!30a25ab10b40ab12a60"  # steps: wait 30, a 25, ab 10, b 40, ab 12, a 60

    @staticmethod
    def fake_runner(args):
        """Finishes unless step 3 ends up shorter than written or the start waits more than 3 ticks."""
        with open(args[-1]) as f:
            items = leveltool.norm_items(f.read())
        if "--adjust" in args:
            i, d = map(int, args[args.index("--adjust") + 1].split(":"))
            items[i] = (items[i][0], items[i][1] + d)
        if "--wait" in args and int(args[args.index("--wait") + 1]) > 3:
            return False
        return items[3][1] >= 40

    def test_all_three_measures(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "s.txt")
            with open(path, "w") as f:
                f.write(self.SCRIPT + "\n")
            r = leveltool.robustness("sim", "LEVEL", path, jobs=1, samples=50, seed=7, runner=self.fake_runner)
        self.assertEqual((r.failing, r.one_tick), ([(3, -1)], 12))
        self.assertEqual(r.waits, [(1, True), (2, True), (3, True), (4, False), (5, False)])
        items = leveltool.norm_items(self.SCRIPT)
        variants = leveltool.random_variants(items, 50, 7)
        self.assertEqual(r.random_total, 50)
        self.assertEqual(r.random_ok, sum((3, -1) not in v for v in variants))
        self.assertTrue(0 < r.random_ok < 50)
        self.assertIn("(a) one step \u00b11: 11 of 12 (92 %%); (b) three steps \u00b11: %d of 50" % r.random_ok,
                      leveltool.robustness_line("L", r))
        self.assertIn("(c) wait 1-5 first: 3 of 5 finish", leveltool.robustness_line("L", r))

    def test_random_variants_move_three_distinct_steps_and_repeat_with_the_seed(self):
        items = leveltool.norm_items(self.SCRIPT)
        variants = leveltool.random_variants(items, 200, 1)
        self.assertEqual(variants, leveltool.random_variants(items, 200, 1))
        self.assertNotEqual(variants, leveltool.random_variants(items, 200, 2))
        for v in variants:
            self.assertEqual(len({i for i, _ in v}), 3)
            self.assertTrue(all(d in (1, -1) for _, d in v))
            self.assertNotIn((2, -1), v)  # a 10-tick step cannot be written shorter
        self.assertEqual({d for v in variants for i, d in v if i == 1}, {1, -1})
        self.assertEqual(len(leveltool.random_variants(items[:2], 5, 1)[0]), 2)

    def test_items_and_their_text(self):
        self.assertEqual(leveltool.norm_items("!a25ab10\n"), [("a", 25), ("ab", 10)])
        self.assertEqual(leveltool.norm_text(leveltool.norm_items(self.SCRIPT)), self.SCRIPT)
        for bad in ("a25", "!25 30", "!a25 b10", "!a25ba10"):
            with self.subTest(bad=bad), self.assertRaises(ValueError):
                leveltool.norm_items(bad)

    def test_outcome_is_read_from_the_output_whatever_the_exit_code(self):
        def fake_sim(text, code):
            return [sys.executable, "-c", "import sys; print(%r); sys.exit(%d)" % (text, code)]

        self.assertTrue(leveltool.run_sim(fake_sim("finished at tick 90 with 3 of 3 crystals collected", 0)))
        self.assertTrue(leveltool.run_sim(fake_sim("finished at tick 90 with 3 of 3 crystals collected", 3)))
        self.assertFalse(leveltool.run_sim(fake_sim("crashed at tick 12", 4)))
        self.assertFalse(leveltool.run_sim(fake_sim("still flying at tick limit 30000 with 1 of 3 crystals", 5)))
        with self.assertRaisesRegex(RuntimeError, "no outcome"):
            leveltool.run_sim(fake_sim("kestrava_sim: cannot read", 1))


class ReadmeTableTest(unittest.TestCase):
    """The README's table of reference scripts tells each script's step count, finish tick and crystal
    count as the files and the level table have them; the one-step variants are two per step."""

    TUTORIAL = "2WhtPhjVtV1qbvmxDwoCot"
    ROW = re.compile(r"^\| (.+?) \| (\d+) \| (\d+) \| (\d+) of (\d+) \| \d+ of (\d+) ")

    def test_rows_agree_with_the_scripts(self):
        with open(os.path.join(leveltool.HERE, "README.md")) as f:
            rows = [m.groups() for m in map(self.ROW.match, f) if m]
        by_name = {entry.name: entry for entry in table.LEVELS}
        self.assertEqual(len(rows), len(table.LEVELS) + 1)
        for name, steps, tick, _, crystals, one_step_variants in rows:
            with self.subTest(level=name):
                entry = by_name.get(name.split(" (")[0])
                level_id = entry.id if entry else self.TUTORIAL
                solution = os.path.join(leveltool.HERE, "solutions", level_id)
                with open(solution + ".txt") as f:
                    self.assertEqual(int(steps), leveltool.norm_step_count(f.read()))
                with open(solution + ".tick") as f:
                    self.assertEqual(int(tick), int(f.read()))
                if entry:
                    self.assertEqual(int(crystals), entry.crystals)
                self.assertEqual(int(one_step_variants), 2 * int(steps))


if __name__ == "__main__":
    unittest.main()
