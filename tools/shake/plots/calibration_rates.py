#!/usr/bin/python3
"""Gyro against video: the camera's turning rate per frame pair as the frames
show it, beside the gyro's as recorded and as calibrated (time offset, axis
order and turn, scale and drift applied), from the rates CSV eis-calibrate
writes. Writes RATES.png next to it (or --out)."""
import argparse
import os

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt
import numpy as np

import clip_tables

PROGRAM = "calibration_rates.py"


def draw(path):
    table = clip_tables.read_csv(path)
    t = clip_tables.numbers(table["time_s"])
    fig, axes = plt.subplots(3, 1, sharex=True, figsize=(10, 7.5))
    for ax, axis, name in zip(axes, "xyz", ("rotate (gx)", "pitch (gy)", "yaw (gz)")):
        ax.plot(t, np.degrees(clip_tables.numbers(table["gyro_" + axis])), color="0.6", lw=1,
                label="gyro as recorded")
        ax.plot(t, np.degrees(clip_tables.numbers(table["video_" + axis])), "k.", ms=3, label="video")
        ax.plot(t, np.degrees(clip_tables.numbers(table["aligned_" + axis])), "C3", lw=1,
                label="gyro calibrated")
        ax.set_ylabel(name + " (deg/s)")
        ax.grid(True, alpha=0.3)
    axes[0].legend(loc="upper right", ncol=3)
    axes[-1].set_xlabel("time (s)")
    fig.suptitle("turning rates, video against gyro: " + os.path.basename(path))
    return fig


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("rates")
    parser.add_argument("--out")
    args = parser.parse_args()
    try:
        fig = draw(args.rates)
        fig.tight_layout()
        out = args.out or os.path.splitext(args.rates)[0] + ".png"
        clip_tables.write_whole(out, lambda path: fig.savefig(path, dpi=100))
        print(out)
    except (OSError, ValueError, KeyError) as e:
        clip_tables.fail(PROGRAM, f"{e}")


if __name__ == "__main__":
    main()
