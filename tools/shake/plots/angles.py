#!/usr/bin/python3
"""Angles over time: the true camera angles of a clip against the ones the
library reports (integrated, and smoothed when the set-up smooths), from
CLIP/angles.csv. Writes CLIP/plots/angles.png (or --out)."""
import argparse
import os

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt
import numpy as np

import clip_tables

PROGRAM = "angles.py"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("clip")
    parser.add_argument("--out")
    args = parser.parse_args()
    try:
        table = clip_tables.read_csv(os.path.join(args.clip, "angles.csv"))
        t = clip_tables.numbers(table["time_s"])
        fig, axes = plt.subplots(3, 1, sharex=True, figsize=(9, 7))
        for ax, axis in zip(axes, ("yaw", "pitch", "rotate")):
            ax.plot(t, np.degrees(clip_tables.numbers(table["true_" + axis])), label="true (trace integrated)")
            ax.plot(t, np.degrees(clip_tables.numbers(table["library_" + axis])), "--",
                    label="library (as it reports)")
            ax.set_ylabel(axis + " (deg)")
            ax.grid(True, alpha=0.3)
        axes[0].legend(loc="best")
        axes[-1].set_xlabel("time of the frame's top edge (s)")
        fig.suptitle("camera angles: " + os.path.basename(os.path.normpath(args.clip)))
        fig.tight_layout()
        out = args.out or os.path.join(clip_tables.plot_dir(args.clip), "angles.png")
        fig.savefig(out, dpi=100)
        print(out)
    except (OSError, ValueError, KeyError) as e:
        clip_tables.fail(PROGRAM, f"{e}")


if __name__ == "__main__":
    main()
