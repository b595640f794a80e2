#!/usr/bin/python3
"""The metric comparison (eis-compare's CSV) as bar charts, and the per-pair
frame-to-frame motion of every method (CLIP/compare/motion_*.csv) over time.
Writes comparison.png and motion.png into CLIP/plots."""
import argparse
import glob
import os

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt
import numpy as np

import clip_tables

PROGRAM = "comparison.py"

PANELS = [
    ("motion_mean_px", "motion_p95_px", "residual motion (input px)"),
    ("rotation_mean_deg", "rotation_p95_deg", "in-plane rotation (deg/frame)"),
    ("wobble_mean_px", "wobble_p95_px", "wobble (input px)"),
    ("stability", None, "stability score (share, not a ranking)"),
    ("crop_ratio", None, "crop ratio"),
    ("cpu_ms_per_frame", None, "CPU ms per frame"),
]


def bars(table):
    methods = table["method"]
    fig, axes = plt.subplots(2, 3, figsize=(14, 7))
    x = np.arange(len(methods))
    for ax, (mean, p95, title) in zip(axes.flat, PANELS):
        ax.bar(x - (0.2 if p95 else 0), clip_tables.numbers(table[mean]), 0.4 if p95 else 0.6, label="mean")
        if p95:
            ax.bar(x + 0.2, clip_tables.numbers(table[p95]), 0.4, label="95th percentile")
            ax.legend(fontsize=8)
        if mean == "cpu_ms_per_frame":
            ax.set_yscale("log")
        ax.set_title(title)
        ax.set_xticks(x)
        ax.set_xticklabels(methods, rotation=30, ha="right")
        ax.grid(True, axis="y", alpha=0.3)
    fig.tight_layout()
    return fig


def input_px_motion(compare_dir, table):
    """{method: (translation, wobble)} per pair in input pixels, as the table
    reports them: motion_<method>.csv is in the method's own output pixels,
    divided here by its px_scale from the comparison. Pairs that could not be
    measured are NaN."""
    scales = dict(zip(table["method"], clip_tables.numbers(table["px_scale"])))
    series = {}
    for path in sorted(glob.glob(os.path.join(compare_dir, "motion_*.csv"))):
        name = os.path.basename(path)[len("motion_"):-len(".csv")]
        scale = scales.get(name, np.nan)
        if not scale > 0:
            raise ValueError(f"{path}: no px_scale for {name} in the comparison CSV")
        t = clip_tables.read_csv(path)
        valid = clip_tables.numbers(t["valid"]) == 1
        shift = np.hypot(clip_tables.numbers(t["dx_px"]), clip_tables.numbers(t["dy_px"])) / scale
        wobble = clip_tables.numbers(t["wobble_px"]) / scale
        series[name] = (np.where(valid, shift, np.nan), np.where(valid, wobble, np.nan))
    return series


def motion(compare_dir, table):
    fig, (top, bottom) = plt.subplots(2, 1, sharex=True, figsize=(10, 6))
    for name, (shift, wobble) in input_px_motion(compare_dir, table).items():
        style = "-" if name in ("input", "library") else "--"
        top.plot(shift, style, label=name)
        bottom.plot(wobble, style, label=name)
    top.set_ylabel("translation (input px)")
    bottom.set_ylabel("wobble (input px)")
    bottom.set_xlabel("frame pair")
    top.legend(fontsize=8, ncol=3)
    for ax in (top, bottom):
        ax.grid(True, alpha=0.3)
    fig.suptitle("frame-to-frame motion and wobble per pair, in input pixels as in the table")
    fig.tight_layout()
    return fig


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("clip")
    parser.add_argument("--csv", help="comparison CSV (default CLIP/compare/comparison.csv)")
    args = parser.parse_args()
    try:
        csv_path = args.csv or os.path.join(args.clip, "compare", "comparison.csv")
        table = clip_tables.read_csv(csv_path)
        out = clip_tables.plot_dir(args.clip)
        for name, fig in (("comparison.png", bars(table)), ("motion.png", motion(os.path.join(args.clip, "compare"), table))):
            clip_tables.write_whole(os.path.join(out, name), lambda path, fig=fig: fig.savefig(path, dpi=100))
            print(os.path.join(out, name))
    except (OSError, ValueError, KeyError) as e:
        clip_tables.fail(PROGRAM, f"{e}")


if __name__ == "__main__":
    main()
