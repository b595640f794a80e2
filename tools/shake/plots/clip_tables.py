"""Reading the tables of a clip directory (docs/shake-lab.md) for the plots."""
import argparse
import csv
import os
import struct
import sys

import numpy as np


def fail(program, message):
    """One error line and exit status 1, as the lab's other tools do."""
    print(f"{program}: error: {message}", file=sys.stderr)
    sys.exit(1)


def read_csv(path):
    """Header and columns of a CSV file: {name: list of strings}."""
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    if not rows:
        raise ValueError(f"{path}: empty file")
    header = rows[0]
    columns = {name: [] for name in header}
    for line_number, row in enumerate(rows[1:], start=2):
        if not row:
            continue
        if len(row) != len(header):
            raise ValueError(f"{path} line {line_number}: expected {len(header)} fields, got {len(row)}")
        for name, value in zip(header, row):
            columns[name].append(value)
    return columns


def numbers(values):
    """Floats, NaN for an empty field."""
    return np.array([float(v) if v != "" else np.nan for v in values])


HEADER = struct.Struct("<4s8I8B3I")


def read_warp_dump(path):
    """Entries of a warp dump (the eis-replay --dump format): a list of dicts
    with the header fields and the two tables as int16 arrays (1/16 px)."""
    entries = []
    with open(path, "rb") as f:
        data = f.read()
    at = 0
    while at < len(data):
        if at + HEADER.size > len(data):
            raise ValueError(f"{path}: truncated entry at byte {at}")
        (magic, frame, tag, ox, oy, iw, ih, ow, oh, he, hc, hr, hg, ve, vc, vr, vg, hn, vn,
         _reserved) = HEADER.unpack_from(data, at)
        if magic != b"EWT1":
            raise ValueError(f"{path}: bad magic at byte {at}")
        at += HEADER.size
        if at + 2 * (hn + vn) > len(data):
            raise ValueError(f"{path}: truncated tables of entry {len(entries) + 1}")
        hor = np.frombuffer(data, "<i2", hn, at)
        ver = np.frombuffer(data, "<i2", vn, at + 2 * hn)
        at += 2 * (hn + vn)
        entries.append(dict(frame=frame, tag=tag, offset=(ox, oy), input=(iw, ih), output=(ow, oh),
                            hor_enable=he, hor_cols=hc, hor_rows=hr, hor_grid=hg, hor=hor,
                            ver_enable=ve, ver_cols=vc, ver_rows=vr, ver_grid=vg, ver=ver))
    return entries


def plot_dir(clip):
    out = os.path.join(clip, "plots")
    os.makedirs(out, exist_ok=True)
    return out


def temporary_name(path):
    """The name a file is written under until it is complete, beside it and
    with its extension (matplotlib and ffmpeg choose the format by it), as
    the tools write theirs (tools/common/output_file.h)."""
    folder, name = os.path.split(path)
    stem, ext = os.path.splitext(name)
    return os.path.join(folder, f".{stem}.part-{os.getpid()}{ext}")


def write_whole(path, write):
    """write(temporary) makes the file; it is renamed onto path when
    complete, and removed when write fails."""
    temporary = temporary_name(path)
    try:
        write(temporary)
        os.replace(temporary, path)
    finally:
        if os.path.exists(temporary):
            os.remove(temporary)


def plot_command(program, description, draw, add_options=None):
    """The command line of a one-figure plot: CLIP [--out FILE] and any
    options add_options(parser) adds. draw(args) returns the figure and its
    file name under CLIP/plots; the path written is printed, and a bad clip
    gives one error line."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("clip")
    parser.add_argument("--out")
    if add_options:
        add_options(parser)
    args = parser.parse_args()
    try:
        fig, name = draw(args)
        fig.tight_layout()
        out = args.out or os.path.join(plot_dir(args.clip), name)
        write_whole(out, lambda path: fig.savefig(path, dpi=100))
        print(out)
    except (OSError, ValueError, KeyError) as e:
        fail(program, f"{e}")
