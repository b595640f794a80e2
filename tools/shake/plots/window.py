#!/usr/bin/python3
"""The input window over time (CLIP/frames.csv): where the library's
descriptor reads the pre-main picture, as the offset of the window's centre
from the picture's centre and its size; frames without a full warp are
shaded. Writes CLIP/plots/window.png (or --out)."""
import json
import os

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt
import numpy as np

import clip_tables

PROGRAM = "window.py"


def draw(args):
    table = clip_tables.read_csv(os.path.join(args.clip, "frames.csv"))
    with open(os.path.join(args.clip, "clip.json")) as f:
        premain = json.load(f)["premain"]
    t = clip_tables.numbers(table["time_s"])
    x, y = clip_tables.numbers(table["window_x"]), clip_tables.numbers(table["window_y"])
    w, h = clip_tables.numbers(table["window_w"]), clip_tables.numbers(table["window_h"])
    fig, (top, bottom) = plt.subplots(2, 1, sharex=True, figsize=(9, 6))
    top.plot(t, x + w / 2 - premain["width"] / 2, label="centre x offset")
    top.plot(t, y + h / 2 - premain["height"] / 2, label="centre y offset")
    top.plot(t, (premain["width"] - w) / 2, ":", color="C0", label="margin x")
    top.plot(t, -(premain["width"] - w) / 2, ":", color="C0")
    top.plot(t, (premain["height"] - h) / 2, ":", color="C1", label="margin y")
    top.plot(t, -(premain["height"] - h) / 2, ":", color="C1")
    top.set_ylabel("pre-main px")
    top.legend(loc="best", fontsize=8)
    bottom.plot(t, w, label="width")
    bottom.plot(t, h, label="height")
    bottom.set_ylabel("window size (px)")
    bottom.set_xlabel("frame start (s)")
    bottom.legend(loc="best", fontsize=8)
    step = np.median(np.diff(t)) if len(t) > 1 else 1.0
    for ax in (top, bottom):
        ax.grid(True, alpha=0.3)
        for ti, state in zip(t, table["state"]):
            if state != "full":
                ax.axvspan(ti, ti + step, color="red", alpha=0.15, lw=0)
    fig.suptitle("input window (shaded: no full warp)")
    return fig, "window.png"


def main():
    clip_tables.plot_command(PROGRAM, __doc__, draw)


if __name__ == "__main__":
    main()
