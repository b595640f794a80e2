#!/usr/bin/python3
"""Angles over time: the true camera angles of a clip against the ones the
library's output shows (from the geometry: the delivered warps and the
renderer's camera), from CLIP/angles.csv. Writes CLIP/plots/angles.png (or
--out)."""
import os

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt
import numpy as np

import clip_tables

PROGRAM = "angles.py"


def draw(args):
    table = clip_tables.read_csv(os.path.join(args.clip, "angles.csv"))
    t = clip_tables.numbers(table["time_s"])
    fig, axes = plt.subplots(3, 1, sharex=True, figsize=(9, 7))
    for ax, axis in zip(axes, ("yaw", "pitch", "rotate")):
        ax.plot(t, np.degrees(clip_tables.numbers(table["true_" + axis])), label="true (trace integrated)")
        ax.plot(t, np.degrees(clip_tables.numbers(table["output_" + axis])), "--",
                label="library output (as it shows)")
        ax.set_ylabel(axis + " (deg)")
        ax.grid(True, alpha=0.3)
    axes[0].legend(loc="best")
    axes[-1].set_xlabel("time of the frame's top edge (s)")
    fig.suptitle("camera angles: " + os.path.basename(os.path.normpath(args.clip)))
    return fig, "angles.png"


def main():
    clip_tables.plot_command(PROGRAM, __doc__, draw)


if __name__ == "__main__":
    main()
