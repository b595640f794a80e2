#!/usr/bin/python3
"""Heat maps of both warp tables of one frame (CLIP/warps.bin, the format of
docs/replay.md): the horizontal table's displacements in pixels per grid row
and column, and the vertical table's. Writes CLIP/plots/tables_NNNNN.png
(or --out)."""
import os

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt

import clip_tables

PROGRAM = "tables.py"


def spacing(code):
    return 8 << code


def add_frame_option(parser):
    parser.add_argument("--frame", type=int, help="input frame (default: the middle one)")


def draw(args):
    warps = clip_tables.read_warp_dump(os.path.join(args.clip, "warps.bin"))
    if not warps:
        raise ValueError("warps.bin holds no warps")
    by_frame = {w["tag"] - 1: w for w in warps}
    frame = args.frame if args.frame is not None else sorted(by_frame)[len(by_frame) // 2]
    if frame not in by_frame:
        raise ValueError(f"no warp for frame {frame} (frames {min(by_frame)} to {max(by_frame)})")
    w = by_frame[frame]
    fig, axes = plt.subplots(1, 2, figsize=(12, 4.5))
    for ax, name in zip(axes, ("hor", "ver")):
        rows, cols = w[name + "_rows"], w[name + "_cols"]
        grid = w[name + "_grid"]
        table = w[name][: rows * cols].reshape(rows, cols) / 16.0
        dx, dy = spacing(grid & 15), spacing(grid >> 4)
        # A diverging scale centred on zero, so that white reads as no displacement.
        reach = max(float(abs(table).max()) if table.size else 0.0, 1e-6)
        image = ax.imshow(table, cmap="coolwarm", aspect="auto", interpolation="nearest",
                          vmin=-reach, vmax=reach,
                          extent=(-0.5 * dx, (cols - 0.5) * dx, (rows - 0.5) * dy, -0.5 * dy))
        state = "enabled" if w[name + "_enable"] else "disabled"
        ax.set_title(f"{'horizontal' if name == 'hor' else 'vertical'} table ({cols}x{rows}, "
                     f"grid {dx}x{dy} px, {state})")
        ax.set_xlabel("column: grid index x spacing (px)")
        ax.set_ylabel("row: grid index x spacing (px)")
        fig.colorbar(image, ax=ax, label="displacement (px)")
    ox, oy = w["offset"]
    iw, ih = w["input"]
    fig.suptitle(f"frame {frame}: window {iw}x{ih} at ({ox}, {oy})")
    return fig, f"tables_{frame:05d}.png"


def main():
    clip_tables.plot_command(PROGRAM, __doc__, draw, add_frame_option)


if __name__ == "__main__":
    main()
