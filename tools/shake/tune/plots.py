#!/usr/bin/env python3
"""Plots of an eis-tune report directory: the residual against the crop,
with the floor (tradeoff.png), the score's sensitivity to each knob around the optimum
(sensitivity.png), and, when the set-up chose the path controller, its residual motion, jitter
and wobble against the look-ahead with the floor, tuned parameters against the given ones
(lookahead.png)."""
import argparse
import csv
import math
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

# The lab's plot helpers: every file written whole, as the tools write theirs.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "plots"))
import clip_tables  # noqa: E402

NAME = "plots.py"


def fail(message):
    print(f"{NAME}: error: {message}", file=sys.stderr)
    sys.exit(1)


def read_rows(path):
    try:
        with open(path, newline="") as f:
            return list(csv.DictReader(f))
    except OSError as e:
        fail(f"cannot read {path}: {e.strerror}")


def read_table(report, name):
    rows = read_rows(os.path.join(report, name))
    if not rows:
        fail(f"{report}/{name} holds no rows")
    return rows


def tradeoff(report, out):
    best = read_table(report, "tradeoff.csv")
    every = read_rows(os.path.join(report, "candidates.csv"))
    fig, ax = plt.subplots(figsize=(7, 4.5))
    feasible = [r for r in every if float(r["fallback_share"]) == 0 and r["policy"] == "0"]
    ax.scatter([float(r["crop"]) for r in feasible], [float(r["motion_mean_px"]) for r in feasible],
               s=6, color="0.75", label="every candidate without default windows")
    xs = [float(r["crop"]) for r in best]
    ax.plot(xs, [float(r["motion_mean_px"]) for r in best], "o-", label="best per crop: residual motion")
    ax.plot(xs, [float(r["jitter_mean_px"]) for r in best], "s--", label="best per crop: jitter")
    # The floor: no window inside the picture leaves less, even knowing the whole clip.
    floor_path = os.path.join(report, "floor.csv")
    if os.path.exists(floor_path):
        floor = read_rows(floor_path)
        ax.plot([float(r["crop"]) for r in floor], [float(r["floor_px"]) for r in floor], "-", color="k", lw=1.6, zorder=4, clip_on=False,
                label="floor: least residual motion of any window inside the picture")
    ax.set_xlabel("crop (share of the picture)")
    ax.set_ylabel("mean per frame, input px")
    top = max(float(r["motion_mean_px"]) for r in best)
    ax.set_ylim(0, max(1e-3, 3 * top))
    ax.grid(alpha=0.3)
    ax.legend(fontsize=8, loc="upper left")
    ax.set_title("Residual motion against crop")
    fig.tight_layout()
    clip_tables.write_whole(out, lambda path: fig.savefig(path, dpi=110))


def sensitivity(report, out):
    rows = read_table(report, "sensitivity.csv")
    knobs = []
    for r in rows:
        if r["knob"] not in knobs:
            knobs.append(r["knob"])
    cols = min(3, len(knobs))
    lines = math.ceil(len(knobs) / cols)
    fig, axes = plt.subplots(lines, cols, figsize=(4 * cols, 3 * lines), squeeze=False)
    best = float(rows[0]["best_score"])
    for ax, knob in zip(axes.flat, knobs):
        pts = sorted((float(r["value"]), float(r["score"]), r["feasible"] == "1") for r in rows if r["knob"] == knob)
        ax.plot([p[0] for p in pts], [p[1] for p in pts], "-", color="C0")
        ax.scatter([p[0] for p in pts if p[2]], [p[1] for p in pts if p[2]], color="C0", s=12)
        ax.scatter([p[0] for p in pts if not p[2]], [p[1] for p in pts if not p[2]], color="C3", marker="x",
                   s=20, label="outside the constraints")
        ax.axhline(best, color="0.5", lw=0.8)
        if knob.startswith("filter_scale") or knob == "recentre_frames":
            ax.set_xscale("log", base=2)
        ax.set_title(knob, fontsize=9)
        ax.set_ylabel("score, px")
        ax.grid(alpha=0.3)
    for ax in list(axes.flat)[len(knobs):]:
        ax.axis("off")
    fig.suptitle("Score around the optimum, one knob at a time (grey: the optimum)")
    fig.tight_layout()
    clip_tables.write_whole(out, lambda path: fig.savefig(path, dpi=110))


def lookahead(report, out):
    rows = read_table(report, "lookahead.csv")
    ks = [int(r["lookahead"]) for r in rows]
    fig, ax = plt.subplots(figsize=(6, 4))
    for column, label, colour in (("motion_px", "residual motion", "C0"), ("jitter_px", "jitter", "C1"),
                                  ("wobble_px", "wobble", "C2")):
        ax.plot(ks, [float(r[column]) for r in rows], "o-", color=colour, label=label)
        # The controller's parameters as given, where the file has them (tuned ones solid).
        given = "given_" + column
        if given in rows[0] and any(r[given] != r[column] for r in rows):
            ax.plot(ks, [float(r[given]) for r in rows], "x--", color=colour, lw=0.9, alpha=0.7,
                    label=label + ", parameters as given")
    ax.axhline(float(rows[0]["floor_px"]), color="0.3", ls="--", lw=1, label="floor")
    ax.axhline(float(rows[0]["true_reach_px"]), color="0.6", ls=":", lw=1.2, label="true-reach least")
    ax.set_xlabel("look-ahead k, frames")
    ax.set_ylabel("mean per pair, input px")
    ax.set_xticks(ks)
    ax.grid(alpha=0.3)
    ax.legend(fontsize=8)
    ax.set_title("Path controller against its look-ahead")
    fig.tight_layout()
    clip_tables.write_whole(out, lambda path: fig.savefig(path, dpi=110))


def main():
    parser = argparse.ArgumentParser(prog=NAME, description=__doc__)
    parser.add_argument("report", help="eis-tune's report directory")
    args = parser.parse_args()
    if not os.path.isdir(args.report):
        fail(f"{args.report} is not a directory")
    tradeoff(args.report, os.path.join(args.report, "tradeoff.png"))
    sensitivity(args.report, os.path.join(args.report, "sensitivity.png"))
    if os.path.exists(os.path.join(args.report, "lookahead.csv")):
        lookahead(args.report, os.path.join(args.report, "lookahead.png"))


if __name__ == "__main__":
    main()
