"""The side-by-side video is frame-accurate: a tiny clip whose every frame
carries its number as a bar code (input, library output and peer videos
written as eis-compare writes them) goes through side_by_side.py, and every
tile of every frame of the encoded video reads back the frame's number.

    side_by_side_test.py PLOTS_DIR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np

PLOTS = sys.argv[1]
FFMPEG = shutil.which("ffmpeg")
WIDTH, HEIGHT, BITS = 160, 96, 8
PEERS = ["vidstab", "vidstab_zoom", "deshake", "deshake_zoom"]


def stamped(number):
    """A frame whose BITS vertical bars spell number, most significant first."""
    bars = [(number >> (BITS - 1 - b)) & 1 for b in range(BITS)]
    row = np.repeat(np.array(bars, dtype=np.uint8) * 255, WIDTH // BITS)
    return np.tile(row, (HEIGHT, 1))


def read_stamp(tile):
    """The number a tile's bars spell; the bottom quarter is read, below the label."""
    strip = tile[3 * tile.shape[0] // 4:, :].astype(float)
    bar = tile.shape[1] / BITS
    number = 0
    for b in range(BITS):
        centre = strip[:, int((b + 0.25) * bar):int((b + 0.75) * bar)]
        number = number * 2 + (1 if centre.mean() > 128 else 0)
    return number


def ffmpeg(*args, stdin=None):
    quiet = ["-hide_banner", "-loglevel", "error", "-y"] + (["-nostdin"] if stdin is None else [])
    result = subprocess.run([FFMPEG, *quiet, *args], input=stdin, capture_output=True)
    if result.returncode != 0:
        raise AssertionError(result.stderr.decode())
    return result.stdout


def write_frames(directory, frames):
    os.makedirs(directory)
    raw = b"".join(stamped(k).tobytes() for k in range(frames))
    ffmpeg("-f", "rawvideo", "-pix_fmt", "gray", "-s", f"{WIDTH}x{HEIGHT}", "-i", "-", "-start_number", "0",
           os.path.join(directory, "frame_%05d.png"), stdin=raw)


@unittest.skipIf(FFMPEG is None, "ffmpeg not found on PATH")
class SideBySide(unittest.TestCase):
    def test_every_tile_shows_every_frame_once_in_step(self):
        clip = tempfile.mkdtemp(prefix="side_by_side_test_")
        frames, fps = 29, 30.0
        write_frames(os.path.join(clip, "input"), frames)
        write_frames(os.path.join(clip, "library"), frames)
        os.makedirs(os.path.join(clip, "compare"))
        # The peers' videos as eis-compare makes them: the PNG sequence read
        # at the clip's rate, written losslessly to Matroska.
        for peer in PEERS:
            ffmpeg("-framerate", f"{fps:.6f}", "-start_number", "0", "-i",
                   os.path.join(clip, "input", "frame_%05d.png"), "-vf", "format=yuv420p", "-c:v", "ffv1",
                   "-level", "3", os.path.join(clip, "compare", peer + ".mkv"))
        with open(os.path.join(clip, "clip.json"), "w") as f:
            json.dump({"fps": fps, "premain": {"width": WIDTH, "height": HEIGHT}}, f)
        out = os.path.join(clip, "side_by_side.mp4")
        result = subprocess.run([sys.executable, os.path.join(PLOTS, "side_by_side.py"), clip, "--width",
                                 str(WIDTH), "--out", out], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)

        cols, rows = 3, 2
        video = np.frombuffer(ffmpeg("-i", out, "-f", "rawvideo", "-pix_fmt", "gray", "-"), np.uint8)
        video = video.reshape(-1, rows * HEIGHT, cols * WIDTH)
        shown = [[read_stamp(v[(t // cols) * HEIGHT:(t // cols + 1) * HEIGHT, (t % cols) * WIDTH:(t % cols + 1) * WIDTH])
                  for t in range(2 + len(PEERS))] for v in video]
        expected = [[k] * (2 + len(PEERS)) for k in range(frames)]
        self.assertEqual(shown, expected)
        shutil.rmtree(clip)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
