#!/usr/bin/python3
"""A side-by-side before/after video: the shaky input, the library's output
and each peer's output (CLIP/compare/*.mkv), each scaled down and labelled,
in a grid (ffmpeg's xstack). Writes CLIP/plots/side_by_side.mp4 (or --out).
ffmpeg runs with a fixed argument vector: no shell sees the paths."""
import argparse
import json
import os
import shutil
import subprocess
from fractions import Fraction

import clip_tables

PROGRAM = "side_by_side.py"
PEERS = ["vidstab", "vidstab_zoom", "deshake", "deshake_zoom"]
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def frame_clock(fps):
    """Every source's frame k gets the time stamp k / fps, in one exact time
    base: the PNG sequences and the peers' Matroska files (time stamps
    rounded to milliseconds) would otherwise be matched by nearest time, and
    tiles would repeat or skip frames and fall out of step."""
    rate = Fraction(fps).limit_denominator(1001)
    return f"settb={rate.denominator}/{rate.numerator},setpts=N"


def label(name, width, height):
    scale = f"scale={width}:{height}:flags=area,setsar=1,format=yuv420p"
    if not os.path.exists(FONT):
        return scale
    return scale + f",drawtext=fontfile={FONT}:text={name}:x=8:y=8:fontsize=22:fontcolor=yellow:box=1:boxcolor=black@0.6"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("clip")
    parser.add_argument("--out")
    parser.add_argument("--width", type=int, default=640, help="width of each tile (default 640)")
    parser.add_argument("--method", action="append", default=[], metavar="NAME=CLIP",
                        help="also show CLIP/library (another set-up on the same input) as NAME")
    args = parser.parse_args()
    ffmpeg = shutil.which("ffmpeg")
    if not ffmpeg:
        clip_tables.fail(PROGRAM, "ffmpeg not found on PATH")
    try:
        with open(os.path.join(args.clip, "clip.json")) as f:
            info = json.load(f)
        fps = info["fps"]
        premain = info["premain"]
        tile_w = args.width - args.width % 2
        tile_h = int(round(tile_w * premain["height"] / premain["width"] / 2)) * 2
        # ffmpeg reads the whole path as a printf pattern: '%' doubled.
        clip = args.clip.replace("%", "%%")
        sources = [(name, ["-framerate", str(fps), "-start_number", "0", "-i",
                           os.path.join(clip, name, "frame_%05d.png")]) for name in ("input", "library")]
        for method in args.method:
            name, sep, other = method.partition("=")
            if not name or not sep or not other:
                raise ValueError(f"--method wants NAME=CLIP, got {method}")
            sources.append((name, ["-framerate", str(fps), "-start_number", "0", "-i",
                                   os.path.join(other.replace("%", "%%"), "library", "frame_%05d.png")]))
        for peer in PEERS:
            path = os.path.join(args.clip, "compare", peer + ".mkv")
            if os.path.exists(path):
                sources.append((peer, ["-i", path]))
        argv = [ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y"]
        for _, inputs in sources:
            argv += inputs
        chains = [f"[{i}:v]{frame_clock(fps)},{label(name, tile_w, tile_h)}[v{i}]"
                  for i, (name, _) in enumerate(sources)]
        cols = 3 if len(sources) > 4 else 2
        layout = "|".join(f"{(i % cols) * tile_w}_{(i // cols) * tile_h}" for i in range(len(sources)))
        stack = "".join(f"[v{i}]" for i in range(len(sources)))
        graph = ";".join(chains) + f";{stack}xstack=inputs={len(sources)}:layout={layout}:fill=black[out]"
        out = args.out or os.path.join(clip_tables.plot_dir(args.clip), "side_by_side.mp4")
        # One output frame per stacked frame: no rate conversion may repeat or drop one.
        argv += ["-filter_complex", graph, "-map", "[out]", "-fps_mode", "passthrough", "-c:v", "libx264", "-preset",
                 "veryfast", "-crf", "20", "-pix_fmt", "yuv420p", "-shortest"]

        def encode(path):
            result = subprocess.run(argv + [path], capture_output=True, text=True)
            if result.returncode != 0:
                lines = [l for l in result.stderr.splitlines() if l.strip()]
                raise ValueError(f"ffmpeg failed with exit status {result.returncode}: "
                                 f"{lines[-1] if lines else 'no message'}")

        clip_tables.write_whole(out, encode)
        print(out)
    except (OSError, ValueError, KeyError) as e:
        clip_tables.fail(PROGRAM, f"{e}")


if __name__ == "__main__":
    main()
