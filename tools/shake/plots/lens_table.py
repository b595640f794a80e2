#!/usr/bin/python3
"""The lens table of scripts/calibration-runs.sh --lens: for every run under
DIR (one folder per trace and true lens, holding truth.json and
calibration.json, or calibrate.log when the lens was not resolved), the
table's worst covered entry and RMS against the true lens, the optical
centre's error, the radii the features covered, the timing's and the gyro
scale's errors and the time taken, in Markdown; a miss of the bounds
(entries 0.3 px, RMS 0.15 px, centre 0.5 px, offset 0.1 ms, readout 1 %)
in bold."""
import json
import os
import sys

import clip_tables

PROGRAM = "lens_table.py"


def bold(text, miss):
    return f"**{text}**" if miss else text


def error(values, key):
    v = values[key]
    return v["value"] - v["truth"] if v.get("resolved") else None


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
    lens, v = cal["lens"], cal["values"]
    centre = truth.get("optical_center", {})
    dx = lens["optical_center"]["x"] - centre["x"] if "x" in centre else None
    dy = lens["optical_center"]["y"] - centre["y"] if "y" in centre else None
    worst, rms = lens["truth_worst_px"], lens["truth_rms_px"]
    offset = error(v, "time offset_ms")
    readout = error(v, "readout_ms")
    scale = error(v, "gyro scale")

    def number(x, fmt, bound=None):
        if x is None:
            return "n/r"
        return bold(fmt.format(x), bound is not None and abs(x) >= bound)

    readout_pct = None if readout is None else 100.0 * readout / v["readout_ms"]["truth"]
    scale_pct = None if scale is None else 100.0 * scale / v["gyro scale"]["truth"]
    return (f"| {name} | {number(worst, '{:.3f}', 0.3)} | {number(rms, '{:.3f}', 0.15)} | "
            f"{number(lens.get('truth_worst_sigmas'), '{:.1f}')} | "
            f"{number(dx, '{:+.2f}', 0.5)}, {number(dy, '{:+.2f}', 0.5)} | "
            f"{lens['covered_radius_px'][1]:.0f} px, {lens['covered_angle_deg']:.1f}° | "
            f"{number(offset, '{:+.3f}', 0.1)} | {number(readout_pct, '{:+.2f} %', 1.0)} | "
            f"{number(scale_pct, '{:+.3f} %')} | {cal['seconds']:.1f} |")


def main():
    if len(sys.argv) != 2:
        clip_tables.fail(PROGRAM, "usage: lens_table.py DIR")
    directory = sys.argv[1]
    try:
        runs = sorted(d for d in os.listdir(directory) if os.path.exists(os.path.join(directory, d, "truth.json")))
        print("| run | worst covered entry px | RMS px | worst entry / sigma | centre error px (x, y) | "
              "covered to | offset ms | readout | gyro scale | time s |")
        print("|---|---|---|---|---|---|---|---|---|---|")
        for name in runs:
            print(row(directory, name))
    except (OSError, ValueError, KeyError) as e:
        clip_tables.fail(PROGRAM, f"{e}")


if __name__ == "__main__":
    main()
