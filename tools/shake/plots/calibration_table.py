#!/usr/bin/python3
"""The table of scripts/calibration-runs.sh: for every run under DIR (one
folder per trace and set of true values, holding truth.json and
calibration.json, or calibrate.log when it failed), each value's error
against the truth, beside the bound it should meet, in Markdown. Runs
measured with eis-compare (DIR/RUN/calibrated, DIR/RUN/true) get the
ratio of the library's residual motion and wobble with the calibrated
set-up to those with the true values. With --lens (the runs of
scripts/calibration-runs.sh --lens), the lens table's worst covered entry
and RMS against the true lens, the optical centre's error, the radii the
features covered, the timing's and the gyro scale's errors and the time
taken; a miss of the bounds (entries 0.3 px, RMS 0.15 px, centre 0.5 px,
offset 0.1 ms, readout 1 %) in bold."""
import json
import math
import os
import sys

import clip_tables

PROGRAM = "calibration_table.py"


def value(values, key):
    v = values.get(key, {})
    if not v.get("resolved"):
        return None, v.get("why", "not resolved")
    return v["value"] - v["truth"], None


def cell(err, why, fmt, bound):
    if err is None:
        return "n/r"
    text = fmt.format(err)
    return text + ("" if abs(err) < bound else " **miss**")


def library(run, variant, key):
    table = clip_tables.read_csv(os.path.join(run, variant, "compare", "comparison.csv"))
    return float(table[key][table["method"].index("library")])


def read_run(directory, name, columns):
    """The run's truth and calibration block, or the row of a run that
    ended without one (the log's last line)."""
    run = os.path.join(directory, name)
    with open(os.path.join(run, "truth.json")) as f:
        truth = json.load(f)
    path = os.path.join(run, "calibration.json")
    if not os.path.exists(path):
        with open(os.path.join(run, "calibrate.log")) as f:
            lines = [l.strip() for l in f if l.strip()]
        return truth, None, f"| {name} | " + " | ".join(["-"] * columns) + f" | {lines[-1] if lines else 'failed'} |"
    with open(path) as f:
        return truth, json.load(f)["calibration"], None


def row(directory, name):
    run = os.path.join(directory, name)
    truth, cal, failed = read_run(directory, name, 8)
    if failed:
        return failed
    v = cal["values"]
    offset, _ = value(v, "time offset_ms")
    readout, _ = value(v, "readout_ms")
    focal, _ = value(v, "focal length_px")
    scale, _ = value(v, "gyro scale")
    drift, _ = value(v, "clock drift_ppm")
    turns = [value(v, f"turn {a}_deg")[0] for a in "xyz"]
    axis = None if None in turns else math.sqrt(sum(t * t for t in turns))
    readout_pct = None if readout is None else 100.0 * readout / v["readout_ms"]["truth"]
    focal_pct = None if focal is None else 100.0 * focal / v["focal length_px"]["truth"]
    scale_pct = None if scale is None else 100.0 * scale / v["gyro scale"]["truth"]
    axes_ok = cal["axes"] == truth["gyro_correction"].get("axes", "x,y,z")
    note_path = os.path.join(run, "note")
    if os.path.exists(note_path):
        with open(note_path) as f:
            name += " (" + f.read().strip() + ")"
    measured = ""
    if os.path.exists(os.path.join(run, "true", "compare", "comparison.csv")):
        ratios = [library(run, "calibrated", k) / library(run, "true", k)
                  for k in ("motion_mean_px", "wobble_mean_px", "exact_rotation_mean_px", "exact_wobble_mean_px")]
        measured = " / ".join(f"{r:.3f}" for r in ratios)
    return (f"| {name} | {cell(offset, None, '{:+.3f}', 0.1)} | {cell(readout_pct, None, '{:+.2f}', 1.0)} | "
            f"{cell(focal_pct, None, '{:+.3f}', 0.5)} | {cell(axis, None, '{:.3f}', 0.3)} | "
            f"{cell(scale_pct, None, '{:+.3f}', 100.0)} | {cell(drift, None, '{:+.1f}', 5.0)} | "
            f"{cal['axes'] + ('' if axes_ok else ' **miss**')} | "
            f"{cal['residual_nominal_rms_px']:.2f} ({cal['residual_nominal_median_px']:.2f}) -> "
            f"{cal['residual_rms_px']:.3f} ({cal['residual_median_px']:.3f}) | {measured} |")


def bold(text, miss):
    return f"**{text}**" if miss else text


def lens_row(directory, name):
    truth, cal, failed = read_run(directory, name, 8)
    if failed:
        return failed
    lens, v = cal["lens"], cal["values"]
    centre = truth.get("optical_center", {})
    dx = lens["optical_center"]["x"] - centre["x"] if "x" in centre else None
    dy = lens["optical_center"]["y"] - centre["y"] if "y" in centre else None
    offset, _ = value(v, "time offset_ms")
    readout, _ = value(v, "readout_ms")
    scale, _ = value(v, "gyro scale")

    def number(x, fmt, bound=None):
        if x is None:
            return "n/r"
        return bold(fmt.format(x), bound is not None and abs(x) >= bound)

    readout_pct = None if readout is None else 100.0 * readout / v["readout_ms"]["truth"]
    scale_pct = None if scale is None else 100.0 * scale / v["gyro scale"]["truth"]
    return (f"| {name} | {number(lens['truth_worst_px'], '{:.3f}', 0.3)} | "
            f"{number(lens['truth_rms_px'], '{:.3f}', 0.15)} | {number(lens.get('truth_worst_sigmas'), '{:.1f}')} | "
            f"{number(dx, '{:+.2f}', 0.5)}, {number(dy, '{:+.2f}', 0.5)} | "
            f"{lens['covered_radius_px'][1]:.0f} px, {lens['covered_angle_deg']:.1f}° | "
            f"{number(offset, '{:+.3f}', 0.1)} | {number(readout_pct, '{:+.2f} %', 1.0)} | "
            f"{number(scale_pct, '{:+.3f} %')} | {cal['seconds']:.1f} |")


def main():
    args = sys.argv[1:]
    lens = args[:1] == ["--lens"]
    if lens:
        args = args[1:]
    if len(args) != 1:
        clip_tables.fail(PROGRAM, "usage: calibration_table.py [--lens] DIR")
    directory = args[0]
    try:
        runs = sorted(d for d in os.listdir(directory) if os.path.exists(os.path.join(directory, d, "truth.json")))
        if lens:
            print("| run | worst covered entry px | RMS px | worst entry / sigma | centre error px (x, y) | "
                  "covered to | offset ms | readout | gyro scale | time s |")
        else:
            print("| run | offset ms | readout % | focal % | axis deg | scale % | drift ppm | axes | residual px "
                  "RMS (median), nominal -> calibrated | calibrated / true: motion, wobble, exact rotation, exact wobble |")
        print("|---|---|---|---|---|---|---|---|---|---|")
        for name in runs:
            print(lens_row(directory, name) if lens else row(directory, name))
    except (OSError, ValueError, KeyError) as e:
        clip_tables.fail(PROGRAM, f"{e}")

if __name__ == "__main__":
    main()
