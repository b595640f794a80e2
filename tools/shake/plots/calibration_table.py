#!/usr/bin/python3
"""The table of scripts/calibration-runs.sh: for every run under DIR (one
folder per trace and set of true values, holding truth.json and
calibration.json, or calibrate.log when it failed), each value's error
against the truth, beside the bound it should meet, in Markdown. Runs
measured with eis-compare (DIR/RUN/calibrated, DIR/RUN/true) get the
ratio of the library's residual motion and wobble with the calibrated
set-up to those with the true values."""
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


def row(directory, name):
    run = os.path.join(directory, name)
    with open(os.path.join(run, "truth.json")) as f:
        truth = json.load(f)
    path = os.path.join(run, "calibration.json")
    if not os.path.exists(path):
        with open(os.path.join(run, "calibrate.log")) as f:
            lines = [l.strip() for l in f if l.strip()]
        return f"| {name} | " + " | ".join(["-"] * 8) + f" | {lines[-1] if lines else 'failed'} |"
    with open(path) as f:
        cal = json.load(f)["calibration"]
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


def main():
    if len(sys.argv) != 2:
        clip_tables.fail(PROGRAM, "usage: calibration_table.py DIR")
    directory = sys.argv[1]
    try:
        runs = sorted(d for d in os.listdir(directory) if os.path.exists(os.path.join(directory, d, "truth.json")))
        print("| run | offset ms | readout % | focal % | axis deg | scale % | drift ppm | axes | residual px "
              "RMS (median), nominal -> calibrated | calibrated / true: motion, wobble, exact rotation, exact wobble |")
        print("|---|---|---|---|---|---|---|---|---|---|")
        for name in runs:
            print(row(directory, name))
    except (OSError, ValueError, KeyError) as e:
        clip_tables.fail(PROGRAM, f"{e}")


if __name__ == "__main__":
    main()
