"""The lab's plot scripts on small inputs: the warp dump written by
eis-replay --dump read back, and one error line for bad files.

    plots_test.py PLOTS_DIR EIS_REPLAY SHORT_TRACE
"""
import json
import math
import os
import subprocess
import sys
import tempfile
import unittest

PLOTS, REPLAY, TRACE = sys.argv[1:4]
sys.path.insert(0, PLOTS)
import clip_tables  # noqa: E402

PNG = b"\x89PNG\r\n\x1a\n"


def run(script, *args):
    return subprocess.run([sys.executable, os.path.join(PLOTS, script), *args], capture_output=True, text=True)


class WarpDump(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.clip = tempfile.mkdtemp(prefix="plots_test_")
        report = subprocess.run([REPLAY, TRACE, "--format", "csv", "--dump", os.path.join(cls.clip, "warps.bin")],
                                capture_output=True, text=True, check=True)
        lines = report.stdout.splitlines()
        header = lines[0].split(",")
        cls.reports = [dict(zip(header, line.split(","))) for line in lines[1:]]

    def test_entries_match_the_replay_report(self):
        warps = clip_tables.read_warp_dump(os.path.join(self.clip, "warps.bin"))
        self.assertEqual(len(warps), len(self.reports))
        self.assertGreater(len(warps), 0)
        for w, r in zip(warps, self.reports):
            self.assertEqual(w["tag"], int(r["tag"]))
            self.assertEqual(w["offset"], (int(r["offset_x"]), int(r["offset_y"])))
            self.assertEqual(w["input"], (int(r["width"]), int(r["height"])))
            for name in ("hor", "ver"):
                self.assertEqual(w[name + "_enable"], int(r[name + "_enable"]))
                self.assertEqual((w[name + "_rows"], w[name + "_cols"]), (int(r[name + "_rows"]), int(r[name + "_cols"])))
                self.assertEqual(len(w[name]), w[name + "_rows"] * w[name + "_cols"])
                if w[name + "_enable"]:
                    self.assertEqual(abs(w[name]).max() / 16.0, float(r[name + "_max_px"]))

    def test_heat_map_of_a_frame(self):
        frame = self.reports[0]["tag"]
        out = os.path.join(self.clip, "tables.png")
        result = run("tables.py", self.clip, "--frame", str(int(frame) - 1), "--out", out)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(out, "rb") as f:
            self.assertEqual(f.read(8), PNG)

    def test_a_failed_write_leaves_no_file(self):
        # As the tools write: a temporary name beside the file, renamed only when whole.
        path = os.path.join(self.clip, "half.png")

        def half(temporary):
            with open(temporary, "w") as f:
                f.write("half")
            raise ValueError("stopped")

        with self.assertRaises(ValueError):
            clip_tables.write_whole(path, half)
        self.assertEqual([n for n in os.listdir(self.clip) if "half" in n], [])

    def test_heat_map_scale_is_centred_on_zero(self):
        # White is no displacement: the colour scale runs from -m to m.
        import argparse
        import matplotlib
        matplotlib.use("Agg")
        import tables
        fig, _ = tables.draw(argparse.Namespace(clip=self.clip, frame=int(self.reports[0]["tag"]) - 1))
        for ax in fig.axes:
            for image in ax.get_images():
                low, high = image.get_clim()
                self.assertEqual(low, -high)
                self.assertGreater(high, 0)

    def test_bad_dumps_are_refused(self):
        with open(os.path.join(self.clip, "warps.bin"), "rb") as f:
            data = f.read()
        bad = tempfile.mkdtemp(prefix="plots_test_bad_")
        path = os.path.join(bad, "warps.bin")
        for name, content, text in [("truncated", data[:-3], "truncated"), ("bad magic", b"XXXX" + data[4:], "bad magic")]:
            with self.subTest(name):
                with open(path, "wb") as f:
                    f.write(content)
                with self.assertRaisesRegex(ValueError, text):
                    clip_tables.read_warp_dump(path)
        # The script turns such a reason into one line and exit status 1.
        result = run("tables.py", self.clip, "--frame", "9999")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
        self.assertTrue(result.stderr.startswith("tables.py: error: no warp for frame 9999"), result.stderr)


class TablePlots(unittest.TestCase):
    def test_angles_and_window(self):
        clip = tempfile.mkdtemp(prefix="plots_test_tables_")
        with open(os.path.join(clip, "angles.csv"), "w") as f:
            f.write("frame,time_s,true_yaw,true_pitch,true_rotate,output_yaw,output_pitch,output_rotate\n"
                    "0,-0.007,0.001,0.002,0.003,,,\n"
                    "1,0.026,0.004,0.005,0.006,0.003,0.004,0.005\n")
        with open(os.path.join(clip, "frames.csv"), "w") as f:
            f.write("frame,time_s,window_x,window_y,window_w,window_h,state,library_us\n"
                    "0,0,192,104,1552,896,full,800\n"
                    "1,0.0333,,,,,missing,800\n")
        with open(os.path.join(clip, "clip.json"), "w") as f:
            json.dump({"premain": {"width": 1920, "height": 1080}}, f)
        for script in ("angles.py", "window.py"):
            with self.subTest(script):
                result = run(script, clip)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(result.stdout.strip(), "rb") as f:
                    self.assertEqual(f.read(8), PNG)
                os.remove(os.path.join(clip, "frames.csv" if script == "window.py" else "angles.csv"))
                result = run(script, clip)
                self.assertEqual(result.returncode, 1)
                self.assertTrue(result.stderr.startswith(script + ": error: "), result.stderr)


class MotionPlot(unittest.TestCase):
    def test_in_input_pixels_as_the_table(self):
        clip = tempfile.mkdtemp(prefix="plots_test_motion_")
        compare = os.path.join(clip, "compare")
        os.makedirs(compare)
        with open(os.path.join(compare, "comparison.csv"), "w") as f:
            f.write("method,px_scale,motion_mean_px,motion_p95_px,rotation_mean_deg,rotation_p95_deg,"
                    "wobble_mean_px,wobble_p95_px,stability,crop_ratio,cpu_ms_per_frame\n"
                    "input,1.0000,5,5,0.1,0.1,1,1,0.5,1,\n"
                    "library,1.2500,4,4,0.1,0.1,0.4,0.4,0.5,0.8,0.8\n")
        for name in ("input", "library"):
            with open(os.path.join(compare, f"motion_{name}.csv"), "w") as f:
                f.write("pair,valid,tracks,dx_px,dy_px,rotation_deg,scale,wobble_px\n"
                        "0,1,50,3,4,0.1,1,0.5\n"
                        "1,0,0,,,,,\n")
        import comparison  # noqa: E402
        series = comparison.input_px_motion(compare, clip_tables.read_csv(os.path.join(compare, "comparison.csv")))
        # 5 px in the library's output, shown 1.25 times as large as the input: 4 input px.
        self.assertAlmostEqual(series["input"][0][0], 5.0)
        self.assertAlmostEqual(series["library"][0][0], 4.0)
        self.assertAlmostEqual(series["library"][1][0], 0.4)
        for name, (shift, wobble) in series.items():
            self.assertTrue(math.isnan(shift[1]) and math.isnan(wobble[1]), f"{name}: an invalid pair is plotted")
        result = run("comparison.py", clip)
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
