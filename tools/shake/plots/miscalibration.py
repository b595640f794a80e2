#!/usr/bin/python3
"""The miscalibration run of the shake lab (scripts/shake-lab.sh --miscalibrate):
the library's output with the nominal set-up, with the calibrated one and
with the true values, measured by eis-compare in OUT/nominal, OUT/calibrated
and OUT/true. Prints the table (and writes OUT/miscalibration.txt), and
makes OUT/side_by_side.mp4: input, nominal, calibrated and true, labelled,
2 x 2. ffmpeg runs with a fixed argument vector: no shell sees the paths."""
import argparse
import json
import os
import shutil
import subprocess

import clip_tables
from side_by_side import label

PROGRAM = "miscalibration.py"
RUNS = [("nominal", "nominal set-up"), ("calibrated", "calibrated"), ("true", "true values")]
COLUMNS = [("motion_mean_px", "motion px"), ("wobble_mean_px", "wobble px"),
           ("exact_rotation_mean_px", "exact rotation px"), ("exact_wobble_mean_px", "exact wobble px")]


def library_row(out, run):
    table = clip_tables.read_csv(os.path.join(out, run, "compare", "comparison.csv"))
    i = table["method"].index("library")
    return {key: float(table[key][i]) for key, _ in COLUMNS}


def table_text(out):
    rows = {run: library_row(out, run) for run, _ in RUNS}
    lines = [f"{'library output with':22}" + "".join(f"{title:>20}" for _, title in COLUMNS)]
    for run, title in RUNS:
        lines.append(f"{title:22}" + "".join(f"{rows[run][key]:20.3f}" for key, _ in COLUMNS))
    lines.append(f"{'calibrated / true':22}" +
                 "".join(f"{rows['calibrated'][key] / rows['true'][key]:20.3f}" for key, _ in COLUMNS))
    return "\n".join(lines) + "\n"


def video(out, width):
    ffmpeg = shutil.which("ffmpeg")
    if not ffmpeg:
        raise ValueError("ffmpeg not found on PATH")
    with open(os.path.join(out, "nominal", "clip.json")) as f:
        info = json.load(f)
    fps = info["fps"]
    tile_w = width - width % 2
    tile_h = int(round(tile_w * info["main"]["height"] / info["main"]["width"] / 2)) * 2
    o = out.replace("%", "%%")
    sources = [("input", os.path.join(o, "nominal", "input")), ("nominal", os.path.join(o, "nominal", "library")),
               ("calibrated", os.path.join(o, "calibrated", "library")), ("true", os.path.join(o, "true", "library"))]
    argv = [ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y"]
    for _, folder in sources:
        argv += ["-framerate", str(fps), "-start_number", "0", "-i", os.path.join(folder, "frame_%05d.png")]
    chains = [f"[{i}:v]{label(name, tile_w, tile_h)}[v{i}]" for i, (name, _) in enumerate(sources)]
    layout = f"0_0|{tile_w}_0|0_{tile_h}|{tile_w}_{tile_h}"
    graph = ";".join(chains) + f";[v0][v1][v2][v3]xstack=inputs=4:layout={layout}[out]"
    path = os.path.join(out, "side_by_side.mp4")
    argv += ["-filter_complex", graph, "-map", "[out]", "-r", str(fps), "-c:v", "libx264", "-preset", "veryfast",
             "-crf", "20", "-pix_fmt", "yuv420p", "-shortest", path]
    result = subprocess.run(argv, capture_output=True, text=True)
    if result.returncode != 0:
        lines = [l for l in result.stderr.splitlines() if l.strip()]
        raise ValueError(f"ffmpeg failed with exit status {result.returncode}: {lines[-1] if lines else 'no message'}")
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("out")
    parser.add_argument("--width", type=int, default=640, help="width of each tile (default 640)")
    args = parser.parse_args()
    try:
        text = table_text(args.out)
        def write(path):
            with open(path, "w") as f:
                f.write(text)

        clip_tables.write_whole(os.path.join(args.out, "miscalibration.txt"), write)
        print(text, end="")
        print(video(args.out, args.width))
    except (OSError, ValueError, KeyError) as e:
        clip_tables.fail(PROGRAM, f"{e}")


if __name__ == "__main__":
    main()
